#pragma once

#include "CoreMinimal.h"

/** Decides which addresses are the site's own. Pure functions: any thread. */
class FVelumoLinkRules
{
public:
	/**
	 * The scheme, "://" and authority of an http or https address, lower-cased; empty when Url is not one.
	 * OutHost (without the port) and bOutHasPort are written only when an origin is returned.
	 */
	static FString GetOrigin(const FString& Url, FString* OutHost = nullptr, bool* bOutHasPort = nullptr);

	/** An https link, without a port, to the built-in site domain or to SiteBaseUrl's host ("www." allowed). */
	static bool IsSiteLink(const FString& Url, const FString& SiteBaseUrl);

	/** 1 to 128 ASCII letters, digits, "_" or "-". */
	static bool IsValidSlug(const FString& Slug);

	/** "about:blank" or an address of the same origin (scheme, host and port) as PortalUrl. */
	static bool IsInternalPage(const FString& Url, const FString& PortalUrl);

	/**
	 * Whether an address may be handed to the system's URL launcher as it is: 1 to MaxLaunchUrlLength characters,
	 * none of them whitespace, a quote or a control character.
	 */
	static bool IsLaunchable(const FString& Url);

	static constexpr int32 MaxLaunchUrlLength = 2048;
};
