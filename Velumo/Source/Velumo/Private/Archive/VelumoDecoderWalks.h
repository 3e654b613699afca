#pragma once

#include "CoreMinimal.h"

#include "Archive/VelumoByteReader.h"
#include "Archive/VelumoDecoderMemory.h"

#include "HAL/PlatformAtomics.h"
#include "HAL/PlatformFileManager.h"
#include "Templates/UniquePtr.h"

/** What the walks over each archive format share, and where each walk begins. Stateless; any thread. */
namespace VelumoDecoderWalks
{
	const uint8 SevenZipSignature[] = { '7', 'z', 0xBC, 0xAF, 0x27, 0x1C };

	const uint8 XzMagic[] = { 0xFD, '7', 'z', 'X', 'Z', 0x00 };

	/** How many steps of a walk pass between two looks at the cancel flag. */
	constexpr uint64 CancelStride = 65536;

	/** What a walk that saw the cancel flag leaves as the reason it refuses. */
	const TCHAR* const CancelledCheck = TEXT("cancelled");

	inline bool IsCancelled(const int32* CancelFlag)
	{
		return CancelFlag != nullptr && FPlatformAtomics::AtomicRead(CancelFlag) != 0;
	}

	/** Bytes read per refill of the forward window; headers of consecutive LZMA2 chunks lie at most 64 KiB apart. */
	constexpr int64 PeekWindowSize = 4096;

	inline uint64 ReadLittle(const uint8* Data, int32 Bytes)
	{
		uint64 Value = 0;
		for (int32 Index = Bytes - 1; Index >= 0; --Index)
		{
			Value = (Value << 8) | Data[Index];
		}
		return Value;
	}

	inline bool StartsWith(const uint8* Data, int64 Size, const uint8* Prefix, int64 PrefixSize)
	{
		if (Data == nullptr || Size < PrefixSize)
		{
			return false;
		}
		for (int64 Index = 0; Index < PrefixSize; ++Index)
		{
			if (Data[Index] != Prefix[Index])
			{
				return false;
			}
		}
		return true;
	}

	/** The dictionary an LZMA2 properties byte asks for; above 40 the byte is invalid and counts as huge. */
	inline uint64 Lzma2Dictionary(uint8 Byte)
	{
		if (Byte > 40)
		{
			return MAX_uint64;
		}
		return Byte == 40 ? 0xFFFFFFFFull : (2ull | (Byte & 1)) << (Byte / 2 + 11);
	}

	/** What names the memory in messages: "its LZMA dictionary", "its PPMd model", ... */
	inline FString Describe(const FString& What, const TCHAR* Kind, uint64 Bytes)
	{
		return FString::Printf(TEXT("%s: its %s of %llu MiB is over the %lld MiB a decoder may use"), *What, Kind,
			Bytes >> 20, FVelumoDecoderMemory::MaxDictionaryBytes >> 20);
	}

	inline bool IsOversized(uint64 Bytes)
	{
		return Bytes > static_cast<uint64>(FVelumoDecoderMemory::MaxDictionaryBytes);
	}

	struct FBytes : FVelumoByteReader
	{
		using FVelumoByteReader::FVelumoByteReader;

		/** The 7-Zip number: the leading one bits of the first byte say how many bytes follow. */
		uint64 SevenZipNumber()
		{
			const uint8 First = Byte();
			uint8 Mask = 0x80;
			uint64 Value = 0;
			for (int32 Index = 0; Index < 8; ++Index)
			{
				if ((First & Mask) == 0)
				{
					const uint64 High = First & (Mask - 1u);
					return Value | (High << (8 * Index));
				}
				Value |= static_cast<uint64>(Byte()) << (8 * Index);
				Mask >>= 1;
			}
			return Value;
		}

		/** The XZ number, at most nine bytes. */
		uint64 XzNumber()
		{
			return SevenBitNumber(9);
		}
	};

	/**
	 * The volumes as the one stream of bytes libarchive reads them as. Reads at any offset; the forward window
	 * serves the many small reads of a header walk with few reads of the files.
	 */
	class FVolumeBytes
	{
	public:
		explicit FVolumeBytes(const TArray<FString>& InPaths)
			: Paths(InPaths)
		{
			IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
			for (const FString& Path : Paths)
			{
				const int64 VolumeSize = PlatformFile.FileSize(*Path);
				bValid = bValid && VolumeSize >= 0;
				Starts.Add(Total);
				Total += FMath::Max<int64>(VolumeSize, 0);
			}
			bValid = bValid && !Paths.IsEmpty();
		}

		/** False when a volume is missing: libarchive then fails to open the set. */
		bool IsValid() const { return bValid; }
		int64 Size() const { return Total; }
		/** Where a volume begins in the stream, by its number from 0 (a zip's disk number); -1 past the last one. */
		int64 VolumeStart(int64 Volume) const { return Volume >= 0 && Volume < Starts.Num() ? Starts[static_cast<int32>(Volume)] : -1; }

		bool ReadAt(int64 Offset, int64 Count, TArray<uint8>& Out)
		{
			if (Offset < 0 || Count < 0 || Count > MAX_int32 || Offset > Total - Count)
			{
				return false;
			}
			if (Count <= PeekWindowSize)
			{
				const uint8* Data = Peek(Offset, Count);
				Out.Reset();
				if (Data != nullptr)
				{
					Out.Append(Data, static_cast<int32>(Count));
				}
				return Data != nullptr;
			}
			Out.SetNumUninitialized(static_cast<int32>(Count), false);
			return ReadInto(Offset, Count, Out.GetData());
		}

		/** Count bytes at Offset, valid until the next call; null past the end. */
		const uint8* Peek(int64 Offset, int64 Count)
		{
			if (Offset < 0 || Count < 0 || Offset > Total - Count)
			{
				return nullptr;
			}
			if (Offset < WindowStart || Offset + Count > WindowStart + Window.Num())
			{
				WindowStart = Offset;
				Window.SetNumUninitialized(static_cast<int32>(FMath::Min(FMath::Max(Count, PeekWindowSize), Total - Offset)), false);
				if (!ReadInto(Offset, Window.Num(), Window.GetData()))
				{
					Window.Reset();
					return nullptr;
				}
			}
			return Window.GetData() + (Offset - WindowStart);
		}

	private:
		bool ReadInto(int64 Offset, int64 Count, uint8* Out)
		{
			while (Count > 0)
			{
				int32 Volume = 0;
				while (Volume + 1 < Starts.Num() && Offset >= VolumeEnd(Volume))
				{
					++Volume;
				}
				const int64 End = VolumeEnd(Volume);
				const int64 Piece = FMath::Min(Count, End - Offset);
				if (Piece <= 0 || !OpenVolume(Volume) || !Open->Seek(Offset - Starts[Volume]) || !Open->Read(Out, Piece))
				{
					return false;
				}
				Out += Piece;
				Offset += Piece;
				Count -= Piece;
			}
			return true;
		}

		int64 VolumeEnd(int32 Volume) const
		{
			return Volume + 1 < Starts.Num() ? Starts[Volume + 1] : Total;
		}

		bool OpenVolume(int32 Volume)
		{
			if (Volume != OpenIndex)
			{
				Open.Reset(FPlatformFileManager::Get().GetPlatformFile().OpenRead(*Paths[Volume]));
				OpenIndex = Open.IsValid() ? Volume : INDEX_NONE;
			}
			return Open.IsValid();
		}

		TArray<FString> Paths;
		TArray<int64> Starts;
		int64 Total = 0;
		bool bValid = true;
		int32 OpenIndex = INDEX_NONE;
		TUniquePtr<IFileHandle> Open;
		int64 WindowStart = 0;
		TArray<uint8> Window;
	};

	/**
	 * The steps (blocks, chunks, index records, padding words) the xz walks of one check may take together. One
	 * walk takes at most one a byte of what it walks; walks that start apart but run into the same blocks would
	 * repeat them, so a check that walks several streams shares one budget. The cancel flag is looked at every
	 * CancelStride steps: once it is set, no step is left.
	 */
	struct FXzSteps
	{
		int64 Left = MAX_int64;
		const int32* CancelFlag = nullptr;
		bool bCancelled = false;

		bool Take()
		{
			if (++Taken % CancelStride == 0 && IsCancelled(CancelFlag))
			{
				bCancelled = true;
			}
			return !bCancelled && --Left >= 0;
		}

	private:
		uint64 Taken = 0;
	};

	// The 7-Zip walk, in VelumoSevenZipCheck.cpp.
	FVelumoDecoderCheck ScanSevenZip(FVolumeBytes& File, const int32* CancelFlag, const FVelumoLibArchiveBuild& Build);

	// The xz walk, in VelumoXzCheck.cpp.
	/**
	 * Refuses the xz stream at At when a block asks for too much, or the walk cannot follow its blocks within the
	 * steps left, or the steps saw the cancel flag.
	 */
	void CheckXz(FVolumeBytes& Bytes, int64 At, bool bConcatenated, const FString& What, FVelumoDecoderCheck& Check, FXzSteps& Steps);

	/**
	 * libarchive's lzma filter takes a file by its first 14 bytes only when the dictionary is one of the usual
	 * presets, 4 KiB to 128 MiB, or a reduced one below 64 MiB after the usual first byte and an unknown size. So an
	 * lzma stream it is handed asks for at most 128 MiB.
	 */
	bool IsLzmaBid(const uint8* Head, int64 Size);

	// The zip walk, in VelumoZipCheck.cpp.
	/** libarchive's streaming zip reader takes a file that starts with any of these. */
	bool IsZipStreamStart(const uint8* Head, int64 Size);

	/**
	 * libarchive's names of the zip methods, which it puts in the format name of each entry it reads; "??" for any
	 * other number.
	 */
	const char* ZipMethodName(uint8 Method);

	/**
	 * A zip, as libarchive will read it: every local header its central directory leads its seeking reader to, or,
	 * when it finds no end record it accepts and the file starts as a zip does, every local header its streaming
	 * reader could come to.
	 */
	void CheckZip(FVolumeBytes& Bytes, const uint8* Head, int64 HeadSize, FVelumoDecoderCheck& Check, const int32* CancelFlag);
}
