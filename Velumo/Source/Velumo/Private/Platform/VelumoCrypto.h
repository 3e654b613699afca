#pragma once

#include "CoreMinimal.h"

/**
 * Random values, the PKCE challenge and SHA-256 digests, all on OpenSSL's libcrypto. Keeps no state; any thread
 * (the file digest runs off the game thread: it reads the whole file).
 */
class FVelumoCrypto
{
public:
	/** Unpadded base64url (RFC 4648) of the bytes. */
	static FString Base64UrlEncode(const uint8* Bytes, int32 Length);

	/**
	 * NumBytes (at least 1) cryptographically random bytes as unpadded base64url: 32 bytes give 43 characters.
	 * Empty when the system's random source fails or NumBytes is below 1: there is never a weaker fallback, so
	 * callers treat the empty text as a failure.
	 */
	static FString RandomBase64Url(int32 NumBytes);

	/** The PKCE S256 code challenge of the verifier (RFC 7636): always 43 characters. */
	static FString MakePkceChallenge(const FString& Verifier);

	/** The bytes as lower-case hexadecimal digits, two a byte (the form of every digest the site names). */
	static FString LowerHex(const uint8* Bytes, int32 Length);

	/** SHA-256 as 64 lower-case hexadecimal digits. */
	static FString Sha256Hex(const TArray<uint8>& Bytes);

	/**
	 * SHA-256 of the file's contents as 64 lower-case hexadecimal digits, or the empty text when the file cannot
	 * be opened or a read fails. Streams the file through one 1 MiB buffer, so any size is fine.
	 */
	static FString Sha256FileHex(const FString& Path);
};
