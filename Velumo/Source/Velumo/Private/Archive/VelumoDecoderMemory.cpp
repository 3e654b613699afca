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
	/** libarchive looks for a 7-Zip archive behind a program stub from here on. */
	constexpr int64 StubSearchStart = 0x27000;

	bool StartsLikeProgram(const uint8* Head, int64 Size)
	{
		const uint8 Elf[] = { 0x7F, 'E', 'L', 'F' };
		return (Size >= 2 && Head[0] == 'M' && Head[1] == 'Z') || StartsWith(Head, Size, Elf, sizeof(Elf));
	}

	/**
	 * libarchive looks for a 7-Zip archive behind a program stub (a self-extractor) from 0x27000 on, as far as its
	 * read-ahead reaches; the check refuses such a file rather than follow the search.
	 */
	bool HasStubbedSevenZip(const uint8* Data, int64 Size)
	{
		if (!StartsLikeProgram(Data, Size))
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

FVelumoDecoderCheck FVelumoDecoderMemory::CheckArchive(const TArray<FString>& Volumes, const int32* CancelFlag)
{
	FVelumoDecoderCheck Check;
	FVolumeBytes Bytes(Volumes);
	TArray<uint8> Head;
	if (!Bytes.IsValid() || !Bytes.ReadAt(0, FMath::Min<int64>(Bytes.Size(), 64), Head))
	{
		return Check;
	}
	if (StartsLikeProgram(Head.GetData(), Head.Num()) && !Bytes.ReadAt(0, FMath::Min(Bytes.Size(), StubSearchEnd), Head))
	{
		return Check;
	}
	CheckStreamFilter(Bytes, Head.GetData(), Head.Num(), Check, CancelFlag);
	// The formats are looked for in the file's own bytes too: libarchive reads them so when a stream's first bytes
	// only look like one.
	if (!Check.IsRefused() && StartsWith(Head.GetData(), Head.Num(), SevenZipSignature, sizeof(SevenZipSignature)))
	{
		const FVelumoDecoderCheck Coders = ScanSevenZip(Bytes, CancelFlag);
		Check.Oversized = Coders.Oversized;
		Check.Unreadable = Coders.Unreadable;
	}
	else if (!Check.IsRefused() && HasStubbedSevenZip(Head.GetData(), Head.Num()))
	{
		Check.Unreadable = StubbedSevenZip;
	}
	if (!Check.IsRefused())
	{
		CheckZip(Bytes, Head.GetData(), Head.Num(), Check, CancelFlag);
	}
	return Check;
}

FString FVelumoDecoderMemory::FindArchiveInStream(TFunctionRef<int64(uint8* Out, int64 Count)> Read)
{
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

bool FVelumoDecoderMemory::IsCheckedZipEntry(const TMap<int64, TArray<FVelumoZipLocal>>& Locals, int64 DataStart,
	const FString& FormatName, bool bEncrypted)
{
	const TArray<FVelumoZipLocal>* AtStart = Locals.Find(DataStart);
	int32 Open = INDEX_NONE;
	if (AtStart == nullptr || !FormatName.FindLastChar(TEXT('('), Open) || !FormatName.EndsWith(TEXT(")")))
	{
		return false;
	}
	// Compared with libarchive's own name of the method it read, so that a header read otherwise than the check
	// read it shows here. A name libarchive might give some day that the check does not know matches nothing.
	const FString Method = FormatName.Mid(Open + 1, FormatName.Len() - Open - 2);
	return AtStart->ContainsByPredicate([&Method, bEncrypted](const FVelumoZipLocal& Local)
	{
		return (Local.bDecoderChecked || bEncrypted) && Method.Equals(UTF8_TO_TCHAR(ZipMethodName(Local.Method)), ESearchCase::CaseSensitive);
	});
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
