#pragma once

#include "CoreMinimal.h"
#include "Async/Future.h"

/** The outcome of one request. */
struct FVelumoHttpResult
{
	/** A response arrived (any status). False: refused before sending, no connection, time-out or cancelled. */
	bool bOk = false;
	/** The HTTP status when bOk; 0 otherwise. */
	int32 Status = 0;
	/** The response content as text when bOk; empty otherwise. */
	FString Body;
};

/**
 * The one way in which the plugin's site calls reach the network, and the allowed-address rule that every
 * address from the site must pass. Sets no header of its own, reads no status and never retries. Game thread.
 */
class FVelumoHttp
{
public:
	/** Time-out of a whole request. */
	static constexpr float RequestTimeoutSeconds = 30.0f;

	/**
	 * Sends one request through the engine's HTTP module; the future is fulfilled on the game thread. An
	 * address that IsAllowedUrl refuses is never sent: the future is fulfilled at once, not ok.
	 * Headers are set in the map's order; an empty Body sends no body.
	 */
	static TFuture<FVelumoHttpResult> Send(const FString& Verb, const FString& Url, const TMap<FString, FString>& Headers,
		const FString& Body);

	/**
	 * True for https:// to any host, and for plain http:// only to 127.0.0.1 or localhost with an explicit port
	 * (scheme and host ignore case). An address whose authority holds user info ("@") or a backslash is refused
	 * whatever its scheme: "http://127.0.0.1:80@other.host/" would reach other.host.
	 */
	static bool IsAllowedUrl(const FString& Url);

	/** An application/x-www-form-urlencoded body of the pairs, in order (a space becomes %20). */
	static FString MakeFormBody(const TArray<TPair<FString, FString>>& Fields);

	/** The host of an address in lower case, without user info or port; empty when there is none. */
	static FString GetUrlHost(const FString& Url);
};
