#include "Archive/VelumoDecoderMemory.h"

#include "Archive/VelumoByteReader.h"

#include "Containers/StringConv.h"
#include "HAL/PlatformFileManager.h"
#include "Templates/UniquePtr.h"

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
	/** Coders come before the file list in a 7-Zip header; this much of it is read at most. */
	constexpr int64 SevenZipHeaderRead = 4 * 1024 * 1024;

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

		/** The XZ number: seven bits a byte, lowest first. */
		uint64 XzNumber()
		{
			uint64 Value = 0;
			for (int32 Shift = 0; bOk && Shift < 63; Shift += 7)
			{
				const uint8 Next = Byte();
				Value |= static_cast<uint64>(Next & 0x7F) << Shift;
				if ((Next & 0x80) == 0)
				{
					return Value;
				}
			}
			bOk = false;
			return 0;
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

	/** The largest dictionary among the coders of the folders of a 7-Zip streams record, or 0. */
	uint64 SevenZipStreamsDictionary(FBytes& Header)
	{
		enum : uint8 { End = 0x00, PackInfo = 0x06, UnpackInfo = 0x07, Folder = 0x0B, Size = 0x09, Crc = 0x0A };
		uint8 Id = Header.Byte();
		if (Id == PackInfo)
		{
			Header.SevenZipNumber();
			const uint64 PackStreams = Header.SevenZipNumber();
			for (Id = Header.Byte(); Header.bOk && Id != End; Id = Header.Byte())
			{
				// Sizes are numbers; digests are a defined-all byte (here always all) and four bytes each.
				for (uint64 Stream = 0; Header.bOk && Id == Size && Stream < PackStreams; ++Stream)
				{
					Header.SevenZipNumber();
				}
				if (Id == Crc)
				{
					return 0;
				}
			}
			Id = Header.Byte();
		}
		if (Id != UnpackInfo || Header.Byte() != Folder)
		{
			return 0;
		}
		const uint64 Folders = Header.SevenZipNumber();
		if (Header.Byte() != 0)
		{
			return 0;
		}
		uint64 Largest = 0;
		for (uint64 Index = 0; Header.bOk && Index < Folders; ++Index)
		{
			const uint64 Coders = Header.SevenZipNumber();
			uint64 InTotal = 0;
			uint64 OutTotal = 0;
			for (uint64 Coder = 0; Header.bOk && Coder < Coders; ++Coder)
			{
				const uint8 Flags = Header.Byte();
				const uint64 IdSize = Flags & 0x0F;
				const uint8* MethodId = Header.Skip(IdSize);
				const bool bComplex = (Flags & 0x10) != 0;
				InTotal += bComplex ? Header.SevenZipNumber() : 1;
				OutTotal += bComplex ? Header.SevenZipNumber() : 1;
				const uint64 PropertiesSize = (Flags & 0x20) ? Header.SevenZipNumber() : 0;
				const uint8* Properties = Header.Skip(PropertiesSize);
				if (!Header.bOk)
				{
					break;
				}
				if (IdSize == 3 && MethodId[0] == 0x03 && MethodId[1] == 0x01 && MethodId[2] == 0x01 && PropertiesSize == 5)
				{
					Largest = FMath::Max(Largest, ReadLittle(Properties + 1, 4));
				}
				else if (IdSize == 1 && MethodId[0] == 0x21 && PropertiesSize == 1)
				{
					Largest = FMath::Max(Largest, Lzma2Dictionary(Properties[0]));
				}
			}
			if (!Header.bOk || OutTotal == 0 || InTotal < OutTotal - 1)
			{
				break;
			}
			for (uint64 Pair = 0; Header.bOk && Pair + 1 < OutTotal; ++Pair)
			{
				Header.SevenZipNumber();
				Header.SevenZipNumber();
			}
			const uint64 Packed = InTotal - (OutTotal - 1);
			for (uint64 Stream = 0; Header.bOk && Packed > 1 && Stream < Packed; ++Stream)
			{
				Header.SevenZipNumber();
			}
		}
		return Largest;
	}

	FString ScanSevenZip(IFileHandle& File)
	{
		TArray<uint8> Start;
		if (!ReadAt(File, 0, SevenZipStartSize, Start))
		{
			return FString();
		}
		for (int32 Index = 0; Index < static_cast<int32>(UE_ARRAY_COUNT(SevenZipSignature)); ++Index)
		{
			if (Start[Index] != SevenZipSignature[Index])
			{
				return FString();
			}
		}
		const uint64 NextOffset = ReadLittle(&Start[12], 8);
		const uint64 NextSize = ReadLittle(&Start[20], 8);
		const int64 Available = File.Size() - SevenZipStartSize;
		if (NextOffset > static_cast<uint64>(Available) || NextSize > static_cast<uint64>(Available) - NextOffset || NextSize == 0)
		{
			return FString();
		}
		TArray<uint8> Next;
		if (!ReadAt(File, SevenZipStartSize + static_cast<int64>(NextOffset), FMath::Min<int64>(static_cast<int64>(NextSize), SevenZipHeaderRead), Next))
		{
			return FString();
		}
		enum : uint8 { Header = 0x01, ArchiveProperties = 0x02, AdditionalStreams = 0x03, MainStreams = 0x04, EncodedHeader = 0x17 };
		FBytes Fields{ Next.GetData(), Next.Num() };
		const uint8 Kind = Fields.Byte();
		uint64 Dictionary = 0;
		if (Kind == EncodedHeader)
		{
			Dictionary = SevenZipStreamsDictionary(Fields);
		}
		else if (Kind == Header)
		{
			uint8 Id = Fields.Byte();
			if (Id == ArchiveProperties || Id == AdditionalStreams)
			{
				// Rare records whose layout would need a fuller parser; the main streams are then not reached.
				return FString();
			}
			if (Id == MainStreams)
			{
				Dictionary = SevenZipStreamsDictionary(Fields);
			}
		}
		return IsOversized(Dictionary) ? Describe(TEXT("a 7-Zip coder"), Dictionary) : FString();
	}
}

FString FVelumoDecoderMemory::FindOversizedSevenZipCoder(const FString& Path)
{
	TUniquePtr<IFileHandle> File(FPlatformFileManager::Get().GetPlatformFile().OpenRead(*Path));
	return File.IsValid() ? ScanSevenZip(*File) : FString();
}

FString FVelumoDecoderMemory::FindOversizedZipCoder(const FString& Path)
{
	TUniquePtr<IFileHandle> File(FPlatformFileManager::Get().GetPlatformFile().OpenRead(*Path));
	return File.IsValid() ? ScanZip(*File) : FString();
}
