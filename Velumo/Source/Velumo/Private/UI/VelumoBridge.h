#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "WebJSResponse.h"

#include "VelumoBridge.generated.h"

class FVelumoController;

/**
 * The one object the site's page reaches the plugin through. It decides nothing: it drops a malformed device id
 * and forwards every call to the controller, which it holds weakly; without a controller it answers defaults.
 * Game thread.
 */
UCLASS(Transient)
class UVelumoBridge : public UObject
{
	GENERATED_BODY()

public:
	/** Resolves with a current access token (at most 15 minutes old), or "" when logged out. */
	UFUNCTION(meta = (ToolTip = "Resolves with a current access token (at most 15 minutes old), or \"\" when logged out."))
	void GetAccessToken(FWebJSResponse Response);

	/** JSON: project name, engine version, plugin version, installed resources. No paths. */
	UFUNCTION(meta = (ToolTip = "JSON: project name, engine version, plugin version, installed resources. No paths."))
	FString GetProjectInfo();

	/**
	 * Queues the resource for download and install. Answers "queued", "already_queued", "invalid_slug" or "not_logged_in".
	 * DeviceId is the page's cloud
	 * accelerator binding anchor; malformed values are ignored. The page always passes both.
	 */
	UFUNCTION(meta = (ToolTip = "Queues the resource for download and install. Answers \"queued\", \"already_queued\", \"invalid_slug\" or \"not_logged_in\".\nDeviceId is the page's cloud\naccelerator binding anchor; malformed values are ignored. The page always passes both."))
	FString Install(const FString& Slug, const FString& DeviceId);

	/** Opens the system browser to log in; resolves with true once logged in. */
	UFUNCTION(meta = (ToolTip = "Opens the system browser to log in; resolves with true once logged in."))
	void Login(FWebJSResponse Response);

	UFUNCTION()
	void Logout();

	UFUNCTION()
	bool OpenExternal(const FString& Url);

	/** 8 to 128 letters, digits, "_" or "-"; anything else counts as no device id. */
	static FString FilterDeviceId(const FString& DeviceId);

	TWeakPtr<FVelumoController, ESPMode::ThreadSafe> Controller;
};
