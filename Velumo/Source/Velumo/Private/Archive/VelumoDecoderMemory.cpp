#include "Archive/VelumoDecoderMemory.h"

#include "Archive/VelumoByteReader.h"

#include "Containers/StringConv.h"
#include "HAL/PlatformAtomics.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/Crc.h"
#include "Templates/UniquePtr.h"

#include <initializer_list>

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

namespace
{
	const uint8 SevenZipSignature[] = { '7', 'z', 0xBC, 0xAF, 0x27, 0x1C };
	constexpr int64 SevenZipStartSize = 32;
	/** libarchive looks for a 7-Zip archive behind a program stub from here on. */
	constexpr int64 StubSearchStart = 0x27000;

	const uint8 XzMagic[] = { 0xFD, '7', 'z', 'X', 'Z', 0x00 };
	constexpr int64 XzStreamHeaderSize = 12;
	constexpr uint64 XzFilterLzma2 = 0x21;
	constexpr uint64 XzFilterLzma1 = 0x4000000000000001ull;
	/** Delta and the branch converters of liblzma, 0x03 to 0x0B: their memory is small and fixed. */
	constexpr uint64 XzLastSmallFilter = 0x0B;

	constexpr int64 ZipLocalSize = 30;
	constexpr int64 ZipCentralSize = 46;
	constexpr int64 ZipEndSize = 22;
	/** libarchive looks for the end record in this many bytes at the end of the file. */
	constexpr int64 ZipEndSearch = 16 * 1024;
	constexpr uint16 ZipMethodLzma = 14;
	constexpr uint16 ZipMethodXz = 95;
	constexpr uint16 ZipMethodPpmd = 98;
	/** The flag that makes libarchive ask for a password before it makes the decoder of an entry's data. */
	constexpr uint16 ZipPasswordFlag = 0x0001;

	/** Steps the xz walks of a zip's entries may take beyond one a byte of the file. */
	constexpr int64 XzStepsSlack = 4096;

	/** Bytes read per refill of the forward window; headers of consecutive LZMA2 chunks lie at most 64 KiB apart. */
	constexpr int64 PeekWindowSize = 4096;

	uint64 ReadLittle(const uint8* Data, int32 Bytes)
	{
		uint64 Value = 0;
		for (int32 Index = Bytes - 1; Index >= 0; --Index)
		{
			Value = (Value << 8) | Data[Index];
		}
		return Value;
	}

	uint64 ReadBig(const uint8* Data, int32 Bytes)
	{
		uint64 Value = 0;
		for (int32 Index = 0; Index < Bytes; ++Index)
		{
			Value = (Value << 8) | Data[Index];
		}
		return Value;
	}

	bool StartsWith(const uint8* Data, int64 Size, const uint8* Prefix, int64 PrefixSize)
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
	uint64 Lzma2Dictionary(uint8 Byte)
	{
		if (Byte > 40)
		{
			return MAX_uint64;
		}
		return Byte == 40 ? 0xFFFFFFFFull : (2ull | (Byte & 1)) << (Byte / 2 + 11);
	}

	/** What names the memory in messages: "its LZMA dictionary", "its PPMd model", ... */
	FString Describe(const FString& What, const TCHAR* Kind, uint64 Bytes)
	{
		return FString::Printf(TEXT("%s: its %s of %llu MiB is over the %lld MiB a decoder may use"), *What, Kind,
			Bytes >> 20, FVelumoDecoderMemory::MaxDictionaryBytes >> 20);
	}

	bool IsOversized(uint64 Bytes)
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

	enum : uint8
	{
		SevenZipEnd = 0x00,
		SevenZipHeader = 0x01,
		SevenZipArchiveProperties = 0x02,
		SevenZipMainStreams = 0x04,
		SevenZipFilesInfo = 0x05,
		SevenZipPackInfo = 0x06,
		SevenZipUnpackInfo = 0x07,
		SevenZipSubStreams = 0x08,
		SevenZipSize = 0x09,
		SevenZipCrc = 0x0A,
		SevenZipFolder = 0x0B,
		SevenZipUnpackSize = 0x0C,
		SevenZipUnpackStreams = 0x0D,
		SevenZipEncodedHeader = 0x17,
	};

	/** The coder ids libarchive tells apart, as it reads them: the id's bytes as one big-endian number. */
	constexpr uint32 SevenZipCopy = 0x00;
	constexpr uint32 SevenZipLzma = 0x030101;
	constexpr uint32 SevenZipLzma2 = 0x21;
	constexpr uint32 SevenZipPpmd = 0x030401;
	constexpr uint32 SevenZipBcj2 = 0x0303011B;

	/** libarchive's own bound on a count in a 7-Zip header: a larger one fails its read. */
	constexpr uint64 SevenZipMaxCount = 100000000;
	/** libarchive reads a folder of at most this many coders. */
	constexpr int32 SevenZipMaxCoders = 4;
	/** The most bind pairs a folder of 4 coders of one output each has. */
	constexpr int32 SevenZipMaxPairs = SevenZipMaxCoders - 1;

	/**
	 * What libarchive 3.6 allocates per item a 7-Zip header counts, on a 64-bit system, before it reads the items: a
	 * file's entry (88 bytes) and its flag in five tables; a pack stream's size, position and digest flag; a folder
	 * with 4 coders at most, their bind pairs, streams and unpacked sizes; a sub-stream's size and digest flag; a
	 * digest, with its flag.
	 */
	constexpr uint64 SevenZipFileBytes = 96;
	constexpr uint64 SevenZipPackStreamBytes = 24;
	constexpr uint64 SevenZipFolderBytes = 512;
	constexpr uint64 SevenZipSubStreamBytes = 16;
	constexpr uint64 SevenZipDigestBytes = 5;

	/** How many steps of a walk over a header pass between two looks at the cancel flag. */
	constexpr uint64 CancelStride = 65536;

	const TCHAR* const CancelledCheck = TEXT("cancelled");

	bool IsCancelled(const int32* CancelFlag)
	{
		return CancelFlag != nullptr && FPlatformAtomics::AtomicRead(CancelFlag) != 0;
	}

	FString UnreadableHeader(const TCHAR* Why)
	{
		return FString::Printf(TEXT("the 7-Zip header %s, so the coders it holds cannot be checked"), Why);
	}

	FString OversizedHeader(uint64 Size)
	{
		return FString::Printf(TEXT("the 7-Zip header: its %llu MiB are over the %lld MiB read to check its coders"),
			Size >> 20, FVelumoDecoderMemory::MaxSevenZipHeaderBytes >> 20);
	}

	/** One coder as libarchive reads it: its id as a number, its inputs and its properties. */
	struct FSevenZipCoder
	{
		uint32 Id = 0;
		uint64 Inputs = 1;
		const uint8* Properties = nullptr;
		uint64 PropertiesSize = 0;
	};

	/** One folder as libarchive reads it; the check lets through only coders of one output each, 4 at most. */
	struct FSevenZipFolder
	{
		int32 NumCoders = 0;
		FSevenZipCoder Coders[SevenZipMaxCoders];
		uint64 Inputs = 0;
		uint64 Outputs = 0;
		uint64 Packed = 0;
		int32 NumPairs = 0;
		/** The input each bind pair names, in the order of the record. */
		uint64 PairInputs[SevenZipMaxPairs] = {};
	};

	/** The flags of a digests record, read one by one in the order of its streams; none when it is absent. */
	struct FDigestFlags
	{
		bool bPresent = false;
		bool bAll = false;
		const uint8* Bits = nullptr;

		bool IsDefined(uint64 Stream) const
		{
			return bPresent && (bAll || ((Bits[Stream / 8] >> (7 - Stream % 8)) & 1) != 0);
		}
	};

	/** What a 7-Zip streams record says, as far as the check needs it: where its lists are, not what they hold. */
	struct FSevenZipStreams
	{
		uint64 PackPosition = 0;
		uint64 PackStreams = 0;
		/** Where the pack sizes begin in the header; -1 when the record lists none. */
		int64 PackSizesAt = -1;
		uint64 FirstPackSize = 0;
		uint64 Folders = 0;
		/** The first folder, which holds a compressed header, its unpacked size and digest. */
		FSevenZipFolder First;
		uint64 FirstUnpackSize = 0;
		FDigestFlags FolderDigests;
		uint32 FirstCrc = 0;
	};

	/**
	 * The state of one walk over a 7-Zip header, read field by field as libarchive 3.6 reads it: where libarchive
	 * fails, the walk stops and leaves the failure to it; where a field could be read in two ways (a coder id with
	 * leading zeros, a coder's streams, archive properties), only the way 7-Zip writes it is let through. The walk
	 * keeps no table: it counts what libarchive will allocate for each count as the count is read, and finds a
	 * folder's unpacked sizes and pack streams again by walking the same bytes a second time.
	 */
	struct FSevenZipWalk
	{
		FSevenZipWalk(const int32* InCancelFlag, uint64 InHeaderOffset)
			: CancelFlag(InCancelFlag)
			, HeaderOffset(InHeaderOffset)
		{
		}

		bool IsRefused() const { return !Oversized.IsEmpty() || !Unreadable.IsEmpty(); }

		/** Refuses a field that libarchive could read otherwise than the walk; false, so that the walk stops. */
		bool Refuse(const TCHAR* Why)
		{
			Unreadable = FString::Printf(TEXT("the 7-Zip header %s"), Why);
			return false;
		}

		/** Counts Count items of libarchive's tables at PerItem bytes each; past the bound, refuses and answers false. */
		bool Charge(uint64 Count, uint64 PerItem)
		{
			const uint64 Bound = static_cast<uint64>(FVelumoDecoderMemory::MaxSevenZipTableBytes);
			if (Count > (Bound - TableBytes) / PerItem)
			{
				Oversized = FString::Printf(TEXT("the 7-Zip header lists more files, folders or streams than fit in the %lld MiB their tables may take"),
					FVelumoDecoderMemory::MaxSevenZipTableBytes >> 20);
				return false;
			}
			TableBytes += Count * PerItem;
			return true;
		}

		/** One step of a loop over the header; false once the cancel flag is seen. */
		bool Step()
		{
			if (++Steps % CancelStride == 0 && IsCancelled(CancelFlag))
			{
				Unreadable = CancelledCheck;
				return false;
			}
			return true;
		}

		const int32* CancelFlag = nullptr;
		/** Where the header lies, from the end of the start header: libarchive's bound on the pack streams. */
		uint64 HeaderOffset = 0;
		uint64 TableBytes = 0;
		uint64 Steps = 0;
		/** The most any one decoder asks for: an LZMA or LZMA2 dictionary, a PPMd model, the buffers of a BCJ2 coder. */
		uint64 Largest = 0;
		FString Oversized;
		FString Unreadable;
	};

	/** What a coder's decoder allocates at once: the LZMA or LZMA2 dictionary, or the PPMd model (order, then size). */
	uint64 CoderMemory(const FSevenZipCoder& Coder)
	{
		// liblzma takes exactly five properties bytes for LZMA and one for LZMA2, and fails on any other count before
		// it allocates; libarchive's PPMd takes five or more and reads the first five.
		if (Coder.Id == SevenZipLzma && Coder.PropertiesSize == 5)
		{
			return ReadLittle(Coder.Properties + 1, 4);
		}
		if (Coder.Id == SevenZipLzma2 && Coder.PropertiesSize == 1)
		{
			return Lzma2Dictionary(Coder.Properties[0]);
		}
		if (Coder.Id == SevenZipPpmd && Coder.PropertiesSize >= 5)
		{
			return ReadLittle(Coder.Properties + 1, 4);
		}
		return 0;
	}

	/**
	 * A digests record of Count streams, as libarchive reads it; false where it fails. libarchive allocates a flag
	 * and a digest for every stream first.
	 */
	bool ReadDigests(FBytes& Header, FSevenZipWalk& Walk, uint64 Count, FDigestFlags* OutFlags = nullptr, uint32* OutFirst = nullptr)
	{
		if (Count == 0 || !Walk.Charge(Count, SevenZipDigestBytes))
		{
			return false;
		}
		FDigestFlags Flags;
		Flags.bPresent = true;
		Flags.bAll = Header.Byte() != 0;
		uint64 Defined = Count;
		if (Header.bOk && !Flags.bAll)
		{
			// One bit a stream, highest bit first.
			const uint64 Bytes = Count / 8 + (Count % 8 != 0 ? 1 : 0);
			Flags.Bits = Header.Skip(Bytes);
			Defined = 0;
			for (uint64 Byte = 0; Header.bOk && Byte < Bytes; ++Byte)
			{
				const uint32 Unused = Byte + 1 == Bytes && Count % 8 != 0 ? 8 - Count % 8 : 0;
				Defined += FMath::CountBits(static_cast<uint64>(Flags.Bits[Byte] >> Unused));
			}
		}
		const uint8* Digests = Header.Skip(4 * Defined);
		if (!Header.bOk)
		{
			return false;
		}
		if (OutFirst != nullptr && Flags.IsDefined(0))
		{
			*OutFirst = static_cast<uint32>(ReadLittle(Digests, 4));
		}
		if (OutFlags != nullptr)
		{
			*OutFlags = Flags;
		}
		return true;
	}

	/** The pack streams record, after its id, as libarchive reads it; false where it fails. */
	bool ReadPackInfo(FBytes& Header, FSevenZipWalk& Walk, FSevenZipStreams& Streams)
	{
		Streams.PackPosition = Header.SevenZipNumber();
		Streams.PackStreams = Header.SevenZipNumber();
		// Without its sizes the record leaves libarchive nothing to read the streams by: it fails.
		if (!Header.bOk || Streams.PackStreams == 0 || Streams.PackStreams > SevenZipMaxCount || Header.Byte() != SevenZipSize
			|| !Walk.Charge(Streams.PackStreams, SevenZipPackStreamBytes))
		{
			return false;
		}
		Streams.PackSizesAt = Header.At;
		uint64 End = Streams.PackPosition;
		for (uint64 Stream = 0; Stream < Streams.PackStreams; ++Stream)
		{
			const uint64 Size = Header.SevenZipNumber();
			Streams.FirstPackSize = Stream == 0 ? Size : Streams.FirstPackSize;
			// libarchive fails on a stream that ends past where the header begins.
			if (!Header.bOk || !Walk.Step() || Size > MAX_uint64 - End || End + Size > Walk.HeaderOffset)
			{
				return false;
			}
			End += Size;
		}
		const uint8 Id = Header.Byte();
		if (Id == SevenZipEnd)
		{
			return Header.bOk;
		}
		return Id == SevenZipCrc && ReadDigests(Header, Walk, Streams.PackStreams) && Header.Byte() == SevenZipEnd && Header.bOk;
	}

	/** One folder, as libarchive reads it; false where it fails or the walk refuses the folder. */
	bool ReadFolder(FBytes& Header, FSevenZipWalk& Walk, FSevenZipFolder& Folder)
	{
		Folder = FSevenZipFolder();
		const uint64 Coders = Header.SevenZipNumber();
		if (!Header.bOk)
		{
			return false;
		}
		if (Coders > SevenZipMaxCoders)
		{
			return Walk.Refuse(TEXT("has a folder of more than 4 coders, which libarchive does not read"));
		}
		Folder.NumCoders = static_cast<int32>(Coders);
		for (int32 Index = 0; Index < Folder.NumCoders; ++Index)
		{
			FSevenZipCoder& Coder = Folder.Coders[Index];
			const uint8 Flags = Header.Byte();
			const uint64 IdSize = Flags & 0x0F;
			const uint8* Id = Header.Skip(IdSize);
			if (!Header.bOk || (Flags & 0x80) != 0)
			{
				return false;
			}
			// libarchive makes a number of the id's bytes in a long (4 bytes on Windows, 8 elsewhere): leading zeros,
			// and bytes past its width, alias another coder. It reads no bit 6. 7-Zip's ids have 1 to 4 bytes.
			if ((Flags & 0x40) != 0 || IdSize == 0 || IdSize > 4 || (IdSize > 1 && Id[0] == 0))
			{
				return Walk.Refuse(TEXT("writes a coder id otherwise than 7-Zip does, and libarchive could take it for another coder"));
			}
			Coder.Id = static_cast<uint32>(ReadBig(Id, static_cast<int32>(IdSize)));
			uint64 Outputs = 1;
			if ((Flags & 0x10) != 0)
			{
				Coder.Inputs = Header.SevenZipNumber();
				Outputs = Header.SevenZipNumber();
				if (!Header.bOk || Coder.Inputs > SevenZipMaxCount || Outputs > SevenZipMaxCount)
				{
					return false;
				}
			}
			// libarchive finds BCJ2 by its id and its buffers by the positions of the folder's streams: every coder
			// must have the streams its kind has, BCJ2 four inputs, every other one.
			if (Outputs != 1 || Coder.Inputs != (Coder.Id == SevenZipBcj2 ? 4 : 1))
			{
				return Walk.Refuse(TEXT("gives a coder other streams than its kind has, and libarchive would size its buffers by other streams than this check"));
			}
			if ((Flags & 0x20) != 0)
			{
				Coder.PropertiesSize = Header.SevenZipNumber();
				Coder.Properties = Header.bOk && Coder.PropertiesSize <= SevenZipMaxCount ? Header.Skip(Coder.PropertiesSize) : nullptr;
				if (Coder.Properties == nullptr)
				{
					return false;
				}
			}
			Folder.Inputs += Coder.Inputs;
			Folder.Outputs += Outputs;
		}
		if (Folder.Outputs == 0)
		{
			return false;
		}
		Folder.NumPairs = static_cast<int32>(Folder.Outputs - 1);
		for (int32 Pair = 0; Pair < Folder.NumPairs; ++Pair)
		{
			Folder.PairInputs[Pair] = Header.SevenZipNumber();
			const uint64 Output = Header.SevenZipNumber();
			if (!Header.bOk || Folder.PairInputs[Pair] > SevenZipMaxCount || Output > SevenZipMaxCount)
			{
				return false;
			}
		}
		Folder.Packed = Folder.Inputs - Folder.NumPairs;
		if (Folder.Packed == 1)
		{
			// The one packed stream is the first input that no pair binds; without one, libarchive fails.
			for (uint64 Input = 0; Input < Folder.Inputs; ++Input)
			{
				bool bBound = false;
				for (int32 Pair = 0; Pair < Folder.NumPairs; ++Pair)
				{
					bBound = bBound || Folder.PairInputs[Pair] == Input;
				}
				if (!bBound)
				{
					return true;
				}
			}
			return false;
		}
		for (uint64 Stream = 0; Stream < Folder.Packed; ++Stream)
		{
			if (Header.SevenZipNumber() > SevenZipMaxCount || !Header.bOk)
			{
				return false;
			}
		}
		return true;
	}

	/**
	 * What libarchive allocates to decode a BCJ2 folder: the call, jump and range streams whole. It takes BCJ2 in
	 * two layouts only, by the coders' places and the streams' counts, and sizes the buffers by position: the
	 * folder's second and first unpacked sizes and the pack stream after the main one when the first bind pair
	 * names input 5 (as 7-Zip writes it), else the three pack streams after the main one. 0 for any other folder.
	 */
	uint64 Bcj2Buffers(const FSevenZipFolder& Folder, const uint64* UnpackSizes, const uint64* PackSizes)
	{
		int32 Bcj2Coders = 0;
		for (int32 Index = 0; Index < Folder.NumCoders; ++Index)
		{
			Bcj2Coders += Folder.Coders[Index].Id == SevenZipBcj2 ? 1 : 0;
		}
		const bool bLast = Bcj2Coders == 1 && Folder.NumCoders == 4 && Folder.Coders[3].Id == SevenZipBcj2 && Folder.Inputs == 7
			&& Folder.Outputs == 4 && Folder.Packed == 4;
		const bool bSecond = Bcj2Coders == 1 && Folder.NumCoders == 2 && Folder.Coders[1].Id == SevenZipBcj2 && Folder.Inputs == 5
			&& Folder.Outputs == 2 && Folder.Packed == 4;
		uint64 Sizes[3] = { PackSizes[0], PackSizes[1], PackSizes[2] };
		if (bLast && Folder.PairInputs[0] == 5)
		{
			Sizes[1] = UnpackSizes[1];
			Sizes[2] = UnpackSizes[0];
		}
		else if (!bLast && !bSecond)
		{
			return 0;
		}
		uint64 Sum = 0;
		for (const uint64 Size : Sizes)
		{
			Sum = Size > MAX_uint64 - Sum ? MAX_uint64 : Sum + Size;
		}
		return Sum;
	}

	/**
	 * The unpacked sizes, each folder read a second time beside its own: for a BCJ2 folder, the pack streams after
	 * its first are walked to in the pack sizes, one forward walk for all folders. False where libarchive fails.
	 */
	bool ReadUnpackSizes(FBytes& Header, FSevenZipWalk& Walk, FSevenZipStreams& Streams, int64 FoldersAt)
	{
		FBytes Folders{ Header.Data, Header.Size, FoldersAt };
		FBytes Packs{ Header.Data, Header.Size, FMath::Max<int64>(Streams.PackSizesAt, 0) };
		uint64 NextPack = 0;
		uint64 PackIndex = 0;
		bool bPacksFound = true;
		for (uint64 Index = 0; Index < Streams.Folders; ++Index)
		{
			FSevenZipFolder Folder;
			ReadFolder(Folders, Walk, Folder);
			uint64 UnpackSizes[SevenZipMaxCoders] = {};
			for (uint64 Output = 0; Output < Folder.Outputs; ++Output)
			{
				UnpackSizes[Output] = Header.SevenZipNumber();
			}
			if (!Header.bOk || !Walk.Step())
			{
				return false;
			}
			Streams.FirstUnpackSize = Index == 0 ? UnpackSizes[0] : Streams.FirstUnpackSize;
			// libarchive fails, once the record is read, where the folders name more pack streams than there are.
			bPacksFound = bPacksFound && Folder.Packed <= Streams.PackStreams - PackIndex;
			if (!bPacksFound)
			{
				continue;
			}
			if (Folder.Packed == 4)
			{
				for (; NextPack <= PackIndex; ++NextPack)
				{
					Packs.SevenZipNumber();
				}
				uint64 PackSizes[3] = {};
				for (uint64& Size : PackSizes)
				{
					Size = Packs.SevenZipNumber();
					++NextPack;
				}
				Walk.Largest = FMath::Max(Walk.Largest, Bcj2Buffers(Folder, UnpackSizes, PackSizes));
			}
			PackIndex += Folder.Packed;
		}
		return bPacksFound;
	}

	/** The coders record, after its id, as libarchive reads it; false where it fails or the walk refuses. */
	bool ReadUnpackInfo(FBytes& Header, FSevenZipWalk& Walk, FSevenZipStreams& Streams)
	{
		if (Header.Byte() != SevenZipFolder)
		{
			return false;
		}
		Streams.Folders = Header.SevenZipNumber();
		const uint8 External = Header.Byte();
		if (!Header.bOk || Streams.Folders > SevenZipMaxCount)
		{
			return false;
		}
		if (External != 0)
		{
			return Walk.Refuse(TEXT("keeps its folders in another stream, which libarchive does not read"));
		}
		if (!Walk.Charge(Streams.Folders, SevenZipFolderBytes))
		{
			return false;
		}
		const int64 FoldersAt = Header.At;
		for (uint64 Index = 0; Index < Streams.Folders; ++Index)
		{
			FSevenZipFolder Folder;
			if (!ReadFolder(Header, Walk, Folder) || !Walk.Step())
			{
				return false;
			}
			for (int32 Coder = 0; Coder < Folder.NumCoders; ++Coder)
			{
				Walk.Largest = FMath::Max(Walk.Largest, CoderMemory(Folder.Coders[Coder]));
			}
			Streams.First = Index == 0 ? Folder : Streams.First;
		}
		if (Header.Byte() != SevenZipUnpackSize)
		{
			return false;
		}
		const bool bPacksFound = ReadUnpackSizes(Header, Walk, Streams, FoldersAt);
		if (!Header.bOk || Walk.IsRefused())
		{
			return false;
		}
		uint8 Id = Header.Byte();
		if (Id == SevenZipCrc)
		{
			if (!ReadDigests(Header, Walk, Streams.Folders, &Streams.FolderDigests, &Streams.FirstCrc))
			{
				return false;
			}
			Id = Header.Byte();
		}
		return Header.bOk && Id == SevenZipEnd && bPacksFound;
	}

	/** The sub-streams record, after its id, as libarchive reads it; false where it fails. */
	bool ReadSubStreams(FBytes& Header, FSevenZipWalk& Walk, const FSevenZipStreams& Streams)
	{
		uint8 Type = Header.Byte();
		uint64 Total = Streams.Folders;
		int64 CountsAt = -1;
		uint64 Digests = 0;
		if (Type == SevenZipUnpackStreams)
		{
			CountsAt = Header.At;
			Total = 0;
		}
		// The streams that need a digest of their own: all but a folder's one stream whose folder has a digest.
		for (uint64 Folder = 0; Header.bOk && Folder < Streams.Folders; ++Folder)
		{
			const uint64 Count = CountsAt >= 0 ? Header.SevenZipNumber() : 1;
			if (Count > SevenZipMaxCount || !Walk.Step())
			{
				return false;
			}
			Total += CountsAt >= 0 ? Count : 0;
			Digests += Count != 1 || !Streams.FolderDigests.IsDefined(Folder) ? Count : 0;
		}
		Type = CountsAt >= 0 ? Header.Byte() : Type;
		if (!Header.bOk || !Walk.Charge(Total, SevenZipSubStreamBytes))
		{
			return false;
		}
		if (Type == SevenZipSize)
		{
			FBytes Counts{ Header.Data, Header.Size, CountsAt };
			for (uint64 Folder = 0; Folder < Streams.Folders; ++Folder)
			{
				const uint64 Count = CountsAt >= 0 ? Counts.SevenZipNumber() : 1;
				for (uint64 Stream = 1; Stream < Count; ++Stream)
				{
					Header.SevenZipNumber();
					if (!Header.bOk || !Walk.Step())
					{
						return false;
					}
				}
			}
			Type = Header.Byte();
		}
		if (Type == SevenZipCrc)
		{
			// libarchive counts these in 32 bits; the bound on the sub-streams keeps the count far below that.
			if (!ReadDigests(Header, Walk, Digests))
			{
				return false;
			}
			Type = Header.Byte();
		}
		return Header.bOk && Type == SevenZipEnd;
	}

	/** A streams record, after its id: the pack streams, the coders, the sub-streams; false where libarchive fails. */
	bool ReadStreams(FBytes& Header, FSevenZipWalk& Walk, FSevenZipStreams& Streams)
	{
		uint8 Id = Header.Byte();
		if (Id == SevenZipPackInfo)
		{
			if (!ReadPackInfo(Header, Walk, Streams))
			{
				return false;
			}
			Id = Header.Byte();
		}
		if (Id == SevenZipUnpackInfo)
		{
			if (!ReadUnpackInfo(Header, Walk, Streams))
			{
				return false;
			}
			Id = Header.Byte();
		}
		if (Id == SevenZipSubStreams)
		{
			if (!ReadSubStreams(Header, Walk, Streams))
			{
				return false;
			}
			Id = Header.Byte();
		}
		return Header.bOk && Id == SevenZipEnd;
	}

	/**
	 * A plain header, from just after its first byte, as far as libarchive allocates by what it declares: the main
	 * streams, then the number of files. What follows it takes memory in proportion to the header's own size.
	 */
	void ReadPlainHeader(FBytes& Header, FSevenZipWalk& Walk)
	{
		uint8 Id = Header.Byte();
		if (Id == SevenZipArchiveProperties)
		{
			// libarchive 3.6 reads each property's type and size but not its data, where the format skips the data;
			// 7-Zip writes none, and only an empty record reads the same both ways.
			if (Header.Byte() != SevenZipEnd)
			{
				Walk.Refuse(TEXT("has archive properties, which libarchive reads otherwise than the format lays them out"));
				return;
			}
			Id = Header.Byte();
		}
		if (Id == SevenZipMainStreams)
		{
			FSevenZipStreams Main;
			if (!ReadStreams(Header, Walk, Main))
			{
				return;
			}
			Id = Header.Byte();
		}
		const uint64 Files = Id == SevenZipFilesInfo ? Header.SevenZipNumber() : 0;
		if (Header.bOk && Files <= SevenZipMaxCount)
		{
			Walk.Charge(Files, SevenZipFileBytes);
		}
	}

	/** The coders and counts of a plain header; Header begins with its kind. */
	FVelumoDecoderCheck CheckPlainHeader(const uint8* Header, int64 Size, FSevenZipWalk& Walk)
	{
		FVelumoDecoderCheck Check;
		FBytes Fields{ Header, Size };
		if (Fields.Byte() != SevenZipHeader)
		{
			return Check;
		}
		Walk.Largest = 0;
		ReadPlainHeader(Fields, Walk);
		Check.Oversized = Walk.Oversized;
		Check.Unreadable = Walk.Unreadable;
		if (!Walk.IsRefused() && IsOversized(Walk.Largest))
		{
			Check.Oversized = Describe(TEXT("a 7-Zip coder"), TEXT("dictionary or model"), Walk.Largest);
		}
		return Check;
	}

	/** A libarchive read handle, freed on every path. */
	struct FReadArchive
	{
		archive* Handle = archive_read_new();

		~FReadArchive()
		{
			if (Handle != nullptr)
			{
				archive_read_free(Handle);
			}
		}
	};

	enum class EDecode : uint8
	{
		Ok,
		/** libarchive has no LZMA decoder (it would run an outside program); nor can it decode the header then. */
		Unavailable,
		Failed,
		Cancelled,
	};

	/** A .lzma or .xz stream, through libarchive's own filter and nothing else, into exactly Out.Num() bytes. */
	EDecode DecodeThroughFilter(const TArray<uint8>& Stream, bool bXz, TArray<uint8>& Out, const int32* CancelFlag)
	{
		FReadArchive Reader;
		if (Reader.Handle == nullptr)
		{
			return EDecode::Failed;
		}
		const int Support = bXz ? archive_read_support_filter_xz(Reader.Handle) : archive_read_support_filter_lzma(Reader.Handle);
		if (Support != ARCHIVE_OK)
		{
			return EDecode::Unavailable;
		}
		archive_read_support_format_raw(Reader.Handle);
		archive_entry* Entry = nullptr;
		// Had the filter not taken the stream, the raw reader would hand back the packed bytes themselves.
		if (archive_read_open_memory(Reader.Handle, Stream.GetData(), Stream.Num()) != ARCHIVE_OK
			|| archive_filter_count(Reader.Handle) != 2
			|| archive_filter_code(Reader.Handle, 0) != (bXz ? ARCHIVE_FILTER_XZ : ARCHIVE_FILTER_LZMA)
			|| archive_read_next_header(Reader.Handle, &Entry) != ARCHIVE_OK)
		{
			return EDecode::Failed;
		}
		for (int64 Done = 0; Done < Out.Num();)
		{
			if (IsCancelled(CancelFlag))
			{
				return EDecode::Cancelled;
			}
			const la_ssize_t Read = archive_read_data(Reader.Handle, Out.GetData() + Done, static_cast<size_t>(Out.Num() - Done));
			if (Read <= 0)
			{
				return EDecode::Failed;
			}
			Done += Read;
		}
		return EDecode::Ok;
	}

	void AppendLittle(TArray<uint8>& Out, uint64 Value, int32 Bytes)
	{
		for (int32 Index = 0; Index < Bytes; ++Index)
		{
			Out.Add(static_cast<uint8>(Value >> (8 * Index)));
		}
	}

	void AppendXzNumber(TArray<uint8>& Out, uint64 Value)
	{
		while (Value >= 0x80)
		{
			Out.Add(static_cast<uint8>(Value | 0x80));
			Value >>= 7;
		}
		Out.Add(static_cast<uint8>(Value));
	}

	void AppendCrc(TArray<uint8>& Out, int32 From)
	{
		AppendLittle(Out, FCrc::MemCrc32(Out.GetData() + From, Out.Num() - From), 4);
	}

	void PadToFour(TArray<uint8>& Out, int32 From)
	{
		while ((Out.Num() - From) % 4 != 0)
		{
			Out.Add(0);
		}
	}

	/**
	 * The dictionary the decoder is given: never smaller than the header (no match of a valid stream reaches
	 * further back), nor than the coder declares when that is less, and at least 4 KiB.
	 */
	uint64 DecodingDictionary(uint64 Declared, int64 UnpackSize)
	{
		return FMath::Max<uint64>(4096, FMath::Min<uint64>(Declared, static_cast<uint64>(UnpackSize)));
	}

	/**
	 * An LZMA header as a .lzma stream: properties byte, dictionary, unpacked size, data. The dictionary is the
	 * next power of two, the sizes libarchive's format check takes.
	 */
	TArray<uint8> LzmaAloneStream(const uint8* Properties, const TArray<uint8>& Packed, int64 UnpackSize)
	{
		const uint64 Wanted = DecodingDictionary(ReadLittle(Properties + 1, 4), UnpackSize);
		uint64 Dictionary = 4096;
		while (Dictionary < Wanted)
		{
			Dictionary <<= 1;
		}
		TArray<uint8> Stream;
		Stream.Reserve(13 + Packed.Num());
		Stream.Add(Properties[0]);
		AppendLittle(Stream, Dictionary, 4);
		AppendLittle(Stream, static_cast<uint64>(UnpackSize), 8);
		Stream.Append(Packed);
		return Stream;
	}

	/** An LZMA2 header as an .xz stream of one block without a check: the raw LZMA2 chunks end where the block does. */
	TArray<uint8> XzStream(uint8 Properties, const TArray<uint8>& Packed, int64 UnpackSize)
	{
		const uint64 Wanted = DecodingDictionary(Lzma2Dictionary(Properties), UnpackSize);
		uint8 DictionaryByte = 0;
		while (DictionaryByte < 40 && Lzma2Dictionary(DictionaryByte) < Wanted)
		{
			++DictionaryByte;
		}
		TArray<uint8> Stream;
		Stream.Reserve(64 + Packed.Num());
		Stream.Append({ 0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00, 0x00 });
		AppendCrc(Stream, 6);
		const int32 BlockStart = Stream.Num();
		// Header size in fours less one, no optional sizes, one filter: LZMA2 with one properties byte.
		Stream.Append({ 0x02, 0x00, 0x21, 0x01, DictionaryByte });
		PadToFour(Stream, BlockStart);
		AppendCrc(Stream, BlockStart);
		const int64 BlockHeaderSize = Stream.Num() - BlockStart;
		const int32 DataStart = Stream.Num();
		Stream.Append(Packed);
		PadToFour(Stream, DataStart);
		const int32 IndexStart = Stream.Num();
		Stream.Add(0x00);
		AppendXzNumber(Stream, 1);
		AppendXzNumber(Stream, static_cast<uint64>(BlockHeaderSize + Packed.Num()));
		AppendXzNumber(Stream, static_cast<uint64>(UnpackSize));
		PadToFour(Stream, IndexStart);
		AppendCrc(Stream, IndexStart);
		const int32 FooterStart = Stream.Num();
		AppendLittle(Stream, 0, 4);
		AppendLittle(Stream, static_cast<uint64>((Stream.Num() - 4 - IndexStart) / 4 - 1), 4);
		Stream.Append({ 0x00, 0x00 });
		const uint32 FooterCrc = FCrc::MemCrc32(Stream.GetData() + FooterStart + 4, 6);
		for (int32 Index = 0; Index < 4; ++Index)
		{
			Stream[FooterStart + Index] = static_cast<uint8>(FooterCrc >> (8 * Index));
		}
		Stream.Append({ 'Y', 'Z' });
		return Stream;
	}

	/**
	 * Decodes a compressed header as libarchive does: the first folder of its streams record, one coder, the first
	 * pack stream, which lies before the header record (at HeaderOffset from the end of the start header).
	 */
	FVelumoDecoderCheck CheckEncodedHeader(FVolumeBytes& File, const FSevenZipStreams& Streams, uint64 HeaderOffset, FSevenZipWalk& Walk)
	{
		FVelumoDecoderCheck Check;
		const FSevenZipFolder& First = Streams.First;
		bool bEncrypted = false;
		for (int32 Index = 0; Index < First.NumCoders; ++Index)
		{
			// 7-Zip's cipher methods all begin 06 F1.
			bEncrypted = bEncrypted || (First.Coders[Index].Id >> 16) == 0x06F1;
		}
		if (Streams.Folders == 0 || Streams.PackStreams == 0 || bEncrypted)
		{
			// libarchive refuses such a header before it decodes a byte of it.
			return Check;
		}
		const FSevenZipCoder& Coder = First.Coders[0];
		const bool bLzma = Coder.Id == SevenZipLzma && Coder.PropertiesSize == 5;
		const bool bLzma2 = Coder.Id == SevenZipLzma2 && Coder.PropertiesSize == 1;
		const bool bCopy = Coder.Id == SevenZipCopy;
		if (First.NumCoders != 1 || !(bLzma || bLzma2 || bCopy))
		{
			// 7-Zip packs its headers with LZMA, py7zr with LZMA2, libarchive with either; a header packed any other
			// way would hide its coders from this check.
			Check.Unreadable = UnreadableHeader(TEXT("is packed by a coder other than LZMA, LZMA2 or Copy"));
			return Check;
		}
		// A valid stream is never much larger than what it decodes to.
		const uint64 PackLimit = 2 * static_cast<uint64>(FVelumoDecoderMemory::MaxSevenZipHeaderBytes);
		if (Streams.FirstUnpackSize > static_cast<uint64>(FVelumoDecoderMemory::MaxSevenZipHeaderBytes) || Streams.FirstPackSize > PackLimit)
		{
			Check.Oversized = OversizedHeader(FMath::Max(Streams.FirstUnpackSize, Streams.FirstPackSize));
			return Check;
		}
		TArray<uint8> Packed;
		if (Streams.PackPosition > HeaderOffset || Streams.FirstPackSize > HeaderOffset - Streams.PackPosition || Streams.FirstPackSize == 0
			|| !File.ReadAt(SevenZipStartSize + static_cast<int64>(Streams.PackPosition), static_cast<int64>(Streams.FirstPackSize), Packed))
		{
			Check.Unreadable = UnreadableHeader(TEXT("lies outside the archive"));
			return Check;
		}
		const int64 UnpackSize = static_cast<int64>(Streams.FirstUnpackSize);
		TArray<uint8> Header;
		EDecode Decoded = EDecode::Failed;
		if (bCopy)
		{
			Decoded = Packed.Num() >= UnpackSize ? EDecode::Ok : EDecode::Failed;
			Header.Append(Packed.GetData(), static_cast<int32>(FMath::Min<int64>(UnpackSize, Packed.Num())));
		}
		else
		{
			Header.SetNumUninitialized(static_cast<int32>(UnpackSize), false);
			TArray<uint8> Stream = bLzma ? LzmaAloneStream(Coder.Properties, Packed, UnpackSize) : XzStream(Coder.Properties[0], Packed, UnpackSize);
			Packed.Empty();
			Decoded = DecodeThroughFilter(Stream, bLzma2, Header, Walk.CancelFlag);
		}
		if (Decoded == EDecode::Unavailable)
		{
			return Check;
		}
		if (Decoded == EDecode::Cancelled)
		{
			Check.Unreadable = CancelledCheck;
			return Check;
		}
		const bool bDigest = Streams.FolderDigests.IsDefined(0);
		if (Decoded == EDecode::Failed || (bDigest && FCrc::MemCrc32(Header.GetData(), Header.Num()) != Streams.FirstCrc))
		{
			Check.Unreadable = UnreadableHeader(TEXT("is damaged"));
			return Check;
		}
		return CheckPlainHeader(Header.GetData(), Header.Num(), Walk);
	}

	FVelumoDecoderCheck ScanSevenZip(FVolumeBytes& File, const int32* CancelFlag)
	{
		FVelumoDecoderCheck Check;
		TArray<uint8> Start;
		if (!File.ReadAt(0, SevenZipStartSize, Start))
		{
			return Check;
		}
		for (int32 Index = 0; Index < static_cast<int32>(UE_ARRAY_COUNT(SevenZipSignature)); ++Index)
		{
			if (Start[Index] != SevenZipSignature[Index])
			{
				return Check;
			}
		}
		const uint64 NextOffset = ReadLittle(&Start[12], 8);
		const uint64 NextSize = ReadLittle(&Start[20], 8);
		const int64 Available = File.Size() - SevenZipStartSize;
		if (NextSize == 0)
		{
			return Check;
		}
		// libarchive reads a header only as far as it needs it: one said to run past the end is still decoded.
		if (NextOffset > static_cast<uint64>(Available) || NextSize > static_cast<uint64>(Available) - NextOffset)
		{
			Check.Unreadable = UnreadableHeader(TEXT("lies outside the archive"));
			return Check;
		}
		if (NextSize > static_cast<uint64>(FVelumoDecoderMemory::MaxSevenZipHeaderBytes))
		{
			Check.Oversized = OversizedHeader(NextSize);
			return Check;
		}
		TArray<uint8> Next;
		if (!File.ReadAt(SevenZipStartSize + static_cast<int64>(NextOffset), static_cast<int64>(NextSize), Next))
		{
			return Check;
		}
		FSevenZipWalk Walk(CancelFlag, NextOffset);
		FBytes Fields{ Next.GetData(), Next.Num() };
		if (Fields.Byte() != SevenZipEncodedHeader)
		{
			return CheckPlainHeader(Next.GetData(), Next.Num(), Walk);
		}
		FSevenZipStreams Streams;
		const bool bRead = ReadStreams(Fields, Walk, Streams);
		Check.Oversized = Walk.Oversized;
		Check.Unreadable = Walk.Unreadable;
		if (!Walk.IsRefused() && IsOversized(Walk.Largest))
		{
			Check.Oversized = Describe(TEXT("the 7-Zip header's coder"), TEXT("dictionary or model"), Walk.Largest);
		}
		// libarchive decodes nothing of a header whose streams record it fails to read.
		if (Check.IsRefused() || !bRead)
		{
			return Check;
		}
		return CheckEncodedHeader(File, Streams, NextOffset, Walk);
	}
	/** The largest dictionary the blocks of an xz stream ask for, and whether the walk could follow them all. */
	struct FXzWalk
	{
		uint64 Largest = 0;
		bool bFollowed = true;
	};

	/**
	 * The steps (blocks, chunks, index records, padding words) the xz walks of one check may take together. One
	 * walk takes at most one a byte of what it walks; walks that start apart but run into the same blocks would
	 * repeat them, so a check that walks several streams shares one budget.
	 */
	struct FXzSteps
	{
		int64 Left = MAX_int64;

		bool Take()
		{
			return --Left >= 0;
		}
	};

	int64 XzCheckSize(uint8 Flags)
	{
		static const uint8 Sizes[16] = { 0, 4, 4, 4, 8, 8, 8, 16, 16, 16, 32, 32, 32, 64, 64, 64 };
		return Sizes[Flags & 0x0F];
	}

	int64 AlignFour(int64 Size)
	{
		return (Size + 3) & ~int64(3);
	}

	bool ReadXzNumber(FVolumeBytes& Bytes, int64& At, uint64& Out)
	{
		const int64 Available = FMath::Min<int64>(9, Bytes.Size() - At);
		const uint8* Data = Bytes.Peek(At, Available);
		if (Data == nullptr)
		{
			return false;
		}
		FBytes Number{ Data, Available };
		Out = Number.XzNumber();
		At += Number.At;
		return Number.bOk;
	}

	/**
	 * Where the LZMA2 chunks that begin at At end, from their headers alone: each gives its packed size, which the
	 * decoder holds it to. -1 when they break off.
	 */
	int64 Lzma2ChunksEnd(FVolumeBytes& Bytes, int64 At, FXzSteps& Steps)
	{
		for (;;)
		{
			const uint8* Control = Bytes.Peek(At, 1);
			if (Control == nullptr || !Steps.Take())
			{
				return -1;
			}
			if (*Control == 0x00)
			{
				return At + 1;
			}
			if (*Control == 0x01 || *Control == 0x02)
			{
				const uint8* Header = Bytes.Peek(At, 3);
				if (Header == nullptr)
				{
					return -1;
				}
				At += 3 + ((int64(Header[1]) << 8) | Header[2]) + 1;
			}
			else if (*Control >= 0x80)
			{
				const int64 HeaderSize = *Control >= 0xC0 ? 6 : 5;
				const uint8* Header = Bytes.Peek(At, HeaderSize);
				if (Header == nullptr)
				{
					return -1;
				}
				At += HeaderSize + ((int64(Header[3]) << 8) | Header[4]) + 1;
			}
			else
			{
				return -1;
			}
		}
	}

	/** One block from its header at At, which moves past the block; false where the walk cannot follow it. */
	bool WalkXzBlock(FVolumeBytes& Bytes, int64& At, int64 CheckSize, uint64& InOutLargest, FXzSteps& Steps)
	{
		if (!Steps.Take())
		{
			return false;
		}
		const uint8* SizeByte = Bytes.Peek(At, 1);
		TArray<uint8> Header;
		if (SizeByte == nullptr || !Bytes.ReadAt(At, (int64(*SizeByte) + 1) * 4, Header))
		{
			return false;
		}
		// liblzma decodes nothing of a block whose header fails its checksum.
		const int32 HeaderSize = Header.Num();
		if (FCrc::MemCrc32(Header.GetData(), HeaderSize - 4) != static_cast<uint32>(ReadLittle(&Header[HeaderSize - 4], 4)))
		{
			return false;
		}
		FBytes Fields{ Header.GetData(), HeaderSize - 4, 1 };
		const uint8 Flags = Fields.Byte();
		const bool bPackedSize = (Flags & 0x40) != 0;
		const uint64 PackedSize = bPackedSize ? Fields.XzNumber() : 0;
		if (Flags & 0x80)
		{
			Fields.XzNumber();
		}
		uint64 Last = 0;
		for (int32 Filter = 0; Filter <= (Flags & 0x03) && Fields.bOk; ++Filter)
		{
			const uint64 Id = Fields.XzNumber();
			const uint64 PropertiesSize = Fields.XzNumber();
			const uint8* Properties = Fields.Skip(PropertiesSize);
			if (!Fields.bOk)
			{
				return false;
			}
			if (Id == XzFilterLzma2 && PropertiesSize == 1)
			{
				InOutLargest = FMath::Max(InOutLargest, Lzma2Dictionary(Properties[0]));
			}
			else if (Id == XzFilterLzma1 && PropertiesSize == 5)
			{
				InOutLargest = FMath::Max(InOutLargest, ReadLittle(Properties + 1, 4));
			}
			else if (Id < 0x03 || Id > XzLastSmallFilter)
			{
				return false;
			}
			Last = Id;
		}
		if (!Fields.bOk || (Flags & 0x3C) != 0)
		{
			return false;
		}
		const int64 DataStart = At + HeaderSize;
		int64 DataEnd = -1;
		if (bPackedSize && PackedSize > 0 && PackedSize <= static_cast<uint64>(Bytes.Size() - DataStart))
		{
			DataEnd = DataStart + static_cast<int64>(PackedSize);
		}
		else if (!bPackedSize && Last == XzFilterLzma2)
		{
			DataEnd = Lzma2ChunksEnd(Bytes, DataStart, Steps);
		}
		// LZMA1 without a packed size ends only where its decoder says: the next block cannot be found.
		if (DataEnd < 0)
		{
			return false;
		}
		At = At + AlignFour(DataEnd - At) + CheckSize;
		return At <= Bytes.Size();
	}

	/** One stream from its header at At through its footer, every block header on the way. */
	bool WalkXzStream(FVolumeBytes& Bytes, int64& At, uint64& InOutLargest, FXzSteps& Steps)
	{
		TArray<uint8> StreamHeader;
		if (!Bytes.ReadAt(At, XzStreamHeaderSize, StreamHeader) || !StartsWith(StreamHeader.GetData(), StreamHeader.Num(), XzMagic, sizeof(XzMagic))
			|| StreamHeader[6] != 0 || (StreamHeader[7] & 0xF0) != 0
			|| FCrc::MemCrc32(&StreamHeader[6], 2) != static_cast<uint32>(ReadLittle(&StreamHeader[8], 4)))
		{
			return false;
		}
		const int64 CheckSize = XzCheckSize(StreamHeader[7]);
		At += XzStreamHeaderSize;
		for (const uint8* Indicator = Bytes.Peek(At, 1); Indicator == nullptr || *Indicator != 0x00; Indicator = Bytes.Peek(At, 1))
		{
			if (Indicator == nullptr || !WalkXzBlock(Bytes, At, CheckSize, InOutLargest, Steps))
			{
				return false;
			}
		}
		// The index: its records, padding and checksum, then the stream footer.
		const int64 IndexStart = At++;
		uint64 Records = 0;
		if (!ReadXzNumber(Bytes, At, Records))
		{
			return false;
		}
		for (uint64 Record = 0; Record < Records; ++Record)
		{
			uint64 Unused = 0;
			if (!Steps.Take() || !ReadXzNumber(Bytes, At, Unused) || !ReadXzNumber(Bytes, At, Unused))
			{
				return false;
			}
		}
		At = IndexStart + AlignFour(At - IndexStart) + 4;
		const uint8* Footer = Bytes.Peek(At, XzStreamHeaderSize);
		if (Footer == nullptr || Footer[10] != 'Y' || Footer[11] != 'Z')
		{
			return false;
		}
		At += XzStreamHeaderSize;
		return true;
	}

	/**
	 * Every block of the xz stream at At and, when bConcatenated (libarchive's xz filter), of each stream after it
	 * past zero padding. Bytes after that are no stream: liblzma stops there with an error and decodes nothing more.
	 */
	FXzWalk WalkXz(FVolumeBytes& Bytes, int64 At, bool bConcatenated, FXzSteps& Steps)
	{
		FXzWalk Walk;
		Walk.bFollowed = WalkXzStream(Bytes, At, Walk.Largest, Steps);
		while (Walk.bFollowed && bConcatenated)
		{
			for (const uint8* Padding = Bytes.Peek(At, 4); Padding != nullptr && ReadLittle(Padding, 4) == 0 && Steps.Take(); Padding = Bytes.Peek(At, 4))
			{
				At += 4;
			}
			const uint8* Next = Bytes.Peek(At, sizeof(XzMagic));
			if (!StartsWith(Next, sizeof(XzMagic), XzMagic, sizeof(XzMagic)))
			{
				break;
			}
			Walk.bFollowed = WalkXzStream(Bytes, At, Walk.Largest, Steps);
		}
		return Walk;
	}

	/**
	 * Refuses the xz stream at At when a block asks for too much, or the walk cannot follow its blocks within the
	 * steps left.
	 */
	void CheckXz(FVolumeBytes& Bytes, int64 At, bool bConcatenated, const FString& What, FVelumoDecoderCheck& Check, FXzSteps& Steps)
	{
		const FXzWalk Walk = WalkXz(Bytes, At, bConcatenated, Steps);
		if (IsOversized(Walk.Largest))
		{
			Check.Oversized = Describe(What, TEXT("xz block dictionary"), Walk.Largest);
		}
		else if (Steps.Left < 0)
		{
			Check.Unreadable = What + TEXT(": the xz streams of the archive run into the same blocks, so they cannot all be checked");
		}
		else if (!Walk.bFollowed)
		{
			Check.Unreadable = What + TEXT(": the xz stream is damaged, so the blocks it holds cannot be checked");
		}
	}

	/**
	 * libarchive's lzma filter takes a file by its first 14 bytes only when the dictionary is one of the usual
	 * presets, 4 KiB to 128 MiB, or a reduced one below 64 MiB after the usual first byte and an unknown size. So an
	 * lzma stream it is handed asks for at most 128 MiB.
	 */
	bool IsLzmaBid(const uint8* Head, int64 Size)
	{
		if (Size < 14 || Head[0] > 224)
		{
			return false;
		}
		const bool bUsualStart = (Head[0] == 0x5D || Head[0] == 0x5E) && ReadLittle(Head + 5, 8) == MAX_uint64;
		const uint64 Dictionary = ReadLittle(Head + 1, 4);
		const bool bPreset = FMath::IsPowerOfTwo(Dictionary) && Dictionary >= 0x1000 && Dictionary <= 0x8000000;
		const bool bReduced = bUsualStart && Dictionary >= 0x300000 && Dictionary <= 0x3F00000 && (Dictionary & 0xFFFFF) == 0;
		return bPreset || bReduced;
	}

	const uint8 ZipLocalSignature[] = { 'P', 'K', 3, 4 };
	const uint8 ZipCentralSignature[] = { 'P', 'K', 1, 2 };
	const uint8 ZipEndSignature[] = { 'P', 'K', 5, 6 };
	const uint8 Zip64EndSignature[] = { 'P', 'K', 6, 6 };
	const uint8 Zip64LocatorSignature[] = { 'P', 'K', 6, 7 };

	bool IsSignature(const uint8* Data, const uint8* Signature)
	{
		return StartsWith(Data, 4, Signature, 4);
	}

	/** libarchive's streaming zip reader takes a file that starts with any of these. */
	bool IsZipStreamStart(const uint8* Head, int64 Size)
	{
		return Size >= 4 && Head[0] == 'P' && Head[1] == 'K'
			&& ((Head[2] == 1 && Head[3] == 2) || (Head[2] == 3 && Head[3] == 4) || (Head[2] == 5 && Head[3] == 6)
				|| (Head[2] == 6 && Head[3] == 6) || (Head[2] == 7 && Head[3] == 8) || (Head[2] == '0' && Head[3] == '0'));
	}

	/**
	 * libarchive's names of the zip methods, which it puts in the format name of each entry it reads; "??" for any
	 * other number.
	 */
	const char* ZipMethodName(uint8 Method)
	{
		struct FMethodName
		{
			uint8 Method;
			const char* Name;
		};
		static const FMethodName Names[] =
		{
			{ 0, "uncompressed" }, { 1, "shrinking" }, { 2, "reduced-1" }, { 3, "reduced-2" }, { 4, "reduced-3" },
			{ 5, "reduced-4" }, { 6, "imploded" }, { 7, "reserved" }, { 8, "deflation" }, { 9, "deflation-64-bit" },
			{ 10, "ibm-terse" }, { 11, "reserved" }, { 12, "bzip" }, { 13, "reserved" }, { 14, "lzma" }, { 15, "reserved" },
			{ 16, "reserved" }, { 17, "reserved" }, { 18, "ibm-terse-new" }, { 19, "ibm-lz777" }, { 93, "zstd" },
			{ 95, "xz" }, { 96, "jpeg" }, { 97, "wav-pack" }, { 98, "ppmd-1" }, { 99, "aes" },
		};
		for (const FMethodName& Name : Names)
		{
			if (Name.Method == Method)
			{
				return Name.Name;
			}
		}
		return "??";
	}

	/** Where libarchive's seeking zip reader looks for the central directory: recorded, and where it may really start. */
	struct FZipDirectory
	{
		bool bFound = false;
		int64 Recorded = 0;
		int64 Adjusted = 0;
		/** The end records are written in a way the check does not follow. */
		FString Refusal;
	};

	/** libarchive's check of a zip64 end locator (Locator points at it): its values replace those of the end record. */
	void ReadZip64End(FVolumeBytes& Bytes, const uint8* Locator, FZipDirectory& Directory)
	{
		// libarchive passes over a locator that puts the archive on more than one disk and keeps the end record's
		// values. No writer makes such a locator; rather than follow that choice, the check refuses it.
		if (ReadLittle(Locator + 4, 4) != 0 || ReadLittle(Locator + 16, 4) != 1)
		{
			Directory.Refusal = TEXT("the zip64 end locator names more than one disk, so the central directory cannot be checked");
			return;
		}
		TArray<uint8> End;
		const uint64 EndOffset = ReadLittle(Locator + 8, 8);
		if (EndOffset > static_cast<uint64>(Bytes.Size()) || !Bytes.ReadAt(static_cast<int64>(EndOffset), 56, End))
		{
			return;
		}
		const uint64 EndSize = ReadLittle(&End[4], 8) + 12;
		if (EndSize < 56 || EndSize > 16384 || !Bytes.ReadAt(static_cast<int64>(EndOffset), static_cast<int64>(EndSize), End)
			|| ReadLittle(&End[16], 4) != 0 || ReadLittle(&End[20], 4) != 0 || ReadLittle(&End[24], 8) != ReadLittle(&End[32], 8))
		{
			return;
		}
		const uint64 Offset = ReadLittle(&End[48], 8);
		Directory.bFound = Offset <= static_cast<uint64>(MAX_int64);
		Directory.Recorded = Directory.Adjusted = static_cast<int64>(FMath::Min<uint64>(Offset, MAX_int64));
	}

	/**
	 * The end record as libarchive's seeking reader finds it: the last "PK\5\6" in the final 16 KiB, not at the very
	 * start of those bytes, with its sanity checks. Without one, libarchive reads a zip as a stream of local headers.
	 */
	FZipDirectory FindZipDirectory(FVolumeBytes& Bytes)
	{
		FZipDirectory Directory;
		const int64 Tail = FMath::Min(ZipEndSearch, Bytes.Size());
		const int64 TailStart = Bytes.Size() - Tail;
		TArray<uint8> Data;
		if (Tail < ZipEndSize || !Bytes.ReadAt(TailStart, Tail, Data))
		{
			return Directory;
		}
		int64 End = Tail - ZipEndSize;
		while (End > 0 && !IsSignature(&Data[End], ZipEndSignature))
		{
			--End;
		}
		if (End <= 0)
		{
			return Directory;
		}
		const uint8* Record = &Data[End];
		const uint32 Size = static_cast<uint32>(ReadLittle(Record + 12, 4));
		const uint32 Offset = static_cast<uint32>(ReadLittle(Record + 16, 4));
		const int64 EndInFile = TailStart + End;
		// The sum wraps in 32 bits as libarchive computes it.
		if (ReadLittle(Record + 4, 2) == 0 && ReadLittle(Record + 6, 2) == 0 && ReadLittle(Record + 8, 2) == ReadLittle(Record + 10, 2)
			&& static_cast<int64>(static_cast<uint32>(Offset + Size)) <= EndInFile)
		{
			Directory.bFound = true;
			Directory.Recorded = Offset;
			Directory.Adjusted = EndInFile - Size;
		}
		if (End >= 20 && IsSignature(&Data[End - 20], Zip64LocatorSignature))
		{
			ReadZip64End(Bytes, &Data[End - 20], Directory);
		}
		return Directory;
	}

	/** libarchive starts the central directory at the first record signature from Adjusted on; -1 when none. */
	int64 FindCentralStart(FVolumeBytes& Bytes, int64 Adjusted)
	{
		for (int64 At = Adjusted; At >= 0 && At + 4 <= Bytes.Size();)
		{
			const int64 Span = FMath::Min(PeekWindowSize, Bytes.Size() - At);
			const uint8* Data = Bytes.Peek(At, Span);
			if (Data == nullptr)
			{
				return -1;
			}
			for (int64 Index = 0; Index + 4 <= Span; ++Index)
			{
				const uint8* Candidate = Data + Index;
				if (IsSignature(Candidate, ZipCentralSignature) || IsSignature(Candidate, ZipEndSignature) || IsSignature(Candidate, Zip64EndSignature))
				{
					return At + Index;
				}
			}
			// The last three bytes may begin a signature that the next window holds whole.
			At += Span - 3;
		}
		return -1;
	}

	/**
	 * A central record's local header offset, corrected by what precedes the archive, as libarchive computes it: the
	 * zip64 field holds, in this order, the uncompressed size, the compressed size and the offset, each only when its
	 * own field is saturated (the offset after the correction), and a value it gives is not corrected. False for a
	 * record with two zip64 fields: libarchive reads the second with the sizes the first gave, which no writer makes,
	 * and the check refuses rather than follow it.
	 */
	bool LocalOffsetOf(const uint8* Record, const uint8* Extra, int64 ExtraSize, int64 Correction, int64& OutOffset)
	{
		OutOffset = static_cast<int64>(ReadLittle(Record + 42, 4)) + Correction;
		bool bSeenZip64 = false;
		FBytes Fields{ Extra, ExtraSize };
		while (Fields.bOk && Fields.At + 4 <= Fields.Size)
		{
			const uint8* FieldHeader = Fields.Skip(4);
			const uint64 Size = ReadLittle(FieldHeader + 2, 2);
			FBytes Zip64{ Fields.Skip(Size), static_cast<int64>(Size) };
			if (!Fields.bOk || ReadLittle(FieldHeader, 2) != 0x0001)
			{
				continue;
			}
			if (bSeenZip64)
			{
				return false;
			}
			bSeenZip64 = true;
			Zip64.Skip(ReadLittle(Record + 24, 4) == 0xFFFFFFFFull ? 8 : 0);
			Zip64.Skip(ReadLittle(Record + 20, 4) == 0xFFFFFFFFull ? 8 : 0);
			const uint8* Value = OutOffset == 0xFFFFFFFFll ? Zip64.Skip(8) : nullptr;
			if (Value != nullptr && Zip64.bOk)
			{
				OutOffset = static_cast<int64>(FMath::Min<uint64>(ReadLittle(Value, 8), MAX_int64));
			}
		}
		return true;
	}

	/**
	 * The local header offsets the central directory leads libarchive to, each once (libarchive keeps one entry per
	 * offset); empty when libarchive would reject the directory. Refusal is set for a directory the check does not
	 * follow.
	 */
	TArray<int64> FindLocalHeaders(FVolumeBytes& Bytes, const FZipDirectory& Directory, FString& OutRefusal)
	{
		TArray<int64> Locals;
		TSet<int64> Seen;
		const int64 Start = FindCentralStart(Bytes, Directory.Adjusted);
		if (Start < 0)
		{
			return Locals;
		}
		const int64 Correction = Start - Directory.Recorded;
		for (int64 At = Start;;)
		{
			TArray<uint8> Record;
			if (!Bytes.ReadAt(At, 4, Record) || IsSignature(Record.GetData(), ZipEndSignature) || IsSignature(Record.GetData(), Zip64EndSignature))
			{
				return Locals;
			}
			if (!IsSignature(Record.GetData(), ZipCentralSignature) || !Bytes.ReadAt(At, ZipCentralSize, Record))
			{
				// libarchive stops at the first header then, before it reads any entry.
				return TArray<int64>();
			}
			const int64 NameSize = static_cast<int64>(ReadLittle(&Record[28], 2));
			const int64 ExtraSize = static_cast<int64>(ReadLittle(&Record[30], 2));
			const int64 CommentSize = static_cast<int64>(ReadLittle(&Record[32], 2));
			TArray<uint8> Extra;
			if (!Bytes.ReadAt(At + ZipCentralSize + NameSize, ExtraSize, Extra))
			{
				return TArray<int64>();
			}
			int64 Local = 0;
			if (!LocalOffsetOf(Record.GetData(), Extra.GetData(), ExtraSize, Correction, Local))
			{
				OutRefusal = TEXT("a central record of the zip holds two zip64 fields, so the local header it names cannot be checked");
				return TArray<int64>();
			}
			if (!Seen.Contains(Local))
			{
				if (Locals.Num() >= FVelumoDecoderMemory::MaxZipLocalHeaders)
				{
					OutRefusal = FString::Printf(TEXT("the zip names more than %d local headers"), FVelumoDecoderMemory::MaxZipLocalHeaders);
					return TArray<int64>();
				}
				Seen.Add(Local);
				Locals.Add(Local);
			}
			At += ZipCentralSize + NameSize + ExtraSize + CommentSize;
		}
	}

	/** The entry's name as its local header at Local stores it, for messages. */
	FString ZipLocalName(FVolumeBytes& Bytes, int64 Local, int64 NameSize)
	{
		TArray<uint8> NameBytes;
		Bytes.ReadAt(Local + ZipLocalSize, NameSize, NameBytes);
		const FUTF8ToTCHAR Converted(reinterpret_cast<const ANSICHAR*>(NameBytes.GetData()), NameBytes.Num());
		return FString(Converted.Length(), Converted.Get());
	}

	/**
	 * One local header as libarchive reads it, and what the decoder of its data will ask for. libarchive keeps the
	 * low byte of the method and starts the data after the name and the extra field. It decodes an LZMA link target
	 * inside the header read, password or not; the data of any other entry that asks for a password is decoded only
	 * once one is given, which never happens here.
	 */
	void CheckZipLocal(FVolumeBytes& Bytes, int64 Local, FVelumoDecoderCheck& Check, FXzSteps& Steps)
	{
		const uint8* Header = Bytes.Peek(Local, ZipLocalSize);
		if (Header == nullptr || !IsSignature(Header, ZipLocalSignature))
		{
			// libarchive stops at such a header without decoding anything.
			return;
		}
		const int64 NameSize = static_cast<int64>(ReadLittle(Header + 26, 2));
		const int64 DataStart = Local + ZipLocalSize + NameSize + static_cast<int64>(ReadLittle(Header + 28, 2));
		FVelumoZipLocal Entry;
		Entry.Method = Header[8];
		Entry.bDecoderChecked = (ReadLittle(Header + 6, 2) & ZipPasswordFlag) == 0 || Entry.Method == ZipMethodLzma;
		TArray<FVelumoZipLocal>& AtStart = Check.ZipLocals.FindOrAdd(DataStart);
		if (AtStart.ContainsByPredicate([&Entry](const FVelumoZipLocal& Known) { return Known.Method == Entry.Method && Known.bDecoderChecked == Entry.bDecoderChecked; }))
		{
			return;
		}
		AtStart.Add(Entry);
		if (!Entry.bDecoderChecked)
		{
			return;
		}
		uint64 Memory = 0;
		const TCHAR* Kind = TEXT("LZMA dictionary");
		if (Entry.Method == ZipMethodLzma)
		{
			// Two bytes of version, two of properties size, then the five LZMA properties bytes.
			const uint8* Data = Bytes.Peek(DataStart, 9);
			Memory = Data != nullptr && Data[2] == 5 && Data[3] == 0 ? ReadLittle(Data + 5, 4) : 0;
		}
		else if (Entry.Method == ZipMethodPpmd)
		{
			// Order, model size in MiB less one and restoration method, packed into 16 bits.
			const uint8* Data = Bytes.Peek(DataStart, 2);
			Memory = Data != nullptr ? (((ReadLittle(Data, 2) >> 4) & 0xFF) + 1) << 20 : 0;
			Kind = TEXT("PPMd model");
		}
		else if (Entry.Method == ZipMethodXz)
		{
			// Data that does not start like an xz stream stops liblzma at the stream header, before it allocates.
			const uint8* Data = Bytes.Peek(DataStart, sizeof(XzMagic));
			if (StartsWith(Data, sizeof(XzMagic), XzMagic, sizeof(XzMagic)))
			{
				CheckXz(Bytes, DataStart, false, ZipLocalName(Bytes, Local, NameSize), Check, Steps);
			}
		}
		if (IsOversized(Memory))
		{
			Check.Oversized = Describe(ZipLocalName(Bytes, Local, NameSize), Kind, Memory);
		}
	}

	/**
	 * A zip that libarchive reads as a stream of local headers: it takes the next "PK\3\4" from wherever the data of
	 * the entry before ended, which only decoding that data shows. Every local header signature in the file is
	 * looked at instead, all the headers libarchive could read and more.
	 */
	void CheckZipStream(FVolumeBytes& Bytes, FVelumoDecoderCheck& Check, FXzSteps& Steps)
	{
		constexpr int64 ScanWindow = 1024 * 1024;
		TArray<int64> Locals;
		TArray<uint8> Window;
		for (int64 At = 0; At + 4 <= Bytes.Size(); At += ScanWindow - 3)
		{
			const int64 Span = FMath::Min(ScanWindow, Bytes.Size() - At);
			if (!Bytes.ReadAt(At, Span, Window))
			{
				Check.Unreadable = TEXT("the zip cannot be read through, so its local headers cannot be checked");
				return;
			}
			for (int64 Index = 0; Index + 4 <= Span; ++Index)
			{
				if (IsSignature(&Window[Index], ZipLocalSignature))
				{
					Locals.Add(At + Index);
				}
			}
			if (Locals.Num() > FVelumoDecoderMemory::MaxZipLocalHeaders)
			{
				Check.Unreadable = FString::Printf(TEXT("the zip holds more than %d local headers"), FVelumoDecoderMemory::MaxZipLocalHeaders);
				return;
			}
		}
		for (const int64 Local : Locals)
		{
			CheckZipLocal(Bytes, Local, Check, Steps);
			if (Check.IsRefused())
			{
				return;
			}
		}
	}

	/**
	 * A zip, as libarchive will read it: every local header its central directory leads its seeking reader to, or,
	 * when it finds no end record it accepts and the file starts as a zip does, every local header its streaming
	 * reader could come to.
	 */
	void CheckZip(FVolumeBytes& Bytes, const uint8* Head, int64 HeadSize, FVelumoDecoderCheck& Check)
	{
		// The xz entries of a real zip lie apart: together their walks take at most a step a byte of the file.
		FXzSteps Steps;
		Steps.Left = Bytes.Size() + XzStepsSlack;
		const FZipDirectory Directory = FindZipDirectory(Bytes);
		if (!Directory.Refusal.IsEmpty())
		{
			Check.Unreadable = Directory.Refusal;
			return;
		}
		if (!Directory.bFound)
		{
			if (IsZipStreamStart(Head, HeadSize))
			{
				CheckZipStream(Bytes, Check, Steps);
			}
			return;
		}
		FString Refusal;
		const TArray<int64> Locals = FindLocalHeaders(Bytes, Directory, Refusal);
		if (!Refusal.IsEmpty())
		{
			Check.Unreadable = Refusal;
			return;
		}
		for (const int64 Local : Locals)
		{
			CheckZipLocal(Bytes, Local, Check, Steps);
			if (Check.IsRefused())
			{
				return;
			}
		}
	}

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
	void CheckStreamFilter(FVolumeBytes& Bytes, const uint8* Head, int64 HeadSize, FVelumoDecoderCheck& Check)
	{
		if (StartsWith(Head, HeadSize, XzMagic, sizeof(XzMagic)))
		{
			Check.Filter = EVelumoStreamFilter::Xz;
			FXzSteps Steps;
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
	CheckStreamFilter(Bytes, Head.GetData(), Head.Num(), Check);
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
		CheckZip(Bytes, Head.GetData(), Head.Num(), Check);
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
