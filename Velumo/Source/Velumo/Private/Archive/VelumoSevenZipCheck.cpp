#include "Archive/VelumoDecoderWalks.h"

#include "Misc/Crc.h"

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

using namespace VelumoDecoderWalks;

namespace
{
	constexpr int64 SevenZipStartSize = 32;

	uint64 ReadBig(const uint8* Data, int32 Bytes)
	{
		uint64 Value = 0;
		for (int32 Index = 0; Index < Bytes; ++Index)
		{
			Value = (Value << 8) | Data[Index];
		}
		return Value;
	}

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

	struct FSevenZipMethod
	{
		uint32 Id;
		const TCHAR* Name;
	};

	/** The methods libarchive 3.6 decodes, by 7-Zip's names. */
	const FSevenZipMethod DecodedMethods[] =
	{
		{ 0x00, TEXT("Copy") }, { 0x21, TEXT("LZMA2") }, { 0x030101, TEXT("LZMA") }, { 0x030401, TEXT("PPMd") },
		{ 0x040108, TEXT("Deflate") }, { 0x040202, TEXT("BZip2") }, { 0x03030103, TEXT("BCJ") }, { 0x0303011B, TEXT("BCJ2") },
		{ 0x03, TEXT("Delta") }, { 0x03030205, TEXT("PPC") }, { 0x03030401, TEXT("IA64") }, { 0x03030501, TEXT("ARM") },
		{ 0x03030701, TEXT("ARMT") }, { 0x03030805, TEXT("SPARC") },
	};

	constexpr uint32 SevenZipArm64 = 0x0A;
	constexpr uint32 SevenZipRiscv = 0x0B;
	constexpr uint32 SevenZipZstd = 0x04F71101;
	constexpr uint32 SevenZipPowerPc = 0x03030205;
	constexpr uint32 SevenZipIa64 = 0x03030401;
	constexpr uint32 SevenZipArm = 0x03030501;
	constexpr uint32 SevenZipArmThumb = 0x03030701;
	constexpr uint32 SevenZipSparc = 0x03030805;

	/**
	 * The first libarchive whose own ARM, ARM64, PowerPC and SPARC filters (those it runs behind a coder other than
	 * LZMA or LZMA2) keep the bytes that wait for look-ahead at the end of a buffer. Before it they drop them, so an
	 * entry larger than one buffer ends as a damaged archive. The fix went to libarchive's master after 3.8.9; its
	 * 3.8 releases are a maintenance line whose notes do not name it, so 3.9.0 is the first release known to carry it.
	 */
	constexpr int32 FilterLookAheadKeptFrom = 3009000;

	/**
	 * The first libarchive that runs the branch filters other than x86 behind LZMA (not LZMA2) itself, and once.
	 * Before it, liblzma runs them behind a raw LZMA stream, whose end it is never told (7-Zip writes no end marker),
	 * so the bytes a filter holds for look-ahead never come out; from 3.7.0 (ARM, ARM64) and 3.8.0 (PowerPC, SPARC)
	 * libarchive also runs its own converter over liblzma's already converted output. The fix went to libarchive's
	 * master beside the one above, after 3.8.9.
	 */
	constexpr int32 LzmaFiltersRunOnceFrom = 3009000;

	/**
	 * Methods 7-Zip and its forks write that libarchive 3.6 does not decode, by the names 7-Zip shows; later versions
	 * decode some of them (DecodesLaterMethod).
	 */
	const FSevenZipMethod UndecodedMethods[] =
	{
		{ SevenZipArm64, TEXT("ARM64") }, { SevenZipRiscv, TEXT("RISCV") }, { 0x040109, TEXT("Deflate64") }, { 0x020302, TEXT("Swap2") },
		{ 0x020304, TEXT("Swap4") }, { SevenZipZstd, TEXT("ZSTD") }, { 0x04F71102, TEXT("Brotli") }, { 0x04F71104, TEXT("LZ4") },
		{ 0x04F71105, TEXT("LZ5") }, { 0x04F71106, TEXT("Lizard") },
	};

	template <int32 Count>
	const TCHAR* FindMethodName(const FSevenZipMethod (&Methods)[Count], uint32 Id)
	{
		for (const FSevenZipMethod& Method : Methods)
		{
			if (Method.Id == Id)
			{
				return Method.Name;
			}
		}
		return nullptr;
	}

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
		FSevenZipWalk(const int32* InCancelFlag, uint64 InHeaderOffset, const FVelumoLibArchiveBuild& InBuild)
			: CancelFlag(InCancelFlag)
			, HeaderOffset(InHeaderOffset)
			, Build(InBuild)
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
		/** The libarchive that will read the archive: what it decodes decides which methods are named. */
		const FVelumoLibArchiveBuild& Build;
		uint64 TableBytes = 0;
		uint64 Steps = 0;
		/** The most any one decoder asks for: an LZMA or LZMA2 dictionary, a PPMd model, the buffers of a BCJ2 coder. */
		uint64 Largest = 0;
		FString Oversized;
		FString Unreadable;
		/** The first folder whose methods libarchive does not decode, by 7-Zip's names. */
		FString UnsupportedMethod;
	};

	/**
	 * Whether Build decodes a method libarchive 3.6 lacks, in this folder. Each came with a libarchive version:
	 * ARM64 with 3.7.0, run by liblzma (from its 5.4.0) behind LZMA and LZMA2 and by libarchive itself behind the
	 * others (where it decodes whole only from FilterLookAheadKeptFrom, which UnsupportedMethodOf asks); Zstandard
	 * with 3.7.0, where libarchive was built with libzstd (its default window limit keeps a decoder within 128 MiB);
	 * RISC-V with 3.8.0, behind LZMA and LZMA2 only, run by liblzma from its 5.6.0.
	 */
	bool DecodesLaterMethod(const FSevenZipFolder& Folder, uint32 Id, const FVelumoLibArchiveBuild& Build)
	{
		bool bBehindLzma = false;
		for (int32 Index = 0; Index < Folder.NumCoders; ++Index)
		{
			bBehindLzma |= Folder.Coders[Index].Id == SevenZipLzma || Folder.Coders[Index].Id == SevenZipLzma2;
		}
		const bool bFilter = Folder.NumCoders == 2;
		switch (Id)
		{
		case SevenZipArm64:
			return bFilter && Build.Version >= 3007000 && (!bBehindLzma || Build.LzmaVersion >= 5004000);
		case SevenZipRiscv:
			return bFilter && bBehindLzma && Build.Version >= 3008000 && Build.LzmaVersion >= 5006000;
		case SevenZipZstd:
			return Build.Version >= 3007000 && Build.bZstd;
		default:
			return false;
		}
	}

	/**
	 * Whether Build loses bytes of a folder whose filter FilterId runs behind LZMA (not LZMA2) over Size bytes:
	 * before LzmaFiltersRunOnceFrom, liblzma keeps what ARM, PowerPC and SPARC hold past the last multiple of four,
	 * IA64 past the last multiple of sixteen, and ARM Thumb at the end of nearly every folder (it lets go only after a
	 * call instruction that ends it); ARM and ARM64 from 3.7.0, PowerPC and SPARC from 3.8.0, are converted twice at
	 * any size. ARM64 comes here only where Build decodes it.
	 */
	bool LosesBytesBehindLzma(uint32 FilterId, uint64 Size, const FVelumoLibArchiveBuild& Build)
	{
		if (Build.Version >= LzmaFiltersRunOnceFrom)
		{
			return false;
		}
		switch (FilterId)
		{
		case SevenZipArm:
			return Build.Version >= 3007000 || Size % 4 != 0;
		case SevenZipPowerPc:
		case SevenZipSparc:
			return Build.Version >= 3008000 || Size % 4 != 0;
		case SevenZipIa64:
			return Size % 16 != 0;
		case SevenZipArmThumb:
		case SevenZipArm64:
			return true;
		default:
			return false;
		}
	}

	/**
	 * 7-Zip's name of what Build cannot decode in a folder whose coders' unpacked sizes are UnpackSizes, empty when it
	 * decodes all of it: a method it does not have (ARM64 before 3.7.0, RISCV, Deflate64 ...), a filter other than
	 * BCJ behind a coder that is not LZMA or LZMA2 (libarchive 3.6 runs those filters in liblzma only; ARM64, which
	 * later versions run themselves there, loses bytes before FilterLookAheadKeptFrom), or a filter behind LZMA that
	 * loses bytes (LosesBytesBehindLzma). An encrypting coder is left to the encryption check.
	 */
	FString UnsupportedMethodOf(const FSevenZipFolder& Folder, const uint64* UnpackSizes, const FVelumoLibArchiveBuild& Build)
	{
		const TCHAR* Filter = nullptr;
		int32 FilterIndex = 0;
		const TCHAR* Coder = nullptr;
		for (int32 Index = 0; Index < Folder.NumCoders; ++Index)
		{
			const uint32 Id = Folder.Coders[Index].Id;
			if ((Id >> 16) == 0x06F1)
			{
				return FString();
			}
			if (const TCHAR* Later = FindMethodName(UndecodedMethods, Id))
			{
				if (!DecodesLaterMethod(Folder, Id, Build))
				{
					return Later;
				}
				// Zstandard is a coder like BZip2; ARM64 is a filter like ARM, whole behind LZMA and LZMA2 (liblzma runs
				// it there) and behind the other coders only where libarchive's own filter keeps its look-ahead.
				if (Id == SevenZipZstd)
				{
					Coder = Later;
				}
				else if (Id == SevenZipArm64 && Build.Version < FilterLookAheadKeptFrom)
				{
					Filter = Later;
					FilterIndex = Index;
				}
				continue;
			}
			const TCHAR* Decoded = FindMethodName(DecodedMethods, Id);
			if (Decoded == nullptr)
			{
				return FString::Printf(TEXT("7-Zip method %X"), Id);
			}
			const bool bLzmaFilter = Id == 0x03 || Id == SevenZipPowerPc || Id == SevenZipIa64 || Id == SevenZipArm || Id == SevenZipArmThumb || Id == SevenZipSparc;
			(bLzmaFilter ? Filter : Coder) = Decoded;
			FilterIndex = bLzmaFilter ? Index : FilterIndex;
		}
		if (Folder.NumCoders != 2 || Filter == nullptr || Coder == nullptr)
		{
			return FString();
		}
		const bool bLzma = FCString::Strcmp(Coder, TEXT("LZMA")) == 0;
		const bool bLzmaCoder = bLzma || FCString::Strcmp(Coder, TEXT("LZMA2")) == 0;
		// Each coder has one output, so the filter's is the output of the same index.
		if (!bLzmaCoder || (bLzma && LosesBytesBehindLzma(Folder.Coders[FilterIndex].Id, UnpackSizes[FilterIndex], Build)))
		{
			return FString::Printf(TEXT("%s with %s"), Filter, Coder);
		}
		return FString();
	}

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
			// libarchive fails on a stream that ends past where the header begins, the end summed in 64 bits as it
			// sums it: a sum that wraps to below the header reads on.
			End += Size;
			if (!Header.bOk || !Walk.Step() || End > Walk.HeaderOffset)
			{
				return false;
			}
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
	 * its first are walked to in the pack sizes, one forward walk for all folders. A folder's methods are named here,
	 * where its sizes are known. False where libarchive fails.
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
			if (Walk.UnsupportedMethod.IsEmpty())
			{
				Walk.UnsupportedMethod = UnsupportedMethodOf(Folder, UnpackSizes, Walk.Build);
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
				// libarchive fails on such a header before it decodes anything: it is damaged, whatever its methods.
				Walk.UnsupportedMethod.Empty();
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
		Walk.UnsupportedMethod.Empty();
		ReadPlainHeader(Fields, Walk);
		Check.Oversized = Walk.Oversized;
		Check.Unreadable = Walk.Unreadable;
		if (!Walk.IsRefused() && IsOversized(Walk.Largest))
		{
			Check.Oversized = Describe(TEXT("a 7-Zip coder"), TEXT("dictionary or model"), Walk.Largest);
		}
		// A folder that asks too much, or a header that cannot be vouched for, is refused for that first.
		if (!Check.IsRefused())
		{
			Check.UnsupportedMethod = Walk.UnsupportedMethod;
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
}

FVelumoDecoderCheck VelumoDecoderWalks::ScanSevenZip(FVolumeBytes& File, const int32* CancelFlag, const FVelumoLibArchiveBuild& Build)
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
	FSevenZipWalk Walk(CancelFlag, NextOffset, Build);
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
