#pragma once

#include "CoreMinimal.h"
#include "Containers/StringView.h"

/** Address and text helpers of the HTTP module that do not depend on the platform. */
class FGenericPlatformHttp
{
public:
	/**
	 * Percent-encodes everything but A-Z a-z 0-9 - _ . ~: each other character becomes %XX (upper-case hex) for
	 * every byte of its UTF-8. A space becomes %20, never '+'.
	 */
	static FString UrlEncode(const FStringView UnencodedString);

	/** Turns %XX back into bytes and reads the result as UTF-8; '+' stays '+', a malformed '%' stays as it is. */
	static FString UrlDecode(const FStringView EncodedString);

	/** Escapes & < > " ' for HTML text. */
	static FString HtmlEncode(const FStringView UnencodedString);

	/** The host of an address, without scheme, user info, port or path. */
	static FString GetUrlDomain(const FStringView Url);

	/** The decoded value of a query parameter, unset when the address has no such parameter. */
	static TOptional<FString> GetUrlParameter(const FStringView Url, const FStringView ParameterName);

	/** Set for http (false) and https (true) addresses, unset for any other scheme. */
	static TOptional<bool> IsSecureProtocol(const FStringView Url);

	static FString GetDefaultUserAgent();
};
