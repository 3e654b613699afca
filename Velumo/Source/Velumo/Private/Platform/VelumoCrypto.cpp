#include "Platform/VelumoCrypto.h"

#include "Text/VelumoStrings.h"
#include "VelumoLog.h"

#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "Misc/Base64.h"
#include "Serialization/Archive.h"
#include "Templates/UniquePtr.h"

THIRD_PARTY_INCLUDES_START
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
THIRD_PARTY_INCLUDES_END

namespace
{
	constexpr int64 FileReadBufferSize = 1024 * 1024;

	/** Owns an OpenSSL digest context; frees it on every path. */
	struct FDigestContext
	{
		FDigestContext()
			: Context(EVP_MD_CTX_new())
		{
		}

		~FDigestContext()
		{
			EVP_MD_CTX_free(Context);
		}

		FDigestContext(const FDigestContext&) = delete;
		FDigestContext& operator=(const FDigestContext&) = delete;

		EVP_MD_CTX* Context;
	};
}

FString FVelumoCrypto::Base64UrlEncode(const uint8* Bytes, int32 Length)
{
	if (Length <= 0)
	{
		return FString();
	}
	FString Text = FBase64::Encode(Bytes, static_cast<uint32>(Length));
	Text.ReplaceInline(TEXT("+"), TEXT("-"), ESearchCase::CaseSensitive);
	Text.ReplaceInline(TEXT("/"), TEXT("_"), ESearchCase::CaseSensitive);
	FVelumoStrings::TrimCharBothEnds(Text, TEXT('='));
	return Text;
}

FString FVelumoCrypto::RandomBase64Url(int32 NumBytes)
{
	if (NumBytes < 1)
	{
		return FString();
	}
	TArray<uint8> Random;
	Random.SetNumZeroed(NumBytes);
	// The call sits outside any assertion so that it runs in every build, and its failure ends here: a verifier
	// or state made of zeros would be predictable.
	if (RAND_bytes(Random.GetData(), NumBytes) != 1)
	{
		UE_LOG(LogVelumo, Error, TEXT("The system's random source failed; no random value was made"));
		return FString();
	}
	return Base64UrlEncode(Random.GetData(), Random.Num());
}

FString FVelumoCrypto::MakePkceChallenge(const FString& Verifier)
{
	const FTCHARToUTF8 Utf8(*Verifier);
	uint8 Digest[SHA256_DIGEST_LENGTH];
	SHA256(reinterpret_cast<const uint8*>(Utf8.Get()), static_cast<size_t>(Utf8.Length()), Digest);
	return Base64UrlEncode(Digest, SHA256_DIGEST_LENGTH);
}

FString FVelumoCrypto::LowerHex(const uint8* Bytes, int32 Length)
{
	static const TCHAR Digits[] = TEXT("0123456789abcdef");
	FString Hex;
	Hex.Reserve(Length * 2);
	for (int32 Index = 0; Index < Length; ++Index)
	{
		Hex.AppendChar(Digits[Bytes[Index] >> 4]);
		Hex.AppendChar(Digits[Bytes[Index] & 0x0F]);
	}
	return Hex;
}

FString FVelumoCrypto::Sha256Hex(const TArray<uint8>& Bytes)
{
	uint8 Digest[SHA256_DIGEST_LENGTH];
	SHA256(Bytes.GetData(), static_cast<size_t>(Bytes.Num()), Digest);
	return LowerHex(Digest, SHA256_DIGEST_LENGTH);
}

FString FVelumoCrypto::Sha256FileHex(const FString& Path)
{
	const TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*Path));
	if (!Reader)
	{
		return FString();
	}
	// The streamed digest goes through EVP: the SHA256_Init family is deprecated in OpenSSL 3.
	FDigestContext Digest;
	if (!Digest.Context || EVP_DigestInit_ex(Digest.Context, EVP_sha256(), nullptr) != 1)
	{
		return FString();
	}
	TArray<uint8> Buffer;
	Buffer.SetNumUninitialized(static_cast<int32>(FileReadBufferSize));
	int64 Remaining = Reader->TotalSize();
	while (Remaining > 0)
	{
		const int64 Chunk = FMath::Min(Remaining, FileReadBufferSize);
		Reader->Serialize(Buffer.GetData(), Chunk);
		if (Reader->IsError() || EVP_DigestUpdate(Digest.Context, Buffer.GetData(), static_cast<size_t>(Chunk)) != 1)
		{
			return FString();
		}
		Remaining -= Chunk;
	}
	uint8 Result[EVP_MAX_MD_SIZE];
	unsigned int ResultLength = 0;
	if (EVP_DigestFinal_ex(Digest.Context, Result, &ResultLength) != 1)
	{
		return FString();
	}
	return LowerHex(Result, static_cast<int32>(ResultLength));
}
