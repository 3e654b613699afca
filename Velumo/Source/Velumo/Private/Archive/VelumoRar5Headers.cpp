#include "Archive/VelumoRar5Headers.h"

#include "Archive/VelumoByteReader.h"

#include "Containers/StringConv.h"
#include "HAL/PlatformFileManager.h"
#include "Templates/UniquePtr.h"

namespace
{
	const uint8 Signature[] = { 0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00 };
	constexpr int32 SignatureSize = UE_ARRAY_COUNT(Signature);

	/** RAR 5 limits a header to 2 MiB; anything larger is damage, and is never read into memory. */
	constexpr int64 MaxHeaderSize = 2 * 1024 * 1024;
	/** The header CRC32 and the longest size field a header of at most 2 MiB can have (four bytes). */
	constexpr int64 BlockPrefixSize = 4 + 4;

	enum : uint64
	{
		BlockFile = 2,
		BlockArchiveEncryption = 4,
		BlockEndOfArchive = 5,

		BlockHasExtra = 0x0001,
		BlockHasData = 0x0002,

		FileHasTime = 0x0002,
		FileHasCrc = 0x0004,

		RecordFileEncryption = 0x01,
	};

	/** Reads the fields of one header; every read is checked against the header's end. */
	struct FFieldReader : FVelumoByteReader
	{
		using FVelumoByteReader::FVelumoByteReader;

		/** RAR 5's number, at most ten bytes. */
		uint64 ReadNumber()
		{
			return SevenBitNumber(10);
		}
	};

	bool HasEncryptionRecord(const uint8* Extra, uint64 ExtraSize)
	{
		FFieldReader Records{ Extra, static_cast<int64>(ExtraSize) };
		while (Records.bOk && Records.At < Records.Size)
		{
			const uint64 RecordSize = Records.ReadNumber();
			const int64 RecordStart = Records.At;
			if (Records.ReadNumber() == RecordFileEncryption && Records.bOk)
			{
				return true;
			}
			Records.At = RecordStart;
			Records.Skip(RecordSize);
		}
		return false;
	}

	/** The file name of a file header whose extra area holds a file encryption record, or empty. */
	FString EncryptedFileName(FFieldReader& Header, uint64 ExtraSize)
	{
		const int64 ExtraStart = Header.Size - static_cast<int64>(ExtraSize);
		const uint64 FileFlags = Header.ReadNumber();
		Header.ReadNumber();	// unpacked size
		Header.ReadNumber();	// attributes
		Header.Skip(((FileFlags & FileHasTime) ? 4 : 0) + ((FileFlags & FileHasCrc) ? 4 : 0));
		Header.ReadNumber();	// compression information
		Header.ReadNumber();	// host system
		const uint64 NameSize = Header.ReadNumber();
		const uint8* Name = Header.Skip(NameSize);
		if (!Header.bOk || ExtraSize == 0 || Header.At > ExtraStart || !HasEncryptionRecord(Header.Data + ExtraStart, ExtraSize))
		{
			return FString();
		}
		const FUTF8ToTCHAR Converted(reinterpret_cast<const ANSICHAR*>(Name), static_cast<int32>(NameSize));
		return FString(Converted.Length(), Converted.Get());
	}

	bool StartsWithSignature(IFileHandle& File, int64 FileSize)
	{
		uint8 Start[SignatureSize];
		if (FileSize < SignatureSize || !File.Read(Start, SignatureSize))
		{
			return false;
		}
		for (int32 Index = 0; Index < SignatureSize; ++Index)
		{
			if (Start[Index] != Signature[Index])
			{
				return false;
			}
		}
		return true;
	}

	/** Walks one volume's blocks, seeking over their data; each step moves forward, so the walk is linear. */
	void ScanVolume(IFileHandle& File, TSet<FString>& OutNames)
	{
		const int64 FileSize = File.Size();
		if (!StartsWithSignature(File, FileSize))
		{
			return;
		}
		TArray<uint8> Header;
		for (int64 Position = SignatureSize; Position < FileSize;)
		{
			uint8 Prefix[BlockPrefixSize];
			const int64 PrefixSize = FMath::Min(BlockPrefixSize, FileSize - Position);
			if (!File.Seek(Position) || !File.Read(Prefix, PrefixSize))
			{
				return;
			}
			FFieldReader SizeField{ Prefix, PrefixSize, 4 };
			const uint64 HeaderSize = SizeField.ReadNumber();
			const int64 HeaderStart = Position + SizeField.At;
			if (!SizeField.bOk || HeaderSize == 0 || HeaderSize > static_cast<uint64>(MaxHeaderSize) || HeaderSize > static_cast<uint64>(FileSize - HeaderStart))
			{
				return;
			}
			Header.SetNumUninitialized(static_cast<int32>(HeaderSize), false);
			if (!File.Seek(HeaderStart) || !File.Read(Header.GetData(), Header.Num()))
			{
				return;
			}
			FFieldReader Fields{ Header.GetData(), Header.Num() };
			const uint64 Type = Fields.ReadNumber();
			const uint64 Flags = Fields.ReadNumber();
			const uint64 ExtraSize = (Flags & BlockHasExtra) ? Fields.ReadNumber() : 0;
			const uint64 DataSize = (Flags & BlockHasData) ? Fields.ReadNumber() : 0;
			const int64 HeaderEnd = HeaderStart + static_cast<int64>(HeaderSize);
			// Encrypted headers are recognised by libarchive itself; nothing after them can be read here.
			if (!Fields.bOk || Type == BlockArchiveEncryption || Type == BlockEndOfArchive || ExtraSize > HeaderSize
				|| DataSize > static_cast<uint64>(FileSize - HeaderEnd))
			{
				return;
			}
			if (Type == BlockFile)
			{
				FString Name = EncryptedFileName(Fields, ExtraSize);
				if (!Name.IsEmpty())
				{
					OutNames.Add(MoveTemp(Name));
				}
			}
			Position = HeaderEnd + static_cast<int64>(DataSize);
		}
	}
}

TSet<FString> FVelumoRar5Headers::FindEncryptedFiles(const TArray<FString>& Volumes)
{
	TSet<FString> Names;
	IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
	for (const FString& Volume : Volumes)
	{
		if (TUniquePtr<IFileHandle> File{ PlatformFile.OpenRead(*Volume) })
		{
			ScanVolume(*File, Names);
		}
	}
	return Names;
}
