#include "Archive/VelumoDecoderWalks.h"

#include "Containers/StringConv.h"

#include <initializer_list>

using namespace VelumoDecoderWalks;

namespace
{
	constexpr int64 ZipLocalSize = 30;
	constexpr int64 ZipCentralSize = 46;
	constexpr int64 ZipEndSize = 22;
	/** A zip64 end record without extensible data, as every writer makes it, and the locator after it. */
	constexpr int64 Zip64EndSize = 56;
	constexpr int64 Zip64LocatorSize = 20;
	/** libarchive looks for the end record in this many bytes at the end of the file. */
	constexpr int64 ZipEndSearch = 16 * 1024;
	constexpr uint16 ZipMethodLzma = 14;
	constexpr uint16 ZipMethodXz = 95;
	constexpr uint16 ZipMethodPpmd = 98;
	/** The flag that makes libarchive ask for a password before it makes the decoder of an entry's data. */
	constexpr uint16 ZipPasswordFlag = 0x0001;
	/** The flag by which libarchive reads a header's name as UTF-8. */
	constexpr uint16 ZipUtf8Flag = 1 << 11;

	/** Steps the xz walks of a zip's entries may take beyond one a byte of the file. */
	constexpr int64 XzStepsSlack = 4096;

	const uint8 ZipLocalSignature[] = { 'P', 'K', 3, 4 };
	const uint8 ZipCentralSignature[] = { 'P', 'K', 1, 2 };
	const uint8 ZipEndSignature[] = { 'P', 'K', 5, 6 };
	const uint8 Zip64EndSignature[] = { 'P', 'K', 6, 6 };
	const uint8 Zip64LocatorSignature[] = { 'P', 'K', 6, 7 };

	bool IsSignature(const uint8* Data, const uint8* Signature)
	{
		return StartsWith(Data, 4, Signature, 4);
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

	/** One central record as the walk hands it on: its fixed bytes, its stored name and its extra field. */
	using FCentralRecordVisit = TFunctionRef<bool(const uint8* Record, const TArray<uint8>& Name, const TArray<uint8>& Extra)>;

	/**
	 * Hands Visit the central records from Start on, up to an end record or the end of the file; false when a record
	 * cannot be read whole, something else stands where a record should, or Visit answers false.
	 */
	bool WalkCentralRecords(FVolumeBytes& Bytes, int64 Start, FCentralRecordVisit Visit)
	{
		for (int64 At = Start;;)
		{
			TArray<uint8> Record;
			if (!Bytes.ReadAt(At, 4, Record) || IsSignature(Record.GetData(), ZipEndSignature) || IsSignature(Record.GetData(), Zip64EndSignature))
			{
				return true;
			}
			if (!IsSignature(Record.GetData(), ZipCentralSignature) || !Bytes.ReadAt(At, ZipCentralSize, Record))
			{
				return false;
			}
			const int64 NameSize = static_cast<int64>(ReadLittle(&Record[28], 2));
			const int64 ExtraSize = static_cast<int64>(ReadLittle(&Record[30], 2));
			const int64 CommentSize = static_cast<int64>(ReadLittle(&Record[32], 2));
			TArray<uint8> Name;
			TArray<uint8> Extra;
			if (!Bytes.ReadAt(At + ZipCentralSize, NameSize, Name) || !Bytes.ReadAt(At + ZipCentralSize + NameSize, ExtraSize, Extra)
				|| !Visit(Record.GetData(), Name, Extra))
			{
				return false;
			}
			At += ZipCentralSize + NameSize + ExtraSize + CommentSize;
		}
	}

	/**
	 * The local header offsets the central directory leads libarchive to, each once (libarchive keeps one entry per
	 * offset); empty when libarchive would reject the directory. Refusal is set for a directory the check does not
	 * follow. Names takes every record.
	 */
	TArray<int64> FindLocalHeaders(FVolumeBytes& Bytes, const FZipDirectory& Directory, FVelumoZipNames& Names, FString& OutRefusal)
	{
		TArray<int64> Locals;
		TSet<int64> Seen;
		const int64 Start = FindCentralStart(Bytes, Directory.Adjusted);
		if (Start < 0)
		{
			return Locals;
		}
		const int64 Correction = Start - Directory.Recorded;
		const bool bRead = WalkCentralRecords(Bytes, Start, [&](const uint8* Record, const TArray<uint8>& Name, const TArray<uint8>& Extra)
		{
			int64 Local = 0;
			if (!LocalOffsetOf(Record, Extra.GetData(), Extra.Num(), Correction, Local))
			{
				OutRefusal = TEXT("a central record of the zip holds two zip64 fields, so the local header it names cannot be checked");
				return false;
			}
			if (!Seen.Contains(Local))
			{
				if (Locals.Num() >= FVelumoDecoderMemory::MaxZipLocalHeaders)
				{
					OutRefusal = FString::Printf(TEXT("the zip names more than %d local headers"), FVelumoDecoderMemory::MaxZipLocalHeaders);
					return false;
				}
				Seen.Add(Local);
				Locals.Add(Local);
			}
			Names.AddCentralRecord(Record, Name, Extra, Local);
			return true;
		});
		// Past a record that cannot be read, libarchive stops before it reads any entry.
		return bRead ? Locals : TArray<int64>();
	}

	/** Where a central directory lies in a zip read as a stream, and where its end records say it begins (-1: unknown). */
	struct FStreamDirectory
	{
		int64 Start = -1;
		int64 Recorded = -1;
	};

	/**
	 * A zip64's directory in a zip read as a stream, from the locator at LocatorAt, just before the end record: the
	 * zip64 end record and the locator lie between the directory and the end record, and the zip64 end record holds
	 * the directory's size and offset. That record is taken where the locator puts it when it ends at the locator,
	 * else just before the locator, where writers put it (the whole archive moved by a stub before it). False when
	 * there is no locator or no such record: the directory is then placed by the end record alone.
	 */
	bool FindStreamZip64Directory(FVolumeBytes& Bytes, int64 LocatorAt, FStreamDirectory& OutDirectory)
	{
		TArray<uint8> Locator;
		if (LocatorAt < 0 || !Bytes.ReadAt(LocatorAt, Zip64LocatorSize, Locator) || !IsSignature(Locator.GetData(), Zip64LocatorSignature))
		{
			return false;
		}
		const int64 EndDisk = Bytes.VolumeStart(static_cast<int64>(ReadLittle(&Locator[4], 4)));
		const uint64 EndOffset = ReadLittle(&Locator[8], 8);
		const int64 Recorded = EndDisk >= 0 && EndOffset <= static_cast<uint64>(MAX_int64 - EndDisk) ? EndDisk + static_cast<int64>(EndOffset) : -1;
		for (const int64 At : { Recorded, LocatorAt - Zip64EndSize })
		{
			TArray<uint8> End;
			if (At < 0 || At > LocatorAt - Zip64EndSize || !Bytes.ReadAt(At, Zip64EndSize, End) || !IsSignature(End.GetData(), Zip64EndSignature)
				|| ReadLittle(&End[4], 8) != static_cast<uint64>(LocatorAt - At - 12))
			{
				continue;
			}
			const uint64 Size = ReadLittle(&End[40], 8);
			const int64 DirectoryDisk = Bytes.VolumeStart(static_cast<int64>(ReadLittle(&End[20], 4)));
			const uint64 Offset = ReadLittle(&End[48], 8);
			if (Size > static_cast<uint64>(At))
			{
				return false;
			}
			OutDirectory.Start = At - static_cast<int64>(Size);
			OutDirectory.Recorded = DirectoryDisk >= 0 && Offset <= static_cast<uint64>(MAX_int64 - DirectoryDisk)
				? DirectoryDisk + static_cast<int64>(Offset) : -1;
			return true;
		}
		return false;
	}

	/**
	 * For a zip libarchive reads as a stream of local headers, which name no host: the central directory just before
	 * the end record (or before a zip64's end record and locator) gives each header's maker, whichever disks the record
	 * names (a split set's), and however far its comment puts it from the end. A record names the header at its disk's
	 * start and its offset there, moved as far as the directory itself lies from where the end records put it (a
	 * program stub before the archive), and only when the header stores the record's name. Without a directory that
	 * can be read whole, Names is left empty: every name is read in the code page.
	 */
	void ReadStreamDirectory(FVolumeBytes& Bytes, FVelumoZipNames& Names)
	{
		constexpr int64 LongestComment = 65535;
		const int64 Tail = FMath::Min(ZipEndSize + LongestComment, Bytes.Size());
		const int64 TailStart = Bytes.Size() - Tail;
		TArray<uint8> Data;
		if (Tail < ZipEndSize || !Bytes.ReadAt(TailStart, Tail, Data))
		{
			return;
		}
		// The record whose comment ends the file, so that no signature inside a comment is taken for it.
		int64 End = Tail - ZipEndSize;
		while (End >= 0 && !(IsSignature(&Data[End], ZipEndSignature) && End + ZipEndSize + static_cast<int64>(ReadLittle(&Data[End + 20], 2)) == Tail))
		{
			--End;
		}
		if (End < 0)
		{
			return;
		}
		const uint8* EndRecord = &Data[End];
		FStreamDirectory Directory;
		if (!FindStreamZip64Directory(Bytes, TailStart + End - Zip64LocatorSize, Directory))
		{
			const uint32 Recorded = static_cast<uint32>(ReadLittle(EndRecord + 16, 4));
			const int64 DirectoryDisk = Bytes.VolumeStart(static_cast<int64>(ReadLittle(EndRecord + 6, 2)));
			Directory.Start = TailStart + End - static_cast<int64>(ReadLittle(EndRecord + 12, 4));
			Directory.Recorded = DirectoryDisk >= 0 && Recorded != 0xFFFFFFFFu ? DirectoryDisk + Recorded : -1;
		}
		const int64 Start = Directory.Start;
		// Where the end records do not place the directory, the headers are taken where the records put them.
		const int64 Correction = Directory.Recorded >= 0 ? Start - Directory.Recorded : 0;
		int32 Records = 0;
		FVelumoZipNames Read;
		Read.MatchNames();
		const bool bRead = Start >= 0 && WalkCentralRecords(Bytes, Start, [&](const uint8* Record, const TArray<uint8>& Name, const TArray<uint8>& Extra)
		{
			if (++Records > FVelumoDecoderMemory::MaxZipLocalHeaders)
			{
				return false;
			}
			const int64 Disk = Bytes.VolumeStart(static_cast<int64>(ReadLittle(Record + 34, 2)));
			int64 Offset = 0;
			const bool bPlaced = Disk >= 0 && LocalOffsetOf(Record, Extra.GetData(), Extra.Num(), 0, Offset);
			Read.AddCentralRecord(Record, Name, Extra, bPlaced ? Disk + Offset + Correction : -1);
			return true;
		});
		if (bRead)
		{
			Names = MoveTemp(Read);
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
	void CheckZipLocal(FVolumeBytes& Bytes, int64 Local, const FVelumoZipNames& Names, FVelumoDecoderCheck& Check, FXzSteps& Steps)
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
		Entry.NameAt = Local + ZipLocalSize;
		Entry.NameSize = static_cast<int32>(NameSize);
		Entry.ExtraSize = static_cast<int32>(ReadLittle(Header + 28, 2));
		Entry.bUtf8Flag = (ReadLittle(Header + 6, 2) & ZipUtf8Flag) != 0;
		TArray<uint8> LocalName;
		if (Names.MatchesNames())
		{
			Bytes.ReadAt(Entry.NameAt, NameSize, LocalName);
		}
		Entry.Names = Names.ReadingOf(Local, LocalName);
		TArray<FVelumoZipLocal>& AtStart = Check.ZipLocals.FindOrAdd(DataStart);
		if (FVelumoZipLocal* Known = AtStart.FindByPredicate([&Entry](const FVelumoZipLocal& Other) { return Other.Method == Entry.Method && Other.bDecoderChecked == Entry.bDecoderChecked; }))
		{
			// Two headers whose data begins at the same byte: which name libarchive read is not known here.
			if (Known->NameAt != Entry.NameAt)
			{
				Known->NameSize = INDEX_NONE;
			}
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
	void CheckZipStream(FVolumeBytes& Bytes, const FVelumoZipNames& Names, FVelumoDecoderCheck& Check, FXzSteps& Steps)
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
				if ((At + Index) % CancelStride == 0 && IsCancelled(Steps.CancelFlag))
				{
					Check.Unreadable = CancelledCheck;
					return;
				}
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
			CheckZipLocal(Bytes, Local, Names, Check, Steps);
			if (Check.IsRefused())
			{
				return;
			}
		}
	}
}

bool VelumoDecoderWalks::IsZipStreamStart(const uint8* Head, int64 Size)
{
	return Size >= 4 && Head[0] == 'P' && Head[1] == 'K'
		&& ((Head[2] == 1 && Head[3] == 2) || (Head[2] == 3 && Head[3] == 4) || (Head[2] == 5 && Head[3] == 6)
			|| (Head[2] == 6 && Head[3] == 6) || (Head[2] == 7 && Head[3] == 8) || (Head[2] == '0' && Head[3] == '0'));
}

const char* VelumoDecoderWalks::ZipMethodName(uint8 Method)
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

void VelumoDecoderWalks::CheckZip(FVolumeBytes& Bytes, const uint8* Head, int64 HeadSize, FVelumoDecoderCheck& Check,
	const int32* CancelFlag)
{
	// The xz entries of a real zip lie apart: together their walks take at most a step a byte of the file.
	FXzSteps Steps;
	Steps.Left = Bytes.Size() + XzStepsSlack;
	Steps.CancelFlag = CancelFlag;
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
			FVelumoZipNames Names;
			ReadStreamDirectory(Bytes, Names);
			Check.ZipNames = Names.Decide();
			CheckZipStream(Bytes, Names, Check, Steps);
		}
		return;
	}
	FString Refusal;
	FVelumoZipNames Names;
	const TArray<int64> Locals = FindLocalHeaders(Bytes, Directory, Names, Refusal);
	if (!Refusal.IsEmpty())
	{
		Check.Unreadable = Refusal;
		return;
	}
	Check.ZipNames = Names.Decide();
	for (const int64 Local : Locals)
	{
		CheckZipLocal(Bytes, Local, Names, Check, Steps);
		if (Check.IsRefused())
		{
			return;
		}
	}
}
