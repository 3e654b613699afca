#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/ArrayView.h"
#include "Containers/StringView.h"
#include "Containers/UnrealString.h"
#include "HAL/FileManager.h"
#include "Templates/Function.h"

/** Whole-file reads and writes. */
struct FFileHelper
{
	enum class EHashOptions
	{
		None = 0,
		EnableVerify = 1 << 0,
		ErrorMissingHash = 1 << 1
	};

	enum class EEncodingOptions
	{
		/** One byte a character when all are ASCII, else UTF-16LE with a byte-order mark. */
		AutoDetect,
		/** One byte a character; others become '?'. */
		ForceAnsi,
		/** UTF-16LE with a byte-order mark. */
		ForceUnicode,
		/** UTF-8 with a byte-order mark. */
		ForceUTF8,
		/** UTF-8 without a byte-order mark. */
		ForceUTF8WithoutBOM
	};

	/** Result holds exactly the file's bytes. False when the file cannot be read. */
	static bool LoadFileToArray(TArray<uint8>& Result, const TCHAR* Filename, uint32 Flags = 0);
	/** Honours a UTF-16 (LE or BE) or UTF-8 byte-order mark, else reads UTF-8. Result is replaced. */
	static bool LoadFileToString(FString& Result, const TCHAR* Filename, EHashOptions VerifyFlags = EHashOptions::None, uint32 ReadFlags = 0);
	/** The file's lines without their terminators (CR LF, CR or LF); empty lines are dropped. */
	static bool LoadFileToStringArray(TArray<FString>& Result, const TCHAR* Filename);
	static bool LoadFileToStringArrayWithPredicate(TArray<FString>& Result, const TCHAR* Filename, TFunctionRef<bool(const FString&)> Predicate);
	/** Decodes bytes as LoadFileToString does. */
	static void BufferToString(FString& Result, const uint8* Buffer, int32 Size);

	/** Replaces the file (parent folders created); FILEWRITE_Append adds to it. False on any failure. */
	static bool SaveArrayToFile(TArrayView<const uint8> Array, const TCHAR* Filename, IFileManager* FileManager = &IFileManager::Get(),
		uint32 WriteFlags = 0);
	static bool SaveStringToFile(FStringView String, const TCHAR* Filename, EEncodingOptions EncodingOptions = EEncodingOptions::AutoDetect,
		IFileManager* FileManager = &IFileManager::Get(), uint32 WriteFlags = 0);
	/** Each line followed by LINE_TERMINATOR. */
	static bool SaveStringArrayToFile(const TArray<FString>& Lines, const TCHAR* Filename, EEncodingOptions EncodingOptions = EEncodingOptions::AutoDetect,
		IFileManager* FileManager = &IFileManager::Get(), uint32 WriteFlags = 0);
};

inline FFileHelper::EHashOptions operator|(FFileHelper::EHashOptions A, FFileHelper::EHashOptions B)
{
	return static_cast<FFileHelper::EHashOptions>(static_cast<int32>(A) | static_cast<int32>(B));
}
