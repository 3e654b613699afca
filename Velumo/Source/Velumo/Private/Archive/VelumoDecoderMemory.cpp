#include "Archive/VelumoDecoderMemory.h"

#include "Archive/VelumoDecoderWalks.h"

#include "Containers/StringConv.h"

THIRD_PARTY_INCLUDES_START
#if PLATFORM_WINDOWS
#include "Windows/WindowsHWrapper.h"
#include "Windows/AllowWindowsPlatformTypes.h"
#endif
#include <archive.h>
#if PLATFORM_WINDOWS
#include "Windows/HideWindowsPlatformTypes.h"
#endif
THIRD_PARTY_INCLUDES_END

using namespace VelumoDecoderWalks;

namespace
{
	/** A library's version text ("5.4.1") counted as libarchive counts its own (5004001); 0 for none. */
	int32 ParseVersion(const char* Text)
	{
		if (Text == nullptr)
		{
			return 0;
		}
		TArray<FString> Parts;
		FString(UTF8_TO_TCHAR(Text)).ParseIntoArray(Parts, TEXT("."));
		int32 Version = 0;
		for (int32 Index = 0; Index < 3; ++Index)
		{
			const int32 Part = Index < Parts.Num() ? FCString::Atoi(*Parts[Index]) : 0;
			if (Part < 0 || Part > 999)
			{
				return 0;
			}
			Version = Version * 1000 + Part;
		}
		return Version;
	}

	/** libarchive looks for a 7-Zip archive behind a program stub from here on. */
	constexpr int64 StubSearchStart = 0x27000;

	/** libarchive's 7-Zip reader looks behind a program stub when a file starts with either of these. */
	bool StartsLikeProgram(const uint8* Head, int64 Size)
	{
		const uint8 Elf[] = { 0x7F, 'E', 'L', 'F' };
		return (Size >= 2 && Head[0] == 'M' && Head[1] == 'Z') || StartsWith(Head, Size, Elf, sizeof(Elf));
	}

	/**
	 * A program, by a header its loader would take: a Windows program's MZ header whose pointer at 0x3C leads to
	 * "PE\0\0" within the bytes at hand, or an ELF header of a known class, byte order and version. Two letters
	 * alone ("MZ_Pack/..." as the first name of a tar) make no program.
	 */
	bool IsProgram(const uint8* Head, int64 Size)
	{
		const uint8 Pe[] = { 'P', 'E', 0, 0 };
		constexpr int64 PeOffsetAt = 0x3C;
		constexpr int64 MzHeaderSize = 0x40;
		if (Size >= MzHeaderSize && Head[0] == 'M' && Head[1] == 'Z')
		{
			const int64 PeAt = static_cast<int64>(ReadLittle(Head + PeOffsetAt, 4));
			return PeAt >= MzHeaderSize && PeAt % 4 == 0 && StartsWith(Head + FMath::Min(PeAt, Size), Size - FMath::Min(PeAt, Size), Pe, sizeof(Pe));
		}
		const uint8 Elf[] = { 0x7F, 'E', 'L', 'F' };
		return StartsWith(Head, Size, Elf, sizeof(Elf)) && Size >= 7 && (Head[4] == 1 || Head[4] == 2) && (Head[5] == 1 || Head[5] == 2)
			&& Head[6] == 1;
	}

	/**
	 * libarchive looks for a 7-Zip archive behind a program stub (a self-extractor) from 0x27000 on, as far as its
	 * read-ahead reaches; the check refuses such a program rather than follow the search. A file that is no program
	 * is never offered to libarchive's 7-Zip reader (bSevenZip), so nothing behind its first bytes is read as one.
	 */
	bool HasStubbedSevenZip(const uint8* Data, int64 Size)
	{
		if (!IsProgram(Data, Size))
		{
			return false;
		}
		for (int64 At = StubSearchStart; At + static_cast<int64>(sizeof(SevenZipSignature)) <= Size; ++At)
		{
			if (StartsWith(Data + At, Size - At, SevenZipSignature, sizeof(SevenZipSignature)))
			{
				return true;
			}
		}
		return false;
	}

	const TCHAR* const StubbedSevenZip = TEXT("a 7-Zip archive behind a program stub (a self-extractor) cannot be checked");

	bool IsGzipOrBzip2(const uint8* Head, int64 Size)
	{
		return (Size >= 2 && Head[0] == 0x1F && Head[1] == 0x8B) || (Size >= 3 && Head[0] == 'B' && Head[1] == 'Z' && Head[2] == 'h');
	}

	/** The xz or lzma stream that is the whole file, as libarchive's bidders would take it, checked. */
	void CheckStreamFilter(FVolumeBytes& Bytes, const uint8* Head, int64 HeadSize, FVelumoDecoderCheck& Check, const int32* CancelFlag)
	{
		if (StartsWith(Head, HeadSize, XzMagic, sizeof(XzMagic)))
		{
			Check.Filter = EVelumoStreamFilter::Xz;
			FXzSteps Steps;
			Steps.CancelFlag = CancelFlag;
			CheckXz(Bytes, 0, true, TEXT("the xz stream"), Check, Steps);
		}
		else if (!IsGzipOrBzip2(Head, HeadSize) && IsLzmaBid(Head, HeadSize))
		{
			Check.Filter = EVelumoStreamFilter::Lzma;
		}
		Check.bCompressedStream = Check.Filter != EVelumoStreamFilter::None || IsGzipOrBzip2(Head, HeadSize);
	}
}

const FVelumoLibArchiveBuild& FVelumoLibArchiveBuild::Linked()
{
	static const FVelumoLibArchiveBuild Build = []()
	{
		FVelumoLibArchiveBuild Read;
		Read.Version = archive_version_number();
		Read.LzmaVersion = ParseVersion(archive_liblzma_version());
		Read.bZstd = archive_libzstd_version() != nullptr;
		return Read;
	}();
	return Build;
}

FVelumoDecoderCheck FVelumoDecoderMemory::CheckArchive(const TArray<FString>& Volumes, const int32* CancelFlag,
	const FVelumoLibArchiveBuild& Build)
{
	FVelumoDecoderCheck Check = CheckStream(Volumes, CancelFlag);
	if (!Check.IsRefused())
	{
		CheckFormats(Volumes, Check, CancelFlag, Build);
	}
	return Check;
}

FVelumoDecoderCheck FVelumoDecoderMemory::CheckStream(const TArray<FString>& Volumes, const int32* CancelFlag)
{
	FVelumoDecoderCheck Check;
	FVolumeBytes Bytes(Volumes);
	TArray<uint8> Head;
	if (Bytes.IsValid() && Bytes.ReadAt(0, FMath::Min<int64>(Bytes.Size(), 64), Head))
	{
		CheckStreamFilter(Bytes, Head.GetData(), Head.Num(), Check, CancelFlag);
	}
	return Check;
}

void FVelumoDecoderMemory::CheckFormats(const TArray<FString>& Volumes, FVelumoDecoderCheck& Check, const int32* CancelFlag,
	const FVelumoLibArchiveBuild& Build)
{
	FVolumeBytes Bytes(Volumes);
	TArray<uint8> Head;
	if (!Bytes.IsValid() || !Bytes.ReadAt(0, FMath::Min<int64>(Bytes.Size(), 64), Head))
	{
		return;
	}
	if (StartsLikeProgram(Head.GetData(), Head.Num()) && !Bytes.ReadAt(0, FMath::Min(Bytes.Size(), StubSearchEnd), Head))
	{
		return;
	}
	// The formats are looked for in the file's own bytes too: libarchive reads them so when a stream's first bytes
	// only look like one.
	if (StartsWith(Head.GetData(), Head.Num(), SevenZipSignature, sizeof(SevenZipSignature)))
	{
		const FVelumoDecoderCheck Coders = ScanSevenZip(Bytes, CancelFlag, Build);
		Check.Oversized = Coders.Oversized;
		Check.Unreadable = Coders.Unreadable;
		Check.UnsupportedMethod = Coders.UnsupportedMethod;
		Check.bSevenZip = !Check.bCompressedStream;
	}
	else if (HasStubbedSevenZip(Head.GetData(), Head.Num()))
	{
		Check.Unreadable = StubbedSevenZip;
	}
	if (!Check.IsRefused())
	{
		CheckZip(Bytes, Head.GetData(), Head.Num(), Check, CancelFlag);
	}
}

FString FVelumoDecoderMemory::FindArchiveInStream(TFunctionRef<int64(uint8* Out, int64 Count)> Read)
{
	// Only a stream that is no tar comes here: a tar's first bytes are its first entry's name, never a signature.
	TArray<uint8> Head;
	Head.SetNumUninitialized(64);
	Head.SetNum(static_cast<int32>(FMath::Clamp<int64>(Read(Head.GetData(), Head.Num()), 0, Head.Num())));
	if (StartsLikeProgram(Head.GetData(), Head.Num()))
	{
		const int32 Start = Head.Num();
		Head.SetNumUninitialized(static_cast<int32>(StubSearchEnd));
		Head.SetNum(Start + static_cast<int32>(FMath::Clamp<int64>(Read(Head.GetData() + Start, Head.Num() - Start), 0, Head.Num() - Start)));
	}
	if (StartsWith(Head.GetData(), Head.Num(), SevenZipSignature, sizeof(SevenZipSignature)) || HasStubbedSevenZip(Head.GetData(), Head.Num()))
	{
		return TEXT("a 7-Zip archive inside a compressed stream cannot be checked before it is decoded");
	}
	if (IsZipStreamStart(Head.GetData(), Head.Num()))
	{
		return TEXT("a zip inside a compressed stream is read as a stream of local headers, which cannot be checked");
	}
	return FString();
}

const FVelumoZipLocal* FVelumoDecoderMemory::FindCheckedZipEntry(const TMap<int64, TArray<FVelumoZipLocal>>& Locals,
	int64 DataStart, const FString& FormatName, bool bEncrypted)
{
	const TArray<FVelumoZipLocal>* AtStart = Locals.Find(DataStart);
	int32 Open = INDEX_NONE;
	if (AtStart == nullptr || !FormatName.FindLastChar(TEXT('('), Open) || !FormatName.EndsWith(TEXT(")")))
	{
		return nullptr;
	}
	// Compared with libarchive's own name of the method it read, so that a header read otherwise than the check
	// read it shows here. A name libarchive might give some day that the check does not know matches nothing.
	const FString Method = FormatName.Mid(Open + 1, FormatName.Len() - Open - 2);
	return AtStart->FindByPredicate([&Method, bEncrypted](const FVelumoZipLocal& Local)
	{
		return (Local.bDecoderChecked || bEncrypted) && Method.Equals(UTF8_TO_TCHAR(ZipMethodName(Local.Method)), ESearchCase::CaseSensitive);
	});
}

FString FVelumoDecoderMemory::UnsupportedZipMethod(uint8 Method, const FVelumoLibArchiveBuild& Build)
{
	struct FMethod
	{
		uint8 Number;
		const TCHAR* Name;
	};
	// libarchive's zip reader decodes Stored (0), Deflate (8), BZip2 (12), LZMA (14), XZ (95) and PPMd (98), and
	// Zstandard (93) from 3.6.0 on when it was built with libzstd; AES (99) is encryption, reported as such.
	static const FMethod Named[] =
	{
		{ 1, TEXT("Shrink") }, { 2, TEXT("Reduce") }, { 3, TEXT("Reduce") }, { 4, TEXT("Reduce") }, { 5, TEXT("Reduce") },
		{ 6, TEXT("Implode") }, { 9, TEXT("Deflate64") }, { 10, TEXT("IBM TERSE") }, { 16, TEXT("IBM CMPSC") },
		{ 18, TEXT("IBM TERSE") }, { 19, TEXT("IBM LZ77") }, { 20, TEXT("Zstandard") }, { 93, TEXT("Zstandard") },
		{ 94, TEXT("MP3") }, { 96, TEXT("JPEG") }, { 97, TEXT("WavPack") },
	};
	if (Method == 0 || Method == 8 || Method == 12 || Method == 14 || Method == 95 || Method == 98 || Method == 99
		|| (Method == 93 && Build.Version >= 3006000 && Build.bZstd))
	{
		return FString();
	}
	for (const FMethod& Known : Named)
	{
		if (Known.Number == Method)
		{
			return Known.Name;
		}
	}
	return FString::Printf(TEXT("zip method %d"), Method);
}

bool FVelumoDecoderMemory::IsUtf8BeyondAscii(const uint8* Bytes, int64 Size)
{
	bool bBeyondAscii = false;
	for (int64 At = 0; At < Size;)
	{
		const uint8 Lead = Bytes[At];
		if (Lead == 0)
		{
			return false;
		}
		if (Lead < 0x80)
		{
			++At;
			continue;
		}
		bBeyondAscii = true;
		// The lead byte says how many continuation bytes follow and bounds the second one, which rules out overlong
		// forms, surrogates and code points past U+10FFFF.
		int32 Follow = 0;
		uint8 Low = 0x80;
		uint8 High = 0xBF;
		if (Lead >= 0xC2 && Lead <= 0xDF)
		{
			Follow = 1;
		}
		else if (Lead >= 0xE0 && Lead <= 0xEF)
		{
			Follow = 2;
			Low = Lead == 0xE0 ? 0xA0 : 0x80;
			High = Lead == 0xED ? 0x9F : 0xBF;
		}
		else if (Lead >= 0xF0 && Lead <= 0xF4)
		{
			Follow = 3;
			Low = Lead == 0xF0 ? 0x90 : 0x80;
			High = Lead == 0xF4 ? 0x8F : 0xBF;
		}
		else
		{
			return false;
		}
		if (Size - At <= Follow || Bytes[At + 1] < Low || Bytes[At + 1] > High)
		{
			return false;
		}
		for (int32 Index = 2; Index <= Follow; ++Index)
		{
			if (Bytes[At + Index] < 0x80 || Bytes[At + Index] > 0xBF)
			{
				return false;
			}
		}
		At += Follow + 1;
	}
	return bBeyondAscii;
}

void FVelumoDecoderMemory::EnableFilters(archive* Handle, EVelumoStreamFilter Filter)
{
	archive_read_support_filter_gzip(Handle);
	archive_read_support_filter_bzip2(Handle);
	// An xz or lzma decoder allocates what its stream declares. libarchive is handed the one stream that was walked
	// and looks for no filter inside it, where an unchecked stream could hide.
	if (Filter == EVelumoStreamFilter::Xz)
	{
		archive_read_append_filter(Handle, ARCHIVE_FILTER_XZ);
	}
	else if (Filter == EVelumoStreamFilter::Lzma)
	{
		archive_read_append_filter(Handle, ARCHIVE_FILTER_LZMA);
	}
}
