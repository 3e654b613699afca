#include "Archive/VelumoDecoderMemory.h"

#include "Archive/VelumoByteReader.h"

#include "Containers/StringConv.h"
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
	constexpr uint32 ZipEndSignature = 0x06054b50;
	constexpr uint32 Zip64EndSignature = 0x06064b50;
	constexpr uint32 Zip64LocatorSignature = 0x07064b50;
	constexpr uint32 ZipCentralSignature = 0x02014b50;
	constexpr uint32 ZipLocalSignature = 0x04034b50;
	constexpr int64 ZipEndSize = 22;
	/** The end record and the longest comment after it. */
	constexpr int64 ZipEndSearch = ZipEndSize + 65535;
	constexpr int64 ZipCentralSize = 46;
	constexpr int64 ZipLocalSize = 30;
	constexpr uint16 ZipMethodLzma = 14;
	constexpr uint16 ZipMethodXz = 95;
	/** The central directory is read in windows of this size, so a huge one is never held whole. */
	constexpr int64 WindowSize = 1024 * 1024;

	const uint8 SevenZipSignature[] = { '7', 'z', 0xBC, 0xAF, 0x27, 0x1C };
	constexpr int64 SevenZipStartSize = 32;

	uint64 ReadLittle(const uint8* Data, int32 Bytes)
	{
		uint64 Value = 0;
		for (int32 Index = Bytes - 1; Index >= 0; --Index)
		{
			Value = (Value << 8) | Data[Index];
		}
		return Value;
	}

	bool ReadAt(IFileHandle& File, int64 Offset, int64 Count, TArray<uint8>& Out)
	{
		Out.SetNumUninitialized(static_cast<int32>(Count), false);
		return Offset >= 0 && Count >= 0 && Offset + Count <= File.Size() && File.Seek(Offset) && File.Read(Out.GetData(), Count);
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

	FString Describe(const FString& What, uint64 Dictionary)
	{
		return FString::Printf(TEXT("%s: its LZMA dictionary of %llu MiB is over the %lld MiB a decoder may use"), *What,
			Dictionary >> 20, FVelumoDecoderMemory::MaxDictionaryBytes >> 20);
	}

	bool IsOversized(uint64 Dictionary)
	{
		return Dictionary > static_cast<uint64>(FVelumoDecoderMemory::MaxDictionaryBytes);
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

	/** The largest LZMA2 dictionary among the filters of the first block of an XZ stream, or 0. */
	uint64 XzDictionary(const TArray<uint8>& Stream)
	{
		constexpr int64 StreamHeaderSize = 12;
		FBytes Block{ Stream.GetData(), Stream.Num(), StreamHeaderSize };
		const int64 BlockHeaderSize = (static_cast<int64>(Block.Byte()) + 1) * 4;
		const uint8 Flags = Block.Byte();
		if (!Block.bOk || BlockHeaderSize > Stream.Num() - StreamHeaderSize)
		{
			return 0;
		}
		if (Flags & 0x40)
		{
			Block.XzNumber();
		}
		if (Flags & 0x80)
		{
			Block.XzNumber();
		}
		uint64 Largest = 0;
		for (int32 Filter = 0; Filter <= (Flags & 0x03) && Block.bOk; ++Filter)
		{
			const uint64 Id = Block.XzNumber();
			const uint64 PropertiesSize = Block.XzNumber();
			const uint8* Properties = Block.Skip(PropertiesSize);
			if (Block.bOk && Id == 0x21 && PropertiesSize == 1)
			{
				Largest = FMath::Max(Largest, Lzma2Dictionary(Properties[0]));
			}
		}
		return Largest;
	}

	/** The dictionary of one zip entry's LZMA or XZ data, read after its local header; 0 when unreadable. */
	uint64 ZipEntryDictionary(IFileHandle& File, uint64 LocalOffset, uint16 Method)
	{
		TArray<uint8> Local;
		if (LocalOffset > static_cast<uint64>(MAX_int64) || !ReadAt(File, static_cast<int64>(LocalOffset), ZipLocalSize, Local)
			|| ReadLittle(Local.GetData(), 4) != ZipLocalSignature)
		{
			return 0;
		}
		const int64 DataStart = static_cast<int64>(LocalOffset) + ZipLocalSize + static_cast<int64>(ReadLittle(&Local[26], 2))
			+ static_cast<int64>(ReadLittle(&Local[28], 2));
		TArray<uint8> Data;
		if (Method == ZipMethodLzma)
		{
			// Two bytes of version, two of properties size, then the five LZMA properties bytes.
			return ReadAt(File, DataStart, 9, Data) && ReadLittle(&Data[2], 2) == 5 ? ReadLittle(&Data[5], 4) : 0;
		}
		const int64 Available = FMath::Min<int64>(12 + 1024, File.Size() - DataStart);
		return Available > 12 && ReadAt(File, DataStart, Available, Data) ? XzDictionary(Data) : 0;
	}

	/** The offset, size and number of entries of the central directory, from the end records; false when none. */
	bool FindCentralDirectory(IFileHandle& File, int64& OutOffset, int64& OutSize, uint64& OutEntries)
	{
		const int64 FileSize = File.Size();
		const int64 TailSize = FMath::Min(FileSize, ZipEndSearch);
		TArray<uint8> Tail;
		if (TailSize < ZipEndSize || !ReadAt(File, FileSize - TailSize, TailSize, Tail))
		{
			return false;
		}
		int64 End = TailSize - ZipEndSize;
		while (End >= 0 && ReadLittle(&Tail[End], 4) != ZipEndSignature)
		{
			--End;
		}
		if (End < 0)
		{
			return false;
		}
		OutEntries = ReadLittle(&Tail[End + 10], 2);
		OutSize = static_cast<int64>(ReadLittle(&Tail[End + 12], 4));
		OutOffset = static_cast<int64>(ReadLittle(&Tail[End + 16], 4));
		const int64 EndInFile = FileSize - TailSize + End;
		TArray<uint8> Record;
		if (EndInFile >= 20 && ReadAt(File, EndInFile - 20, 20, Record) && ReadLittle(Record.GetData(), 4) == Zip64LocatorSignature)
		{
			const uint64 Zip64End = ReadLittle(&Record[8], 8);
			if (Zip64End < static_cast<uint64>(FileSize) && ReadAt(File, static_cast<int64>(Zip64End), 56, Record)
				&& ReadLittle(Record.GetData(), 4) == Zip64EndSignature)
			{
				OutEntries = ReadLittle(&Record[32], 8);
				OutSize = static_cast<int64>(FMath::Min<uint64>(ReadLittle(&Record[40], 8), MAX_int64));
				OutOffset = static_cast<int64>(FMath::Min<uint64>(ReadLittle(&Record[48], 8), MAX_int64));
			}
		}
		return OutOffset >= 0 && OutSize >= 0 && OutOffset <= FileSize && OutSize <= FileSize - OutOffset;
	}

	/** The local header offset of a central record, from its zip64 extra field when the record has none of its own. */
	uint64 LocalOffsetOf(const uint8* Record, const uint8* Extra, int64 ExtraSize)
	{
		const uint64 Offset = ReadLittle(Record + 42, 4);
		if (Offset != 0xFFFFFFFFull)
		{
			return Offset;
		}
		FBytes Fields{ Extra, ExtraSize };
		while (Fields.bOk && Fields.At + 4 <= Fields.Size)
		{
			const uint8* FieldHeader = Fields.Skip(4);
			const uint64 Tag = ReadLittle(FieldHeader, 2);
			const uint64 Size = ReadLittle(FieldHeader + 2, 2);
			FBytes Zip64{ Fields.Skip(Size), static_cast<int64>(Size) };
			if (!Fields.bOk || Tag != 0x0001)
			{
				continue;
			}
			// The zip64 field holds only the values whose own field is saturated, in this order.
			Zip64.Skip(ReadLittle(Record + 24, 4) == 0xFFFFFFFFull ? 8 : 0);
			Zip64.Skip(ReadLittle(Record + 20, 4) == 0xFFFFFFFFull ? 8 : 0);
			const uint8* Value = Zip64.Skip(8);
			return Zip64.bOk ? ReadLittle(Value, 8) : MAX_uint64;
		}
		return MAX_uint64;
	}

	FString ScanZip(IFileHandle& File)
	{
		int64 Offset = 0;
		int64 Size = 0;
		uint64 Entries = 0;
		if (!FindCentralDirectory(File, Offset, Size, Entries))
		{
			return FString();
		}
		TArray<uint8> Window;
		int64 WindowStart = Offset;
		const int64 End = Offset + Size;
		for (int64 Position = Offset; Position + ZipCentralSize <= End;)
		{
			// Each record is read from a window that holds it whole; the window only moves forward.
			const int64 Longest = ZipCentralSize + 3 * 65535;
			if (Position + FMath::Min(Longest, End - Position) > WindowStart + Window.Num())
			{
				WindowStart = Position;
				if (!ReadAt(File, WindowStart, FMath::Min(FMath::Max(WindowSize, Longest), End - WindowStart), Window))
				{
					return FString();
				}
			}
			const uint8* Record = Window.GetData() + (Position - WindowStart);
			const int64 NameSize = static_cast<int64>(ReadLittle(Record + 28, 2));
			const int64 ExtraSize = static_cast<int64>(ReadLittle(Record + 30, 2));
			const int64 RecordSize = ZipCentralSize + NameSize + ExtraSize + static_cast<int64>(ReadLittle(Record + 32, 2));
			if (ReadLittle(Record, 4) != ZipCentralSignature || Position + RecordSize > End)
			{
				return FString();
			}
			const uint16 Method = static_cast<uint16>(ReadLittle(Record + 10, 2));
			if (Method == ZipMethodLzma || Method == ZipMethodXz)
			{
				const uint64 Dictionary = ZipEntryDictionary(File, LocalOffsetOf(Record, Record + ZipCentralSize + NameSize, ExtraSize), Method);
				if (IsOversized(Dictionary))
				{
					const FUTF8ToTCHAR Name(reinterpret_cast<const ANSICHAR*>(Record + ZipCentralSize), static_cast<int32>(NameSize));
					return Describe(FString(Name.Length(), Name.Get()), Dictionary);
				}
			}
			Position += RecordSize;
		}
		return FString();
	}

	enum : uint8
	{
		SevenZipEnd = 0x00,
		SevenZipHeader = 0x01,
		SevenZipArchiveProperties = 0x02,
		SevenZipMainStreams = 0x04,
		SevenZipPackInfo = 0x06,
		SevenZipUnpackInfo = 0x07,
		SevenZipFolder = 0x0B,
		SevenZipUnpackSize = 0x0C,
		SevenZipSize = 0x09,
		SevenZipCrc = 0x0A,
		SevenZipEncodedHeader = 0x17,
	};

	/** libarchive's own limit on a coder's streams; it keeps the sums below from overflowing. */
	constexpr uint64 SevenZipMaxStreams = 100000000;

	/** What a 7-Zip streams record says, as far as the coder check needs it. */
	struct FSevenZipStreams
	{
		/** The largest LZMA or LZMA2 dictionary among the coders of all folders. */
		uint64 Dictionary = 0;
		/** The first pack stream, where the first folder's packed data lies. */
		uint64 PackPosition = 0;
		uint64 FirstPackSize = 0;
		/** The first folder, which holds a compressed header: its coders, the first of them, its size and digest. */
		uint64 Folders = 0;
		uint64 FirstCoders = 0;
		bool bFirstEncrypted = false;
		const uint8* FirstMethod = nullptr;
		uint64 FirstMethodSize = 0;
		const uint8* FirstProperties = nullptr;
		uint64 FirstPropertiesSize = 0;
		uint64 FirstUnpackSize = 0;
		bool bFirstCrc = false;
		uint32 FirstCrc = 0;
		/** Read through the end of the coders' record. */
		bool bComplete = false;
	};

	bool IsMethod(const uint8* Method, uint64 Size, std::initializer_list<uint8> Id)
	{
		if (Size != Id.size())
		{
			return false;
		}
		for (const uint8 Byte : Id)
		{
			if (*Method++ != Byte)
			{
				return false;
			}
		}
		return true;
	}

	/** An LZMA coder with its five properties bytes: the properties byte, then the dictionary. */
	bool IsLzmaCoder(const uint8* Method, uint64 MethodSize, uint64 PropertiesSize)
	{
		return IsMethod(Method, MethodSize, { 0x03, 0x01, 0x01 }) && PropertiesSize == 5;
	}

	/** An LZMA2 coder with its one properties byte, the dictionary. */
	bool IsLzma2Coder(const uint8* Method, uint64 MethodSize, uint64 PropertiesSize)
	{
		return IsMethod(Method, MethodSize, { 0x21 }) && PropertiesSize == 1;
	}

	uint64 CoderDictionary(const uint8* Method, uint64 MethodSize, const uint8* Properties, uint64 PropertiesSize)
	{
		if (IsLzmaCoder(Method, MethodSize, PropertiesSize))
		{
			return ReadLittle(Properties + 1, 4);
		}
		if (IsLzma2Coder(Method, MethodSize, PropertiesSize))
		{
			return Lzma2Dictionary(Properties[0]);
		}
		return 0;
	}

	/** A digests record of Count streams; the first stream's digest when it has one. */
	void ReadDigests(FBytes& Header, uint64 Count, bool& bOutFirst, uint32& OutFirst)
	{
		const bool bAllDefined = Header.Byte() != 0;
		uint64 Defined = Count;
		bOutFirst = bAllDefined && Count > 0;
		if (!bAllDefined)
		{
			// One bit a stream, highest bit first.
			const uint8* Bits = Header.Skip(Count / 8 + (Count % 8 != 0 ? 1 : 0));
			if (!Header.bOk)
			{
				return;
			}
			Defined = 0;
			for (uint64 Stream = 0; Stream < Count; ++Stream)
			{
				Defined += (Bits[Stream / 8] >> (7 - Stream % 8)) & 1;
			}
			bOutFirst = Count > 0 && (Bits[0] & 0x80) != 0;
		}
		if (Defined > static_cast<uint64>(Header.Size) / 4)
		{
			Header.bOk = false;
			return;
		}
		const uint8* Digests = Header.Skip(4 * Defined);
		OutFirst = Header.bOk && bOutFirst ? static_cast<uint32>(ReadLittle(Digests, 4)) : 0;
	}

	/** The pack streams record, after its id; false when its layout is unknown. */
	bool ReadPackInfo(FBytes& Header, FSevenZipStreams& Streams)
	{
		Streams.PackPosition = Header.SevenZipNumber();
		const uint64 Count = Header.SevenZipNumber();
		for (uint8 Id = Header.Byte(); Header.bOk && Id != SevenZipEnd; Id = Header.Byte())
		{
			if (Id == SevenZipSize)
			{
				for (uint64 Stream = 0; Header.bOk && Stream < Count; ++Stream)
				{
					const uint64 Size = Header.SevenZipNumber();
					Streams.FirstPackSize = Stream == 0 ? Size : Streams.FirstPackSize;
				}
			}
			else if (Id == SevenZipCrc)
			{
				bool bFirst = false;
				uint32 First = 0;
				ReadDigests(Header, Count, bFirst, First);
			}
			else
			{
				return false;
			}
		}
		return Header.bOk;
	}

	/** One folder: its coders, bind pairs and packed stream indices. False when its layout is unknown. */
	bool ReadFolder(FBytes& Header, FSevenZipStreams& Streams, bool bFirst, uint64& OutStreams)
	{
		const uint64 Coders = Header.SevenZipNumber();
		uint64 InTotal = 0;
		OutStreams = 0;
		for (uint64 Coder = 0; Header.bOk && Coder < Coders; ++Coder)
		{
			const uint8 Flags = Header.Byte();
			const uint64 IdSize = Flags & 0x0F;
			const uint8* MethodId = Header.Skip(IdSize);
			const bool bComplex = (Flags & 0x10) != 0;
			const uint64 In = bComplex ? Header.SevenZipNumber() : 1;
			const uint64 Out = bComplex ? Header.SevenZipNumber() : 1;
			const uint64 PropertiesSize = (Flags & 0x20) ? Header.SevenZipNumber() : 0;
			const uint8* Properties = Header.Skip(PropertiesSize);
			if (!Header.bOk || In > SevenZipMaxStreams || Out > SevenZipMaxStreams)
			{
				return false;
			}
			InTotal += In;
			OutStreams += Out;
			Streams.Dictionary = FMath::Max(Streams.Dictionary, CoderDictionary(MethodId, IdSize, Properties, PropertiesSize));
			if (bFirst && Coder == 0)
			{
				Streams.FirstMethod = MethodId;
				Streams.FirstMethodSize = IdSize;
				Streams.FirstProperties = Properties;
				Streams.FirstPropertiesSize = PropertiesSize;
			}
			// 7-Zip's cipher methods all begin 06 F1.
			if (bFirst && IdSize == 4 && MethodId[0] == 0x06 && MethodId[1] == 0xF1)
			{
				Streams.bFirstEncrypted = true;
			}
		}
		Streams.FirstCoders = bFirst ? Coders : Streams.FirstCoders;
		if (!Header.bOk || OutStreams == 0 || InTotal < OutStreams - 1)
		{
			return false;
		}
		for (uint64 Pair = 0; Header.bOk && Pair + 1 < OutStreams; ++Pair)
		{
			Header.SevenZipNumber();
			Header.SevenZipNumber();
		}
		const uint64 Packed = InTotal - (OutStreams - 1);
		for (uint64 Stream = 0; Header.bOk && Packed > 1 && Stream < Packed; ++Stream)
		{
			Header.SevenZipNumber();
		}
		return Header.bOk;
	}

	/** The coders record, after its id; false when its layout is unknown. */
	bool ReadUnpackInfo(FBytes& Header, FSevenZipStreams& Streams)
	{
		if (Header.Byte() != SevenZipFolder)
		{
			return false;
		}
		Streams.Folders = Header.SevenZipNumber();
		// Folders kept in another stream: libarchive reads none.
		if (Header.Byte() != 0)
		{
			return false;
		}
		uint64 OutTotal = 0;
		for (uint64 Folder = 0; Header.bOk && Folder < Streams.Folders; ++Folder)
		{
			uint64 Out = 0;
			if (!ReadFolder(Header, Streams, Folder == 0, Out))
			{
				return false;
			}
			OutTotal += Out;
		}
		if (Header.Byte() != SevenZipUnpackSize)
		{
			return false;
		}
		for (uint64 Stream = 0; Header.bOk && Stream < OutTotal; ++Stream)
		{
			const uint64 Size = Header.SevenZipNumber();
			Streams.FirstUnpackSize = Stream == 0 ? Size : Streams.FirstUnpackSize;
		}
		uint8 Id = Header.Byte();
		if (Id == SevenZipCrc)
		{
			ReadDigests(Header, Streams.Folders, Streams.bFirstCrc, Streams.FirstCrc);
			Id = Header.Byte();
		}
		return Header.bOk && Id == SevenZipEnd;
	}

	/** A streams record, after its id: the pack streams, then the coders; what follows them is not needed. */
	FSevenZipStreams ReadStreams(FBytes& Header)
	{
		FSevenZipStreams Streams;
		uint8 Id = Header.Byte();
		if (Id == SevenZipPackInfo)
		{
			if (!ReadPackInfo(Header, Streams))
			{
				return Streams;
			}
			Id = Header.Byte();
		}
		Streams.bComplete = Id == SevenZipUnpackInfo && ReadUnpackInfo(Header, Streams);
		return Streams;
	}

	/** The largest dictionary of the main streams record, when it comes next (libarchive reads no other record here). */
	uint64 MainStreamsDictionary(FBytes Fields)
	{
		return Fields.Byte() == SevenZipMainStreams ? ReadStreams(Fields).Dictionary : 0;
	}

	/** The largest dictionary of the main streams of a plain header, read from just after its first byte. */
	uint64 PlainHeaderDictionary(FBytes Fields)
	{
		FBytes Main = Fields;
		if (Main.Byte() != SevenZipArchiveProperties)
		{
			return MainStreamsDictionary(Fields);
		}
		// libarchive 3.6 reads each property's type and size but not its data, where the format skips the data; the
		// coders are looked for both ways, so that neither reading hides one.
		FBytes Skipping = Main;
		for (uint8 Type = Main.Byte(); Main.bOk && Type != SevenZipEnd; Type = Main.Byte())
		{
			Main.SevenZipNumber();
		}
		for (uint8 Type = Skipping.Byte(); Skipping.bOk && Type != SevenZipEnd; Type = Skipping.Byte())
		{
			Skipping.Skip(Skipping.SevenZipNumber());
		}
		return FMath::Max(MainStreamsDictionary(Main), MainStreamsDictionary(Skipping));
	}

	/** The coders of a plain header; Header begins with its kind. */
	FVelumoSevenZipCoderCheck CheckPlainHeader(const uint8* Header, int64 Size)
	{
		FVelumoSevenZipCoderCheck Check;
		FBytes Fields{ Header, Size };
		if (Fields.Byte() != SevenZipHeader)
		{
			return Check;
		}
		const uint64 Dictionary = PlainHeaderDictionary(Fields);
		Check.Oversized = IsOversized(Dictionary) ? Describe(TEXT("a 7-Zip coder"), Dictionary) : FString();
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
	};

	/** A .lzma or .xz stream, through libarchive's own filter and nothing else, into exactly Out.Num() bytes. */
	EDecode DecodeThroughFilter(const TArray<uint8>& Stream, bool bXz, TArray<uint8>& Out)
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

	FString UnreadableHeader(const TCHAR* Why)
	{
		return FString::Printf(TEXT("the 7-Zip header %s, so the coders it holds cannot be checked"), Why);
	}

	FString OversizedHeader(uint64 Size)
	{
		return FString::Printf(TEXT("the 7-Zip header: its %llu MiB are over the %lld MiB read to check its coders"),
			Size >> 20, FVelumoDecoderMemory::MaxSevenZipHeaderBytes >> 20);
	}

	/**
	 * Decodes a compressed header as libarchive does: the first folder of its streams record, one coder, the first
	 * pack stream, which lies before the header record (at HeaderOffset from the end of the start header).
	 */
	FVelumoSevenZipCoderCheck CheckEncodedHeader(IFileHandle& File, const FSevenZipStreams& Streams, uint64 HeaderOffset)
	{
		FVelumoSevenZipCoderCheck Check;
		if (!Streams.bComplete || Streams.Folders == 0 || Streams.bFirstEncrypted)
		{
			// libarchive refuses such a header before it decodes a byte of it.
			return Check;
		}
		const bool bLzma = IsLzmaCoder(Streams.FirstMethod, Streams.FirstMethodSize, Streams.FirstPropertiesSize);
		const bool bLzma2 = IsLzma2Coder(Streams.FirstMethod, Streams.FirstMethodSize, Streams.FirstPropertiesSize);
		const bool bCopy = IsMethod(Streams.FirstMethod, Streams.FirstMethodSize, { 0x00 });
		if (Streams.FirstCoders != 1 || !(bLzma || bLzma2 || bCopy))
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
			|| !ReadAt(File, SevenZipStartSize + static_cast<int64>(Streams.PackPosition), static_cast<int64>(Streams.FirstPackSize), Packed))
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
			Decoded = DecodeThroughFilter(bLzma ? LzmaAloneStream(Streams.FirstProperties, Packed, UnpackSize)
				: XzStream(Streams.FirstProperties[0], Packed, UnpackSize), bLzma2, Header);
		}
		if (Decoded == EDecode::Unavailable)
		{
			return Check;
		}
		if (Decoded == EDecode::Failed || (Streams.bFirstCrc && FCrc::MemCrc32(Header.GetData(), Header.Num()) != Streams.FirstCrc))
		{
			Check.Unreadable = UnreadableHeader(TEXT("is damaged"));
			return Check;
		}
		return CheckPlainHeader(Header.GetData(), Header.Num());
	}

	FVelumoSevenZipCoderCheck ScanSevenZip(IFileHandle& File)
	{
		FVelumoSevenZipCoderCheck Check;
		TArray<uint8> Start;
		if (!ReadAt(File, 0, SevenZipStartSize, Start))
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
		if (NextOffset > static_cast<uint64>(Available) || NextSize > static_cast<uint64>(Available) - NextOffset || NextSize == 0)
		{
			return Check;
		}
		if (NextSize > static_cast<uint64>(FVelumoDecoderMemory::MaxSevenZipHeaderBytes))
		{
			Check.Oversized = OversizedHeader(NextSize);
			return Check;
		}
		TArray<uint8> Next;
		if (!ReadAt(File, SevenZipStartSize + static_cast<int64>(NextOffset), static_cast<int64>(NextSize), Next))
		{
			return Check;
		}
		FBytes Fields{ Next.GetData(), Next.Num() };
		if (Fields.Byte() != SevenZipEncodedHeader)
		{
			return CheckPlainHeader(Next.GetData(), Next.Num());
		}
		const FSevenZipStreams Streams = ReadStreams(Fields);
		if (IsOversized(Streams.Dictionary))
		{
			Check.Oversized = Describe(TEXT("the 7-Zip header's coder"), Streams.Dictionary);
			return Check;
		}
		return CheckEncodedHeader(File, Streams, NextOffset);
	}
}

FVelumoSevenZipCoderCheck FVelumoDecoderMemory::CheckSevenZipCoders(const FString& Path)
{
	TUniquePtr<IFileHandle> File(FPlatformFileManager::Get().GetPlatformFile().OpenRead(*Path));
	return File.IsValid() ? ScanSevenZip(*File) : FVelumoSevenZipCoderCheck();
}

FString FVelumoDecoderMemory::FindOversizedZipCoder(const FString& Path)
{
	TUniquePtr<IFileHandle> File(FPlatformFileManager::Get().GetPlatformFile().OpenRead(*Path));
	return File.IsValid() ? ScanZip(*File) : FString();
}
