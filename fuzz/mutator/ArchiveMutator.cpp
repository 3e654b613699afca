#include "ArchiveMutator.h"

#include <algorithm>
#include <bzlib.h>
#include <cstdio>
#include <cstring>
#include <lzma.h>
#include <random>
#include <string>
#include <zlib.h>

extern "C" size_t LLVMFuzzerMutate(uint8_t* Data, size_t Size, size_t MaxSize);

namespace VelumoFuzz
{
namespace
{
	using FBytes = std::vector<uint8_t>;

	/** What a field holds: it picks the values a mutation tries. */
	enum class EKind : uint8_t
	{
		Count,
		Size,
		Dictionary,
		Lzma2Dictionary,
		CoderId,
		Flags,
		Method,
		PpmdWord,
		TypeFlag,
	};

	/** How a field is written. Only 7-Zip numbers change the length of what they are in. */
	enum class EEncoding : uint8_t
	{
		SevenZip,
		Little,
		Octal,
		Byte,
	};

	struct FField
	{
		size_t At = 0;
		size_t Length = 0;
		EEncoding Encoding = EEncoding::Little;
		EKind Kind = EKind::Size;
	};

	/** Walks and encodings give up on input past this many steps: mutated counts are often huge. */
	constexpr size_t MaxSteps = 4096;
	/** Decompressed wrapped streams are mutated only up to this size. */
	constexpr size_t MaxUnwrapped = 1024 * 1024;

	const uint8_t SevenZipSignature[6] = { '7', 'z', 0xBC, 0xAF, 0x27, 0x1C };
	const uint8_t XzMagic[6] = { 0xFD, '7', 'z', 'X', 'Z', 0x00 };
	constexpr uint32_t CoderCopy = 0x00;
	constexpr uint32_t CoderLzma = 0x030101;
	constexpr uint32_t CoderLzma2 = 0x21;
	constexpr uint32_t CoderPpmd = 0x030401;

	struct FRandom
	{
		explicit FRandom(unsigned int Seed)
			: Engine(Seed)
		{
		}

		/** 0 to Bound - 1. */
		size_t Below(size_t Bound)
		{
			return Bound <= 1 ? 0 : static_cast<size_t>(Engine() % Bound);
		}

		bool OneIn(size_t Bound) { return Below(Bound) == 0; }

		uint64_t Bits(int Count)
		{
			const uint64_t Value = (static_cast<uint64_t>(Engine()) << 32) ^ Engine();
			return Count >= 64 ? Value : Value & ((1ull << Count) - 1);
		}

		std::mt19937 Engine;
	};

	uint64_t ReadLittle(const uint8_t* Data, size_t Bytes)
	{
		uint64_t Value = 0;
		for (size_t Index = Bytes; Index > 0; --Index)
		{
			Value = (Value << 8) | Data[Index - 1];
		}
		return Value;
	}

	void WriteLittle(uint8_t* Data, uint64_t Value, size_t Bytes)
	{
		for (size_t Index = 0; Index < Bytes; ++Index)
		{
			Data[Index] = static_cast<uint8_t>(Value >> (8 * Index));
		}
	}

	bool StartsWith(const FBytes& Bytes, size_t At, const uint8_t* Prefix, size_t Length)
	{
		return At <= Bytes.size() && Bytes.size() - At >= Length && std::memcmp(Bytes.data() + At, Prefix, Length) == 0;
	}

	uint32_t Crc32(const uint8_t* Data, size_t Size)
	{
		return static_cast<uint32_t>(crc32(0, Data, static_cast<uInt>(Size)));
	}

	// ---------------------------------------------------------------------------------------------------------------
	// Values

	uint64_t Near(uint64_t Value, FRandom& Random)
	{
		switch (Random.Below(6))
		{
		case 0: return Value + 1;
		case 1: return Value - 1;
		case 2: return Value * 2;
		case 3: return Value << (1 + Random.Below(24));
		case 4: return Value / 2;
		default: return Value + Random.Below(16);
		}
	}

	/**
	 * Counts on both sides of what the check charges for libarchive's tables (a file takes 96 bytes of the 256 MiB,
	 * a sub-stream 16, a pack stream 24, a folder 512) and of libarchive's own limit of 100,000,000, and small ones.
	 */
	uint64_t CountValue(uint64_t Old, FRandom& Random)
	{
		static const uint64_t Small[] = { 0, 1, 2, 3, 4, 5, 7, 8, 16, 21, 32, 255, 256, 4096, 65535, 65536 };
		static const uint64_t Large[] = {
			524288, 524289, 2796202, 2796203, 11184810, 11184811, 16777216, 16777217, 20000000, 33554432, 40000000,
			50000000, 67108864, 99999999, 100000000, 100000001, 0xFFFFFFFFull, 0x100000000ull, 1ull << 62, ~0ull,
		};
		switch (Random.Below(6))
		{
		case 0: return Near(Old, Random);
		case 1: return Random.Bits(1 + static_cast<int>(Random.Below(40)));
		case 2: return Small[Random.Below(sizeof(Small) / sizeof(Small[0]))];
		default: return Large[Random.Below(sizeof(Large) / sizeof(Large[0]))];
		}
	}

	/**
	 * Sizes and dictionaries around the 256 MiB a decoder may have, and around what 32 and 64 bits hold. Large sizes
	 * within the bound are left out: a decoder clears what it is given, which takes far longer than the rest of an
	 * input, and shows nothing the bound itself does not.
	 */
	uint64_t SizeValue(uint64_t Old, FRandom& Random)
	{
		static const uint64_t Values[] = {
			0, 1, 2, 4, 5, 512, 4096, 65536, 1u << 20, 1u << 24, 256u << 20, (256u << 20) + 1, 257u << 20, 384u << 20,
			512u << 20, 1u << 30, 3u << 30, 0x9E000000u,
			0xF0000000u, 0xFFFFFFFFull, 0x100000000ull, 1ull << 40, (1ull << 63) - 1, 1ull << 63, ~0ull,
		};
		if (Random.OneIn(3))
		{
			return Near(Old, Random);
		}
		if (Random.OneIn(4))
		{
			return Random.Bits(1 + static_cast<int>(Random.Below(64)));
		}
		return Values[Random.Below(sizeof(Values) / sizeof(Values[0]))];
	}

	uint64_t ValueFor(EKind Kind, uint64_t Old, FRandom& Random)
	{
		static const uint8_t Methods[] = { 0, 1, 6, 8, 9, 12, 14, 19, 93, 95, 96, 97, 98, 99 };
		static const char TypeFlags[] = "0123456789LKxgSVMNAXDIE\0";
		switch (Kind)
		{
		case EKind::Count:
			return CountValue(Old, Random);
		case EKind::Dictionary:
		case EKind::Size:
			return SizeValue(Old, Random);
		case EKind::Lzma2Dictionary:
			return Random.OneIn(4) ? Random.Below(256) : 30 + Random.Below(12);
		case EKind::Method:
			return Random.OneIn(4) ? Random.Below(65536) : Methods[Random.Below(sizeof(Methods))];
		case EKind::PpmdWord:
			// Order less one in 4 bits, model size in MiB less one in 8, restoration method in 4.
			return (Random.Below(16)) | (Random.Below(256) << 4) | (Random.Below(16) << 12);
		case EKind::TypeFlag:
			return static_cast<uint8_t>(TypeFlags[Random.Below(sizeof(TypeFlags) - 1)]);
		case EKind::Flags:
		case EKind::CoderId:
		default:
			return Random.OneIn(2) ? Old ^ (1ull << Random.Below(16)) : Random.Below(256);
		}
	}

	// ---------------------------------------------------------------------------------------------------------------
	// Encodings

	/** Value as a 7-Zip number: the leading one bits of the first byte say how many bytes follow, lowest first. */
	FBytes SevenZipNumber(uint64_t Value, size_t MinLength = 1)
	{
		FBytes Out;
		for (size_t Extra = std::min<size_t>(MinLength > 0 ? MinLength - 1 : 0, 8); Extra <= 8; ++Extra)
		{
			if (Extra < 8 && Value >= (1ull << (8 * Extra + 7 - Extra)))
			{
				continue;
			}
			Out.push_back(Extra == 8 ? 0xFF : static_cast<uint8_t>(((0xFF00 >> Extra) & 0xFF) | (Value >> (8 * Extra))));
			for (size_t Index = 0; Index < Extra; ++Index)
			{
				Out.push_back(static_cast<uint8_t>(Value >> (8 * Index)));
			}
			return Out;
		}
		return Out;
	}

	/** The length of the 7-Zip number at Data[At], as libarchive reads it; 0 when cut short. */
	size_t SevenZipNumberLength(const FBytes& Data, size_t At)
	{
		if (At >= Data.size())
		{
			return 0;
		}
		size_t Length = 1;
		for (uint8_t Mask = 0x80; Mask != 0 && (Data[At] & Mask) != 0; Mask >>= 1)
		{
			++Length;
		}
		return At + Length <= Data.size() ? Length : 0;
	}

	uint64_t ReadSevenZipNumber(const FBytes& Data, size_t At, size_t Length)
	{
		const uint8_t First = Data[At];
		const size_t Extra = Length - 1;
		uint64_t Value = ReadLittle(Data.data() + At + 1, Extra);
		if (Extra < 8)
		{
			Value |= static_cast<uint64_t>(First & (0xFF >> (Extra + 1))) << (8 * Extra);
		}
		return Value;
	}

	FBytes OctalField(uint64_t Value, size_t Length, FRandom& Random)
	{
		FBytes Out(Length, 0);
		char Text[32];
		std::snprintf(Text, sizeof(Text), "%0*llo", static_cast<int>(Length - 1), static_cast<unsigned long long>(Value));
		if (std::strlen(Text) <= Length - 1 && !Random.OneIn(8))
		{
			std::memcpy(Out.data(), Text, Length - 1);
			Out[Length - 1] = Random.OneIn(2) ? 0 : ' ';
			return Out;
		}
		// Base-256: the high bit of the first byte set, the value big-endian after it.
		Out[0] = 0x80;
		for (size_t Index = 0; Index < 8 && Index < Length - 1; ++Index)
		{
			Out[Length - 1 - Index] = static_cast<uint8_t>(Value >> (8 * Index));
		}
		return Out;
	}

	uint64_t ReadOctal(const uint8_t* Field, size_t Length)
	{
		uint64_t Value = 0;
		size_t Index = 0;
		while (Index < Length && (Field[Index] == ' ' || Field[Index] == '\t'))
		{
			++Index;
		}
		for (; Index < Length && Field[Index] >= '0' && Field[Index] <= '7'; ++Index)
		{
			Value = Value * 8 + (Field[Index] - '0');
		}
		if ((Field[0] & 0x80) != 0)
		{
			Value = 0;
			for (size_t Byte = 1; Byte < Length; ++Byte)
			{
				Value = (Value << 8) | Field[Byte];
			}
		}
		return Value;
	}

	/**
	 * A 7-Zip coder's flags and id: another coder libarchive knows (or the same one written with a leading zero),
	 * now and then with the flags for more streams or for properties turned over.
	 */
	long ApplyCoderId(FBytes& Bytes, const FField& Field, FRandom& Random)
	{
		static const std::vector<FBytes> Ids = {
			{ 0x00 }, { 0x21 }, { 0x03 }, { 0x04 }, { 0x03, 0x01, 0x01 }, { 0x03, 0x04, 0x01 }, { 0x03, 0x03, 0x01, 0x03 },
			{ 0x03, 0x03, 0x01, 0x1B }, { 0x03, 0x03, 0x02, 0x05 }, { 0x03, 0x03, 0x04, 0x01 }, { 0x03, 0x03, 0x05, 0x01 },
			{ 0x03, 0x03, 0x07, 0x01 }, { 0x03, 0x03, 0x08, 0x05 }, { 0x04, 0x01, 0x08 }, { 0x04, 0x01, 0x09 },
			{ 0x04, 0x02, 0x02 }, { 0x06, 0xF1, 0x07, 0x01 }, { 0x0A }, { 0x0B }, { 0x00, 0x03, 0x01, 0x01 }, { 0x00, 0x21 },
		};
		const FBytes& Id = Ids[Random.Below(Ids.size())];
		uint8_t Flags = static_cast<uint8_t>((Bytes[Field.At] & 0xF0) | Id.size());
		if (Random.OneIn(8))
		{
			Flags ^= static_cast<uint8_t>(0x10 << Random.Below(3));
		}
		FBytes New = { Flags };
		New.insert(New.end(), Id.begin(), Id.end());
		Bytes.erase(Bytes.begin() + static_cast<long>(Field.At), Bytes.begin() + static_cast<long>(Field.At + Field.Length));
		Bytes.insert(Bytes.begin() + static_cast<long>(Field.At), New.begin(), New.end());
		return static_cast<long>(New.size()) - static_cast<long>(Field.Length);
	}

	/** Sets one field to a new value; the bytes grow or shrink when a 7-Zip number changes its length. */
	long ApplyField(FBytes& Bytes, const FField& Field, FRandom& Random)
	{
		if (Field.At + Field.Length > Bytes.size())
		{
			return 0;
		}
		uint8_t* At = Bytes.data() + Field.At;
		if (Field.Kind == EKind::CoderId)
		{
			return ApplyCoderId(Bytes, Field, Random);
		}
		switch (Field.Encoding)
		{
		case EEncoding::SevenZip:
		{
			const uint64_t Old = ReadSevenZipNumber(Bytes, Field.At, Field.Length);
			// Now and then written longer than it needs: libarchive reads that too.
			const FBytes New = SevenZipNumber(ValueFor(Field.Kind, Old, Random), Random.OneIn(8) ? 1 + Random.Below(9) : 1);
			Bytes.erase(Bytes.begin() + static_cast<long>(Field.At), Bytes.begin() + static_cast<long>(Field.At + Field.Length));
			Bytes.insert(Bytes.begin() + static_cast<long>(Field.At), New.begin(), New.end());
			return static_cast<long>(New.size()) - static_cast<long>(Field.Length);
		}
		case EEncoding::Octal:
		{
			const FBytes New = OctalField(ValueFor(Field.Kind, ReadOctal(At, Field.Length), Random), Field.Length, Random);
			std::memcpy(At, New.data(), Field.Length);
			return 0;
		}
		case EEncoding::Byte:
			*At = static_cast<uint8_t>(ValueFor(Field.Kind, *At, Random));
			return 0;
		case EEncoding::Little:
		default:
			WriteLittle(At, ValueFor(Field.Kind, ReadLittle(At, Field.Length), Random), Field.Length);
			return 0;
		}
	}

	/** A field, more often a count or a dictionary, which is what libarchive allocates by. */
	const FField& PickField(const std::vector<FField>& Fields, FRandom& Random)
	{
		for (int Try = 0; Try < 3; ++Try)
		{
			const FField& Field = Fields[Random.Below(Fields.size())];
			if (Field.Kind == EKind::Count || Field.Kind == EKind::Dictionary || Field.Kind == EKind::Lzma2Dictionary)
			{
				return Field;
			}
		}
		return Fields[Random.Below(Fields.size())];
	}

	// ---------------------------------------------------------------------------------------------------------------
	// 7-Zip

	/** The coder of an encoded header, found by the walk: what unpacking the header needs. */
	struct FHeaderCoder
	{
		uint64_t PackPosition = 0;
		uint64_t PackSize = 0;
		uint64_t UnpackSize = 0;
		uint32_t Id = ~0u;
		FBytes Properties;
		int Folders = 0;
	};

	/**
	 * Reads a 7-Zip header the way libarchive does, as far as it can follow it, and lists its fields: the numbers
	 * with what they count or size, coder ids and the dictionaries in coder properties.
	 */
	class FSevenZipFields
	{
	public:
		FSevenZipFields(const FBytes& InHeader, std::vector<FField>& InFields)
			: Header(InHeader)
			, Fields(InFields)
		{
		}

		void Walk()
		{
			const uint8_t Kind = Byte();
			if (Kind == 0x17)
			{
				Streams();
				return;
			}
			if (Kind != 0x01)
			{
				return;
			}
			uint8_t Id = Byte();
			if (Id == 0x02)
			{
				while (bOk && Steps() && (Id = Byte()) != 0)
				{
					Skip(Number(EKind::Size));
				}
				Id = Byte();
			}
			if (Id == 0x04)
			{
				Streams();
				Id = Byte();
			}
			if (Id == 0x05)
			{
				FilesInfo();
			}
		}

		FHeaderCoder Coder;

	private:
		bool Steps() { return ++StepCount < MaxSteps; }

		uint8_t Byte()
		{
			if (!bOk || At >= Header.size())
			{
				bOk = false;
				return 0;
			}
			return Header[At++];
		}

		void Skip(uint64_t Count)
		{
			if (!bOk || Count > Header.size() - At)
			{
				bOk = false;
				return;
			}
			At += static_cast<size_t>(Count);
		}

		uint64_t Number(EKind Kind)
		{
			const size_t Length = bOk ? SevenZipNumberLength(Header, At) : 0;
			if (Length == 0)
			{
				bOk = false;
				return 0;
			}
			Fields.push_back({ At, Length, EEncoding::SevenZip, Kind });
			const uint64_t Value = ReadSevenZipNumber(Header, At, Length);
			At += Length;
			return Value;
		}

		/** A loop bound: a count past what the header could hold is followed only as far as it has bytes. */
		uint64_t Bounded(uint64_t Count) const { return std::min<uint64_t>(Count, std::min<size_t>(Header.size() - At, MaxSteps)); }

		void Digests(uint64_t Count)
		{
			Fields.push_back({ At, 1, EEncoding::Byte, EKind::Flags });
			const bool bAll = Byte() != 0;
			uint64_t Defined = Count;
			if (!bAll)
			{
				Defined = 0;
				const uint64_t Bytes = (Bounded(Count) + 7) / 8;
				for (uint64_t Index = 0; bOk && Index < Bytes; ++Index)
				{
					Defined += static_cast<uint64_t>(__builtin_popcount(Byte()));
				}
			}
			Skip(4 * Bounded(Defined));
		}

		void PackInfo()
		{
			Coder.PackPosition = Number(EKind::Size);
			const uint64_t Packs = Number(EKind::Count);
			for (uint8_t Id = Byte(); bOk && Id != 0 && Steps(); Id = Byte())
			{
				if (Id == 0x09)
				{
					for (uint64_t Index = 0; bOk && Index < Bounded(Packs); ++Index)
					{
						const uint64_t Size = Number(EKind::Size);
						Coder.PackSize = Index == 0 ? Size : Coder.PackSize;
					}
				}
				else if (Id == 0x0A)
				{
					Digests(Packs);
				}
				else
				{
					bOk = false;
				}
			}
		}

		/** One folder; its outputs, or 0 where the walk loses it. */
		uint64_t Folder(bool bFirst)
		{
			const uint64_t Coders = Number(EKind::Count);
			if (Coders > 32)
			{
				bOk = false;
				return 0;
			}
			uint64_t Inputs = 0;
			uint64_t Outputs = 0;
			for (uint64_t Index = 0; bOk && Index < Coders; ++Index)
			{
				const size_t FlagsAt = At;
				const uint8_t Flags = Byte();
				const size_t IdSize = Flags & 0x0F;
				Fields.push_back({ FlagsAt, 1 + IdSize, EEncoding::Little, EKind::CoderId });
				if (!bOk || IdSize > Header.size() - At || (Flags & 0x80) != 0)
				{
					bOk = false;
					return 0;
				}
				uint32_t Id = 0;
				for (size_t Byte = 0; Byte < IdSize; ++Byte)
				{
					Id = (Id << 8) | Header[At + Byte];
				}
				At += IdSize;
				uint64_t CoderInputs = 1;
				uint64_t CoderOutputs = 1;
				if ((Flags & 0x10) != 0)
				{
					CoderInputs = Number(EKind::Count);
					CoderOutputs = Number(EKind::Count);
				}
				if ((Flags & 0x20) != 0)
				{
					const uint64_t PropertiesSize = Number(EKind::Count);
					const size_t Properties = At;
					Skip(PropertiesSize);
					if (!bOk)
					{
						return 0;
					}
					if ((Id == CoderLzma || Id == CoderPpmd) && PropertiesSize >= 5)
					{
						Fields.push_back({ Properties, 1, EEncoding::Byte, EKind::Flags });
						Fields.push_back({ Properties + 1, 4, EEncoding::Little, EKind::Dictionary });
					}
					else if (Id == CoderLzma2 && PropertiesSize >= 1)
					{
						Fields.push_back({ Properties, 1, EEncoding::Byte, EKind::Lzma2Dictionary });
					}
					if (bFirst && Index == 0)
					{
						Coder.Properties.assign(Header.begin() + static_cast<long>(Properties), Header.begin() + static_cast<long>(At));
					}
				}
				if (bFirst && Index == 0)
				{
					Coder.Id = Id;
				}
				Inputs += CoderInputs;
				Outputs += CoderOutputs;
				if (Inputs > 64 || Outputs > 64)
				{
					bOk = false;
					return 0;
				}
			}
			for (uint64_t Pair = 0; bOk && Outputs > 0 && Pair < Outputs - 1; ++Pair)
			{
				Number(EKind::Count);
				Number(EKind::Count);
			}
			const uint64_t Packed = Inputs - (Outputs > 0 ? Outputs - 1 : 0);
			for (uint64_t Stream = 0; bOk && Packed > 1 && Stream < Packed; ++Stream)
			{
				Number(EKind::Count);
			}
			return bOk ? Outputs : 0;
		}

		void UnpackInfo()
		{
			if (Byte() != 0x0B)
			{
				bOk = false;
				return;
			}
			Folders = Number(EKind::Count);
			Fields.push_back({ At, 1, EEncoding::Byte, EKind::Flags });
			if (Byte() != 0)
			{
				bOk = false;
				return;
			}
			std::vector<uint64_t> Outputs;
			for (uint64_t Index = 0; bOk && Index < Bounded(Folders); ++Index)
			{
				Outputs.push_back(Folder(Index == 0));
			}
			Coder.Folders = static_cast<int>(Outputs.size());
			if (Byte() != 0x0C)
			{
				bOk = false;
				return;
			}
			for (size_t Index = 0; bOk && Index < Outputs.size(); ++Index)
			{
				for (uint64_t Output = 0; bOk && Output < Outputs[Index]; ++Output)
				{
					const uint64_t Size = Number(EKind::Size);
					Coder.UnpackSize = Index == 0 && Output == 0 ? Size : Coder.UnpackSize;
				}
			}
			for (uint8_t Id = Byte(); bOk && Id != 0 && Steps(); Id = Byte())
			{
				if (Id == 0x0A)
				{
					Digests(Folders);
				}
				else
				{
					bOk = false;
				}
			}
		}

		void SubStreams()
		{
			std::vector<uint64_t> Counts(static_cast<size_t>(Bounded(Folders)), 1);
			uint8_t Id = Byte();
			if (Id == 0x0D)
			{
				for (uint64_t& Count : Counts)
				{
					Count = Number(EKind::Count);
				}
				Id = Byte();
			}
			if (Id == 0x09)
			{
				for (const uint64_t Count : Counts)
				{
					for (uint64_t Stream = 1; bOk && Stream < std::min<uint64_t>(Count, MaxSteps); ++Stream)
					{
						Number(EKind::Size);
					}
				}
				Id = Byte();
			}
			uint64_t Total = 0;
			for (const uint64_t Count : Counts)
			{
				Total += std::min<uint64_t>(Count, MaxSteps);
			}
			if (Id == 0x0A)
			{
				Digests(Total);
				Id = Byte();
			}
		}

		void Streams()
		{
			uint8_t Id = Byte();
			if (Id == 0x06)
			{
				PackInfo();
				Id = Byte();
			}
			if (Id == 0x07)
			{
				UnpackInfo();
				Id = Byte();
			}
			if (Id == 0x08)
			{
				SubStreams();
			}
		}

		void FilesInfo()
		{
			Number(EKind::Count);
			for (uint8_t Type = Byte(); bOk && Type != 0 && Steps(); Type = Byte())
			{
				Skip(Number(EKind::Size));
			}
		}

		const FBytes& Header;
		std::vector<FField>& Fields;
		size_t At = 0;
		bool bOk = true;
		size_t StepCount = 0;
		uint64_t Folders = 0;
	};

	struct FSevenZipLayout
	{
		size_t HeaderAt = 0;
		size_t HeaderSize = 0;
	};

	/** Where the next header lies, when it lies inside the input. */
	bool FindSevenZipHeader(const FBytes& Bytes, FSevenZipLayout& Layout)
	{
		if (!StartsWith(Bytes, 0, SevenZipSignature, 6) || Bytes.size() < 32)
		{
			return false;
		}
		const uint64_t Offset = ReadLittle(Bytes.data() + 12, 8);
		const uint64_t Size = ReadLittle(Bytes.data() + 20, 8);
		if (Offset > Bytes.size() - 32 || Size > Bytes.size() - 32 - Offset)
		{
			return false;
		}
		Layout.HeaderAt = 32 + static_cast<size_t>(Offset);
		Layout.HeaderSize = static_cast<size_t>(Size);
		return true;
	}

	void FixSevenZip(FBytes& Bytes)
	{
		if (!StartsWith(Bytes, 0, SevenZipSignature, 6) || Bytes.size() < 32)
		{
			return;
		}
		FSevenZipLayout Layout;
		if (FindSevenZipHeader(Bytes, Layout))
		{
			WriteLittle(Bytes.data() + 28, Crc32(Bytes.data() + Layout.HeaderAt, Layout.HeaderSize), 4);
		}
		WriteLittle(Bytes.data() + 8, Crc32(Bytes.data() + 12, 20), 4);
	}

	/** Replaces the next header with Header, where the old one was, and puts the start header right. */
	void ReplaceSevenZipHeader(FBytes& Bytes, const FSevenZipLayout& Layout, const FBytes& Header)
	{
		FBytes Out(Bytes.begin(), Bytes.begin() + static_cast<long>(Layout.HeaderAt));
		Out.insert(Out.end(), Header.begin(), Header.end());
		Out.insert(Out.end(), Bytes.begin() + static_cast<long>(Layout.HeaderAt + Layout.HeaderSize), Bytes.end());
		WriteLittle(Out.data() + 20, Header.size(), 8);
		Bytes.swap(Out);
		FixSevenZip(Bytes);
	}

	/** An encoded header unpacked with liblzma, so that the fields of the header it holds can be mutated. */
	bool UnpackSevenZipHeader(const FBytes& Bytes, const FHeaderCoder& Coder, FBytes& Plain)
	{
		if (Coder.PackPosition > Bytes.size() - 32 || Coder.PackSize > Bytes.size() - 32 - Coder.PackPosition
			|| Coder.UnpackSize == 0 || Coder.UnpackSize > MaxUnwrapped)
		{
			return false;
		}
		const uint8_t* Packed = Bytes.data() + 32 + Coder.PackPosition;
		if (Coder.Id == CoderCopy)
		{
			Plain.assign(Packed, Packed + std::min<uint64_t>(Coder.PackSize, Coder.UnpackSize));
			return true;
		}
		lzma_filter Filters[2] = { { LZMA_VLI_UNKNOWN, nullptr }, { LZMA_VLI_UNKNOWN, nullptr } };
		Filters[0].id = Coder.Id == CoderLzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2;
		if ((Coder.Id != CoderLzma && Coder.Id != CoderLzma2) || Coder.Properties.empty()
			|| lzma_properties_decode(&Filters[0], nullptr, Coder.Properties.data(), Coder.Properties.size()) != LZMA_OK)
		{
			return false;
		}
		// The dictionary never needs to be larger than what it decodes to.
		lzma_options_lzma* Options = static_cast<lzma_options_lzma*>(Filters[0].options);
		Options->dict_size = std::max<uint32_t>(4096, std::min<uint64_t>(Options->dict_size, Coder.UnpackSize));
		lzma_stream Stream = LZMA_STREAM_INIT;
		const bool bInit = lzma_raw_decoder(&Stream, Filters) == LZMA_OK;
		free(Filters[0].options);
		if (!bInit)
		{
			return false;
		}
		Plain.assign(static_cast<size_t>(Coder.UnpackSize), 0);
		Stream.next_in = Packed;
		Stream.avail_in = static_cast<size_t>(Coder.PackSize);
		Stream.next_out = Plain.data();
		Stream.avail_out = Plain.size();
		const lzma_ret Result = lzma_code(&Stream, LZMA_FINISH);
		const size_t Produced = Plain.size() - Stream.avail_out;
		lzma_end(&Stream);
		Plain.resize(Produced);
		return (Result == LZMA_OK || Result == LZMA_STREAM_END) && Produced > 0;
	}

	/** A plain header packed with LZMA behind an encoded header, as 7-Zip writes it. */
	bool PackSevenZipHeader(FBytes& Bytes, const FSevenZipLayout& Layout)
	{
		const FBytes Plain(Bytes.begin() + static_cast<long>(Layout.HeaderAt), Bytes.begin() + static_cast<long>(Layout.HeaderAt + Layout.HeaderSize));
		lzma_options_lzma Options;
		lzma_lzma_preset(&Options, 0);
		Options.dict_size = 1u << 16;
		lzma_filter Filters[2] = { { LZMA_FILTER_LZMA1, &Options }, { LZMA_VLI_UNKNOWN, nullptr } };
		FBytes Packed(Plain.size() + Plain.size() / 2 + 256);
		size_t PackedSize = 0;
		if (lzma_raw_buffer_encode(Filters, nullptr, Plain.data(), Plain.size(), Packed.data(), &PackedSize, Packed.size()) != LZMA_OK)
		{
			return false;
		}
		Packed.resize(PackedSize);
		uint8_t Properties[5];
		Properties[0] = static_cast<uint8_t>((Options.pb * 5 + Options.lp) * 9 + Options.lc);
		WriteLittle(Properties + 1, Options.dict_size, 4);
		const uint64_t PackPosition = Layout.HeaderAt - 32;
		FBytes Encoded = { 0x17, 0x06 };
		const auto Append = [&Encoded](const FBytes& Part) { Encoded.insert(Encoded.end(), Part.begin(), Part.end()); };
		Append(SevenZipNumber(PackPosition));
		Append(SevenZipNumber(1));
		Encoded.push_back(0x09);
		Append(SevenZipNumber(Packed.size()));
		Append({ 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x23, 0x03, 0x01, 0x01, 0x05 });
		Encoded.insert(Encoded.end(), Properties, Properties + 5);
		Encoded.push_back(0x0C);
		Append(SevenZipNumber(Plain.size()));
		Append({ 0x0A, 0x01 });
		uint8_t Crc[4];
		WriteLittle(Crc, Crc32(Plain.data(), Plain.size()), 4);
		Encoded.insert(Encoded.end(), Crc, Crc + 4);
		Append({ 0x00, 0x00 });
		FBytes Out(Bytes.begin(), Bytes.begin() + static_cast<long>(Layout.HeaderAt));
		Out.insert(Out.end(), Packed.begin(), Packed.end());
		Out.insert(Out.end(), Encoded.begin(), Encoded.end());
		WriteLittle(Out.data() + 12, PackPosition + Packed.size(), 8);
		WriteLittle(Out.data() + 20, Encoded.size(), 8);
		Bytes.swap(Out);
		FixSevenZip(Bytes);
		return true;
	}

	bool MutateSevenZip(FBytes& Bytes, FRandom& Random)
	{
		FSevenZipLayout Layout;
		if (!FindSevenZipHeader(Bytes, Layout))
		{
			// A start header that points nowhere: pointed at the input's tail, where a header may lie.
			if (Bytes.size() < 33)
			{
				return false;
			}
			const size_t Start = 32 + Random.Below(Bytes.size() - 32);
			WriteLittle(Bytes.data() + 12, Start - 32, 8);
			WriteLittle(Bytes.data() + 20, Bytes.size() - Start, 8);
			FixSevenZip(Bytes);
			return true;
		}
		FBytes Header(Bytes.begin() + static_cast<long>(Layout.HeaderAt), Bytes.begin() + static_cast<long>(Layout.HeaderAt + Layout.HeaderSize));
		std::vector<FField> Fields;
		FSevenZipFields Walk(Header, Fields);
		Walk.Walk();
		if (!Header.empty() && Header[0] == 0x17 && Random.OneIn(3))
		{
			FBytes Plain;
			if (UnpackSevenZipHeader(Bytes, Walk.Coder, Plain))
			{
				ReplaceSevenZipHeader(Bytes, Layout, Plain);
				return true;
			}
		}
		if (!Header.empty() && Header[0] == 0x01 && Random.OneIn(16))
		{
			return PackSevenZipHeader(Bytes, Layout);
		}
		if (Fields.empty())
		{
			return false;
		}
		ApplyField(Header, PickField(Fields, Random), Random);
		ReplaceSevenZipHeader(Bytes, Layout, Header);
		return true;
	}

	// ---------------------------------------------------------------------------------------------------------------
	// xz

	struct FXzFilter
	{
		uint64_t Id = 0;
		FBytes Properties;
	};

	/** An xz block header, parsed. */
	struct FXzBlock
	{
		size_t At = 0;
		size_t Size = 0;
		uint8_t Flags = 0;
		uint64_t Packed = 0;
		uint64_t Unpacked = 0;
		std::vector<FXzFilter> Filters;
	};

	bool ReadXzNumber(const FBytes& Bytes, size_t& At, size_t End, uint64_t& Value)
	{
		Value = 0;
		for (int Index = 0; Index < 9 && At < End; ++Index)
		{
			const uint8_t Byte = Bytes[At++];
			Value |= static_cast<uint64_t>(Byte & 0x7F) << (7 * Index);
			if ((Byte & 0x80) == 0)
			{
				return true;
			}
		}
		return false;
	}

	void AppendXzNumber(FBytes& Out, uint64_t Value)
	{
		while (Value >= 0x80)
		{
			Out.push_back(static_cast<uint8_t>(Value | 0x80));
			Value >>= 7;
		}
		Out.push_back(static_cast<uint8_t>(Value));
	}

	bool ReadXzBlock(const FBytes& Bytes, size_t At, FXzBlock& Block)
	{
		if (At >= Bytes.size() || Bytes[At] == 0)
		{
			return false;
		}
		Block.At = At;
		Block.Size = (static_cast<size_t>(Bytes[At]) + 1) * 4;
		if (Block.Size > Bytes.size() - At)
		{
			return false;
		}
		const size_t End = At + Block.Size - 4;
		size_t Cursor = At + 1;
		Block.Flags = Bytes[Cursor++];
		if (((Block.Flags & 0x40) != 0 && !ReadXzNumber(Bytes, Cursor, End, Block.Packed))
			|| ((Block.Flags & 0x80) != 0 && !ReadXzNumber(Bytes, Cursor, End, Block.Unpacked)))
		{
			return false;
		}
		for (int Index = 0; Index <= (Block.Flags & 3); ++Index)
		{
			FXzFilter Filter;
			uint64_t PropertiesSize = 0;
			if (!ReadXzNumber(Bytes, Cursor, End, Filter.Id) || !ReadXzNumber(Bytes, Cursor, End, PropertiesSize) || PropertiesSize > End - Cursor)
			{
				return false;
			}
			Filter.Properties.assign(Bytes.begin() + static_cast<long>(Cursor), Bytes.begin() + static_cast<long>(Cursor + PropertiesSize));
			Cursor += static_cast<size_t>(PropertiesSize);
			Block.Filters.push_back(Filter);
		}
		return true;
	}

	/** The block header written again, no shorter than before (so that nothing after it moves unless it must). */
	void WriteXzBlock(FBytes& Bytes, const FXzBlock& Block)
	{
		FBytes Out = { 0, Block.Flags };
		if ((Block.Flags & 0x40) != 0)
		{
			AppendXzNumber(Out, Block.Packed);
		}
		if ((Block.Flags & 0x80) != 0)
		{
			AppendXzNumber(Out, Block.Unpacked);
		}
		for (const FXzFilter& Filter : Block.Filters)
		{
			AppendXzNumber(Out, Filter.Id);
			AppendXzNumber(Out, Filter.Properties.size());
			Out.insert(Out.end(), Filter.Properties.begin(), Filter.Properties.end());
		}
		while ((Out.size() + 4) % 4 != 0 || Out.size() + 4 < Block.Size)
		{
			Out.push_back(0);
		}
		if (Out.size() + 4 > 1024)
		{
			return;
		}
		Out[0] = static_cast<uint8_t>((Out.size() + 4) / 4 - 1);
		uint8_t Crc[4];
		WriteLittle(Crc, Crc32(Out.data(), Out.size()), 4);
		Out.insert(Out.end(), Crc, Crc + 4);
		Bytes.erase(Bytes.begin() + static_cast<long>(Block.At), Bytes.begin() + static_cast<long>(Block.At + Block.Size));
		Bytes.insert(Bytes.begin() + static_cast<long>(Block.At), Out.begin(), Out.end());
	}

	/** The stream header's CRC and the first block header's, for the xz stream at At. */
	void FixXz(FBytes& Bytes, size_t At)
	{
		if (!StartsWith(Bytes, At, XzMagic, 6) || Bytes.size() - At < 12)
		{
			return;
		}
		WriteLittle(Bytes.data() + At + 8, Crc32(Bytes.data() + At + 6, 2), 4);
		const size_t Block = At + 12;
		if (Block < Bytes.size() && Bytes[Block] != 0)
		{
			const size_t Size = (static_cast<size_t>(Bytes[Block]) + 1) * 4;
			if (Size <= Bytes.size() - Block)
			{
				WriteLittle(Bytes.data() + Block + Size - 4, Crc32(Bytes.data() + Block, Size - 4), 4);
			}
		}
	}

	/** The blocks of the xz stream at At that can be found without decoding: the first, and those whose sizes are declared. */
	std::vector<FXzBlock> XzBlocks(const FBytes& Bytes, size_t At)
	{
		std::vector<FXzBlock> Blocks;
		size_t Next = At + 12;
		for (int Index = 0; Index < 16; ++Index)
		{
			FXzBlock Block;
			if (!ReadXzBlock(Bytes, Next, Block))
			{
				break;
			}
			Blocks.push_back(Block);
			if ((Block.Flags & 0x40) == 0 || Block.Packed > Bytes.size())
			{
				break;
			}
			// Data padded to four, then the check (CRC64 by default, eight bytes; the stream flags say).
			const uint8_t Check = Bytes[At + 7] & 0x0F;
			const size_t CheckSize = Check == 0 ? 0 : Check == 1 ? 4 : Check == 4 ? 8 : Check == 10 ? 32 : 0;
			Next = Block.At + Block.Size + ((static_cast<size_t>(Block.Packed) + 3) & ~static_cast<size_t>(3)) + CheckSize;
		}
		return Blocks;
	}

	bool MutateXz(FBytes& Bytes, size_t At, FRandom& Random)
	{
		std::vector<FXzBlock> Blocks = XzBlocks(Bytes, At);
		if (Blocks.empty() || Random.OneIn(8))
		{
			// The stream flags: the check type.
			Bytes[At + 7] = static_cast<uint8_t>(Random.Below(16));
			FixXz(Bytes, At);
			return true;
		}
		FXzBlock& Block = Blocks[Random.Below(Blocks.size())];
		switch (Random.Below(6))
		{
		case 0:
			Block.Flags ^= static_cast<uint8_t>(0x40 << Random.Below(2));
			break;
		case 1:
			Block.Packed = SizeValue(Block.Packed, Random);
			Block.Unpacked = SizeValue(Block.Unpacked, Random);
			break;
		case 2:
			if (!Block.Filters.empty())
			{
				static const uint64_t Ids[] = { 0x21, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x4000000000000001ull };
				Block.Filters[Random.Below(Block.Filters.size())].Id = Ids[Random.Below(sizeof(Ids) / sizeof(Ids[0]))];
			}
			break;
		default:
			for (FXzFilter& Filter : Block.Filters)
			{
				if (Filter.Id == 0x21 && Filter.Properties.size() == 1)
				{
					Filter.Properties[0] = static_cast<uint8_t>(ValueFor(EKind::Lzma2Dictionary, Filter.Properties[0], Random));
				}
				else if (!Filter.Properties.empty())
				{
					Filter.Properties[Random.Below(Filter.Properties.size())] = static_cast<uint8_t>(Random.Below(256));
				}
			}
			break;
		}
		WriteXzBlock(Bytes, Block);
		FixXz(Bytes, At);
		return true;
	}

	// ---------------------------------------------------------------------------------------------------------------
	// zip

	const uint8_t ZipLocal[4] = { 'P', 'K', 3, 4 };
	const uint8_t ZipCentral[4] = { 'P', 'K', 1, 2 };
	const uint8_t ZipEnd[4] = { 'P', 'K', 5, 6 };
	const uint8_t Zip64End[4] = { 'P', 'K', 6, 6 };
	const uint8_t Zip64Locator[4] = { 'P', 'K', 6, 7 };

	struct FZipRecords
	{
		std::vector<size_t> Locals;
		std::vector<size_t> Centrals;
		std::vector<size_t> Ends;
		std::vector<size_t> Zip64Ends;
		std::vector<size_t> Locators;
	};

	FZipRecords FindZipRecords(const FBytes& Bytes)
	{
		FZipRecords Records;
		for (size_t At = 0; At + 4 <= Bytes.size(); ++At)
		{
			if (Bytes[At] != 'P' || Bytes[At + 1] != 'K')
			{
				continue;
			}
			std::vector<size_t>* List = StartsWith(Bytes, At, ZipLocal, 4) ? &Records.Locals
				: StartsWith(Bytes, At, ZipCentral, 4) ? &Records.Centrals
				: StartsWith(Bytes, At, ZipEnd, 4) ? &Records.Ends
				: StartsWith(Bytes, At, Zip64End, 4) ? &Records.Zip64Ends
				: StartsWith(Bytes, At, Zip64Locator, 4) ? &Records.Locators
				: nullptr;
			if (List != nullptr && List->size() < 256)
			{
				List->push_back(At);
			}
		}
		return Records;
	}

	void AddZip64Fields(const FBytes& Bytes, size_t Extra, size_t ExtraSize, std::vector<FField>& Fields)
	{
		for (size_t At = Extra; At + 4 <= Extra + ExtraSize && At + 4 <= Bytes.size();)
		{
			const size_t Size = static_cast<size_t>(ReadLittle(Bytes.data() + At + 2, 2));
			if (ReadLittle(Bytes.data() + At, 2) == 0x0001)
			{
				for (size_t Value = At + 4; Value + 8 <= At + 4 + Size && Value + 8 <= Bytes.size(); Value += 8)
				{
					Fields.push_back({ Value, 8, EEncoding::Little, EKind::Size });
				}
			}
			At += 4 + Size;
		}
	}

	void AddZipLocalFields(const FBytes& Bytes, size_t Local, std::vector<FField>& Fields, std::vector<size_t>& XzStreams)
	{
		if (Local + 30 > Bytes.size())
		{
			return;
		}
		Fields.push_back({ Local + 6, 2, EEncoding::Little, EKind::Flags });
		Fields.push_back({ Local + 8, 2, EEncoding::Little, EKind::Method });
		Fields.push_back({ Local + 18, 4, EEncoding::Little, EKind::Size });
		Fields.push_back({ Local + 22, 4, EEncoding::Little, EKind::Size });
		Fields.push_back({ Local + 28, 2, EEncoding::Little, EKind::Count });
		const size_t NameSize = static_cast<size_t>(ReadLittle(Bytes.data() + Local + 26, 2));
		const size_t ExtraSize = static_cast<size_t>(ReadLittle(Bytes.data() + Local + 28, 2));
		AddZip64Fields(Bytes, Local + 30 + NameSize, ExtraSize, Fields);
		const size_t Data = Local + 30 + NameSize + ExtraSize;
		const uint8_t Method = Bytes[Local + 8];
		if (Method == 14 && Data + 9 <= Bytes.size())
		{
			// Version, properties size, then the LZMA properties: the dictionary after the first byte.
			Fields.push_back({ Data + 2, 2, EEncoding::Little, EKind::Count });
			Fields.push_back({ Data + 5, 4, EEncoding::Little, EKind::Dictionary });
		}
		else if (Method == 98 && Data + 2 <= Bytes.size())
		{
			Fields.push_back({ Data, 2, EEncoding::Little, EKind::PpmdWord });
		}
		else if (Method == 95 && StartsWith(Bytes, Data, XzMagic, 6))
		{
			XzStreams.push_back(Data);
		}
	}

	void AddZipCentralFields(const FBytes& Bytes, size_t Central, std::vector<FField>& Fields)
	{
		if (Central + 46 > Bytes.size())
		{
			return;
		}
		Fields.push_back({ Central + 8, 2, EEncoding::Little, EKind::Flags });
		Fields.push_back({ Central + 10, 2, EEncoding::Little, EKind::Method });
		Fields.push_back({ Central + 20, 4, EEncoding::Little, EKind::Size });
		Fields.push_back({ Central + 24, 4, EEncoding::Little, EKind::Size });
		Fields.push_back({ Central + 30, 2, EEncoding::Little, EKind::Count });
		Fields.push_back({ Central + 34, 2, EEncoding::Little, EKind::Count });
		Fields.push_back({ Central + 38, 4, EEncoding::Little, EKind::Flags });
		Fields.push_back({ Central + 42, 4, EEncoding::Little, EKind::Size });
		const size_t NameSize = static_cast<size_t>(ReadLittle(Bytes.data() + Central + 28, 2));
		AddZip64Fields(Bytes, Central + 46 + NameSize, static_cast<size_t>(ReadLittle(Bytes.data() + Central + 30, 2)), Fields);
	}

	/** A local header's method or flags set in its central record too, where one names it, as writers keep them. */
	void KeepZipInStep(FBytes& Bytes, const FZipRecords& Records, const FField& Field)
	{
		for (const size_t Local : Records.Locals)
		{
			const bool bMethod = Field.At == Local + 8;
			if (!bMethod && Field.At != Local + 6)
			{
				continue;
			}
			for (const size_t Central : Records.Centrals)
			{
				if (Central + 46 <= Bytes.size() && ReadLittle(Bytes.data() + Central + 42, 4) == Local)
				{
					std::memcpy(Bytes.data() + Central + (bMethod ? 10 : 8), Bytes.data() + Field.At, 2);
				}
			}
		}
	}

	bool MutateZip(FBytes& Bytes, FRandom& Random)
	{
		const FZipRecords Records = FindZipRecords(Bytes);
		std::vector<FField> Fields;
		std::vector<size_t> XzStreams;
		for (const size_t Local : Records.Locals)
		{
			AddZipLocalFields(Bytes, Local, Fields, XzStreams);
		}
		for (const size_t Central : Records.Centrals)
		{
			AddZipCentralFields(Bytes, Central, Fields);
		}
		for (const size_t End : Records.Ends)
		{
			if (End + 22 <= Bytes.size())
			{
				Fields.push_back({ End + 4, 2, EEncoding::Little, EKind::Count });
				Fields.push_back({ End + 8, 2, EEncoding::Little, EKind::Count });
				Fields.push_back({ End + 10, 2, EEncoding::Little, EKind::Count });
				Fields.push_back({ End + 12, 4, EEncoding::Little, EKind::Size });
				Fields.push_back({ End + 16, 4, EEncoding::Little, EKind::Size });
			}
		}
		for (const size_t End : Records.Zip64Ends)
		{
			for (size_t Offset = 24; Offset + 8 <= 56 && End + Offset + 8 <= Bytes.size(); Offset += 8)
			{
				Fields.push_back({ End + Offset, 8, EEncoding::Little, EKind::Size });
			}
		}
		for (const size_t Locator : Records.Locators)
		{
			if (Locator + 20 <= Bytes.size())
			{
				Fields.push_back({ Locator + 4, 4, EEncoding::Little, EKind::Count });
				Fields.push_back({ Locator + 8, 8, EEncoding::Little, EKind::Size });
				Fields.push_back({ Locator + 16, 4, EEncoding::Little, EKind::Count });
			}
		}
		if (!XzStreams.empty() && Random.OneIn(3))
		{
			// Inside a zip nothing may move: the block header is rewritten at its own size when it fits.
			return MutateXz(Bytes, XzStreams[Random.Below(XzStreams.size())], Random);
		}
		if (Fields.empty())
		{
			return false;
		}
		const FField& Field = PickField(Fields, Random);
		ApplyField(Bytes, Field, Random);
		if (Random.OneIn(2))
		{
			KeepZipInStep(Bytes, Records, Field);
		}
		return true;
	}

	// ---------------------------------------------------------------------------------------------------------------
	// tar

	constexpr size_t TarBlock = 512;

	bool IsZeroBlock(const FBytes& Bytes, size_t At)
	{
		for (size_t Index = 0; Index < TarBlock; ++Index)
		{
			if (Bytes[At + Index] != 0)
			{
				return false;
			}
		}
		return true;
	}

	void FixTarHeader(FBytes& Bytes, size_t At)
	{
		uint8_t* Header = Bytes.data() + At;
		std::memset(Header + 148, ' ', 8);
		uint32_t Sum = 0;
		for (size_t Index = 0; Index < TarBlock; ++Index)
		{
			Sum += Header[Index];
		}
		char Field[8];
		std::snprintf(Field, sizeof(Field), "%06o", Sum & 0777777);
		std::memcpy(Header + 148, Field, 6);
		Header[154] = 0;
		Header[155] = ' ';
	}

	/** A header of the tar walk, with where its record body or sparse extension blocks lie. */
	struct FTarHeader
	{
		size_t At = 0;
		uint8_t Type = 0;
		bool bGnu = false;
		size_t Body = 0;
		uint64_t BodySize = 0;
		std::vector<size_t> Extensions;
	};

	/** The headers of a tar, followed by their sizes as far as they lie in the bytes. */
	std::vector<FTarHeader> TarHeaders(const FBytes& Bytes)
	{
		std::vector<FTarHeader> Headers;
		for (size_t At = 0; At + TarBlock <= Bytes.size() && Headers.size() < 256 && !IsZeroBlock(Bytes, At);)
		{
			FTarHeader Header;
			Header.At = At;
			Header.Type = Bytes[At + 156];
			Header.bGnu = std::memcmp(Bytes.data() + At + 257, "ustar  ", 8) == 0;
			size_t Next = At + TarBlock;
			bool bExtended = Header.bGnu && Bytes[At + 482] != 0;
			while (bExtended && Header.Type == 'S' && Next + TarBlock <= Bytes.size() && Header.Extensions.size() < 64)
			{
				Header.Extensions.push_back(Next);
				bExtended = Bytes[Next + 504] != 0;
				Next += TarBlock;
			}
			Header.Body = Next;
			Header.BodySize = ReadOctal(Bytes.data() + At + 124, 12);
			Headers.push_back(Header);
			if (Header.BodySize > Bytes.size())
			{
				break;
			}
			At = Next + ((static_cast<size_t>(Header.BodySize) + TarBlock - 1) / TarBlock) * TarBlock;
		}
		return Headers;
	}

	void FixTar(FBytes& Bytes)
	{
		for (const FTarHeader& Header : TarHeaders(Bytes))
		{
			FixTarHeader(Bytes, Header.At);
		}
	}

	bool LooksLikeTar(const FBytes& Bytes)
	{
		return Bytes.size() >= TarBlock && (std::memcmp(Bytes.data() + 257, "ustar", 5) == 0
			|| (Bytes[156] >= '0' && Bytes[156] <= '7' && Bytes[100] >= '0' && Bytes[100] <= '7'));
	}

	void AddOctal(std::vector<FField>& Fields, size_t At, size_t Length, EKind Kind = EKind::Size)
	{
		Fields.push_back({ At, Length, EEncoding::Octal, Kind });
	}

	std::string PaxRecord(const std::string& Key, const std::string& Value)
	{
		// The length counts itself.
		const std::string Rest = " " + Key + "=" + Value + "\n";
		size_t Length = Rest.size() + 1;
		while (std::to_string(Length).size() + Rest.size() != Length)
		{
			++Length;
		}
		return std::to_string(Length) + Rest;
	}

	std::string PaxValue(const std::string& Key, FRandom& Random)
	{
		if (Key == "GNU.sparse.map")
		{
			std::string Map;
			const size_t Pairs = 1 + Random.Below(Random.OneIn(4) ? 40000 : 64);
			for (size_t Pair = 0; Pair < Pairs; ++Pair)
			{
				Map += (Pair == 0 ? "" : ",") + std::to_string(Pair * 1024) + ",1";
			}
			return Map;
		}
		if (Key == "GNU.sparse.major" || Key == "GNU.sparse.minor")
		{
			return std::to_string(Random.Below(3));
		}
		if (Key == "path" || Key == "linkpath" || Key == "GNU.sparse.name")
		{
			return std::string(1 + Random.Below(Random.OneIn(4) ? 70000 : 200), 'a');
		}
		return std::to_string(static_cast<long long>(Random.OneIn(2) ? CountValue(0, Random) : SizeValue(0, Random)) & 0x7FFFFFFFFFFFFFFFll);
	}

	/** The records of a pax body, each set again, dropped, repeated, or one more added. */
	bool MutatePax(FBytes& Bytes, const FTarHeader& Header, FRandom& Random)
	{
		static const char* const Keys[] = {
			"size", "path", "linkpath", "GNU.sparse.major", "GNU.sparse.minor", "GNU.sparse.numblocks", "GNU.sparse.offset",
			"GNU.sparse.numbytes", "GNU.sparse.size", "GNU.sparse.realsize", "GNU.sparse.map", "GNU.sparse.name",
			"SCHILY.xattr.user.a", "LIBARCHIVE.xattr.user.a", "SCHILY.acl.access", "SCHILY.realsize", "uid", "mtime",
			"hdrcharset",
		};
		const size_t BodySize = static_cast<size_t>(std::min<uint64_t>(Header.BodySize, Bytes.size() - Header.Body));
		std::vector<std::pair<std::string, std::string>> Records;
		const std::string Body(Bytes.begin() + static_cast<long>(Header.Body), Bytes.begin() + static_cast<long>(Header.Body + BodySize));
		for (size_t At = 0; At < Body.size() && Records.size() < 256;)
		{
			const size_t Space = Body.find(' ', At);
			const size_t Equals = Body.find('=', At);
			const size_t Length = static_cast<size_t>(std::strtoull(Body.c_str() + At, nullptr, 10));
			if (Space == std::string::npos || Equals == std::string::npos || Length == 0 || At + Length > Body.size() || Equals > At + Length)
			{
				break;
			}
			Records.emplace_back(Body.substr(Space + 1, Equals - Space - 1), Body.substr(Equals + 1, At + Length - Equals - 2));
			At += Length;
		}
		const std::string Key = Keys[Random.Below(sizeof(Keys) / sizeof(Keys[0]))];
		switch (Records.empty() ? 0 : Random.Below(4))
		{
		case 0:
			Records.emplace(Records.begin() + static_cast<long>(Random.Below(Records.size() + 1)), Key, PaxValue(Key, Random));
			break;
		case 1:
			Records.erase(Records.begin() + static_cast<long>(Random.Below(Records.size())));
			break;
		case 2:
			Records.push_back(Records[Random.Below(Records.size())]);
			break;
		default:
		{
			auto& Record = Records[Random.Below(Records.size())];
			Record.second = PaxValue(Record.first, Random);
			break;
		}
		}
		std::string NewBody;
		for (const auto& Record : Records)
		{
			NewBody += PaxRecord(Record.first, Record.second);
		}
		const size_t OldPadded = ((BodySize + TarBlock - 1) / TarBlock) * TarBlock;
		FBytes Padded(NewBody.begin(), NewBody.end());
		Padded.resize(((Padded.size() + TarBlock - 1) / TarBlock) * TarBlock, 0);
		const size_t OldEnd = std::min(Bytes.size(), Header.Body + OldPadded);
		Bytes.erase(Bytes.begin() + static_cast<long>(Header.Body), Bytes.begin() + static_cast<long>(OldEnd));
		Bytes.insert(Bytes.begin() + static_cast<long>(Header.Body), Padded.begin(), Padded.end());
		char Size[16];
		std::snprintf(Size, sizeof(Size), "%011llo", static_cast<unsigned long long>(NewBody.size()));
		std::memcpy(Bytes.data() + Header.At + 124, Size, 12);
		return true;
	}

	/** The decimal numbers of a GNU 1.0 sparse map at the start of an entry's data, each line its own field. */
	bool MutateSparseMap(FBytes& Bytes, const FTarHeader& Header, FRandom& Random)
	{
		const size_t End = std::min(Bytes.size(), Header.Body + TarBlock);
		std::vector<std::pair<size_t, size_t>> Lines;
		for (size_t At = Header.Body; At < End && Lines.size() < 64;)
		{
			size_t Digits = At;
			while (Digits < End && Bytes[Digits] >= '0' && Bytes[Digits] <= '9')
			{
				++Digits;
			}
			if (Digits == At || Digits >= End || Bytes[Digits] != '\n')
			{
				break;
			}
			Lines.emplace_back(At, Digits - At);
			At = Digits + 1;
		}
		if (Lines.empty())
		{
			return false;
		}
		const auto [At, Length] = Lines[Random.Below(Lines.size())];
		const std::string Value = std::to_string(static_cast<unsigned long long>(Random.OneIn(2) ? CountValue(0, Random) : SizeValue(0, Random)));
		Bytes.erase(Bytes.begin() + static_cast<long>(At), Bytes.begin() + static_cast<long>(At + Length));
		Bytes.insert(Bytes.begin() + static_cast<long>(At), Value.begin(), Value.end());
		// The map stays within its block: what the new number added is taken from the padding after it.
		const long Grown = static_cast<long>(Value.size()) - static_cast<long>(Length);
		if (Grown > 0 && End + static_cast<size_t>(Grown) <= Bytes.size())
		{
			const size_t BlockEnd = End + static_cast<size_t>(Grown);
			Bytes.erase(Bytes.begin() + static_cast<long>(BlockEnd - static_cast<size_t>(Grown)), Bytes.begin() + static_cast<long>(BlockEnd));
		}
		else if (Grown < 0)
		{
			Bytes.insert(Bytes.begin() + static_cast<long>(End + static_cast<size_t>(Grown)), static_cast<size_t>(-Grown), 0);
		}
		return true;
	}

	bool MutateTar(FBytes& Bytes, FRandom& Random)
	{
		const std::vector<FTarHeader> Headers = TarHeaders(Bytes);
		if (Headers.empty())
		{
			return false;
		}
		const FTarHeader& Header = Headers[Random.Below(Headers.size())];
		const size_t Choice = Random.Below(8);
		if (Choice == 0 && (Header.Type == 'x' || Header.Type == 'g'))
		{
			MutatePax(Bytes, Header, Random);
		}
		else if (Choice == 1 && Header.Body + TarBlock <= Bytes.size() && Bytes[Header.Body] >= '0' && Bytes[Header.Body] <= '9')
		{
			MutateSparseMap(Bytes, Header, Random);
		}
		else if (Choice == 2 && Header.Type != 'x')
		{
			// A pax header in front of this one, which the walk then reads with it.
			const size_t Pax = Header.At;
			FBytes Block(Bytes.begin() + static_cast<long>(Header.At), Bytes.begin() + static_cast<long>(Header.At + TarBlock));
			Block[156] = 'x';
			Bytes.insert(Bytes.begin() + static_cast<long>(Pax), Block.begin(), Block.end());
			std::memcpy(Bytes.data() + Pax + 124, "00000000000\0", 12);
			FTarHeader Added;
			Added.At = Pax;
			Added.Type = 'x';
			Added.Body = Pax + TarBlock;
			Added.BodySize = 0;
			MutatePax(Bytes, Added, Random);
		}
		else
		{
			std::vector<FField> Fields;
			Fields.push_back({ Header.At + 156, 1, EEncoding::Byte, EKind::TypeFlag });
			AddOctal(Fields, Header.At + 124, 12);
			AddOctal(Fields, Header.At + 100, 8, EKind::Flags);
			if (Header.bGnu)
			{
				for (size_t Sparse = 0; Sparse < 4; ++Sparse)
				{
					AddOctal(Fields, Header.At + 386 + 24 * Sparse, 12);
					AddOctal(Fields, Header.At + 398 + 24 * Sparse, 12);
				}
				Fields.push_back({ Header.At + 482, 1, EEncoding::Byte, EKind::Flags });
				AddOctal(Fields, Header.At + 483, 12);
			}
			for (const size_t Extension : Header.Extensions)
			{
				for (size_t Sparse = 0; Sparse < 21; ++Sparse)
				{
					AddOctal(Fields, Extension + 24 * Sparse, 12);
					AddOctal(Fields, Extension + 12 + 24 * Sparse, 12);
				}
				Fields.push_back({ Extension + 504, 1, EEncoding::Byte, EKind::Flags });
			}
			ApplyField(Bytes, Fields[Random.Below(Fields.size())], Random);
		}
		FixTar(Bytes);
		return true;
	}

	// ---------------------------------------------------------------------------------------------------------------
	// Compressed streams around an archive

	enum class EWrapper : uint8_t
	{
		None,
		Gzip,
		Bzip2,
		Xz,
	};

	EWrapper WrapperOf(const FBytes& Bytes)
	{
		if (Bytes.size() >= 2 && Bytes[0] == 0x1F && Bytes[1] == 0x8B)
		{
			return EWrapper::Gzip;
		}
		if (Bytes.size() >= 3 && Bytes[0] == 'B' && Bytes[1] == 'Z' && Bytes[2] == 'h')
		{
			return EWrapper::Bzip2;
		}
		return StartsWith(Bytes, 0, XzMagic, 6) ? EWrapper::Xz : EWrapper::None;
	}

	bool Unwrap(const FBytes& Bytes, EWrapper Wrapper, FBytes& Out)
	{
		Out.assign(MaxUnwrapped, 0);
		if (Wrapper == EWrapper::Gzip)
		{
			z_stream Stream = {};
			if (inflateInit2(&Stream, 16 + MAX_WBITS) != Z_OK)
			{
				return false;
			}
			Stream.next_in = const_cast<Bytef*>(Bytes.data());
			Stream.avail_in = static_cast<uInt>(Bytes.size());
			Stream.next_out = Out.data();
			Stream.avail_out = static_cast<uInt>(Out.size());
			const int Result = inflate(&Stream, Z_FINISH);
			Out.resize(Stream.total_out);
			inflateEnd(&Stream);
			return Result == Z_STREAM_END;
		}
		if (Wrapper == EWrapper::Bzip2)
		{
			unsigned int Size = static_cast<unsigned int>(Out.size());
			const int Result = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(Out.data()), &Size,
				reinterpret_cast<char*>(const_cast<uint8_t*>(Bytes.data())), static_cast<unsigned int>(Bytes.size()), 0, 0);
			Out.resize(Size);
			return Result == BZ_OK;
		}
		// What is unwrapped is small: a dictionary past 2 MiB is cut to that, which decodes it the same and costs
		// far less to set up (xz's strongest preset asks for 64 MiB).
		FBytes Stream = Bytes;
		for (FXzBlock& Block : XzBlocks(Stream, 0))
		{
			for (FXzFilter& Filter : Block.Filters)
			{
				if (Filter.Id == 0x21 && Filter.Properties.size() == 1 && Filter.Properties[0] > 18 && Filter.Properties[0] <= 40)
				{
					Filter.Properties[0] = 18;
				}
			}
			WriteXzBlock(Stream, Block);
		}
		uint64_t Memory = 1ull << 25;
		size_t In = 0;
		size_t Produced = 0;
		const lzma_ret Result = lzma_stream_buffer_decode(&Memory, 0, nullptr, Stream.data(), &In, Stream.size(), Out.data(), &Produced, Out.size());
		Out.resize(Produced);
		return Result == LZMA_OK;
	}

	bool Wrap(const FBytes& Plain, EWrapper Wrapper, FBytes& Out)
	{
		Out.assign(Plain.size() + Plain.size() / 2 + 1024, 0);
		if (Wrapper == EWrapper::Gzip)
		{
			z_stream Stream = {};
			if (deflateInit2(&Stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
			{
				return false;
			}
			Stream.next_in = const_cast<Bytef*>(Plain.data());
			Stream.avail_in = static_cast<uInt>(Plain.size());
			Stream.next_out = Out.data();
			Stream.avail_out = static_cast<uInt>(Out.size());
			const int Result = deflate(&Stream, Z_FINISH);
			Out.resize(Stream.total_out);
			deflateEnd(&Stream);
			return Result == Z_STREAM_END;
		}
		if (Wrapper == EWrapper::Bzip2)
		{
			unsigned int Size = static_cast<unsigned int>(Out.size());
			const int Result = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(Out.data()), &Size,
				reinterpret_cast<char*>(const_cast<uint8_t*>(Plain.data())), static_cast<unsigned int>(Plain.size()), 1, 0, 0);
			Out.resize(Size);
			return Result == BZ_OK;
		}
		// A small dictionary: the encoder's tables grow with it, and it is made once a mutation.
		lzma_options_lzma Options;
		lzma_lzma_preset(&Options, 0);
		Options.dict_size = 1u << 16;
		lzma_filter Filters[2] = { { LZMA_FILTER_LZMA2, &Options }, { LZMA_VLI_UNKNOWN, nullptr } };
		size_t Produced = 0;
		const lzma_ret Result = lzma_stream_buffer_encode(Filters, LZMA_CHECK_CRC32, nullptr, Plain.data(), Plain.size(), Out.data(), &Produced, Out.size());
		Out.resize(Produced);
		return Result == LZMA_OK;
	}

	bool MutateInner(FBytes& Bytes, FRandom& Random, int Depth);

	/** What a compressed stream holds, mutated and packed again the same way. */
	bool MutateWrapped(FBytes& Bytes, EWrapper Wrapper, FRandom& Random, int Depth)
	{
		FBytes Plain;
		if (!Unwrap(Bytes, Wrapper, Plain) || Plain.empty() || !MutateInner(Plain, Random, Depth + 1))
		{
			return false;
		}
		FBytes Packed;
		if (!Wrap(Plain, Wrapper, Packed))
		{
			return false;
		}
		Bytes.swap(Packed);
		return true;
	}

	bool MutateInner(FBytes& Bytes, FRandom& Random, int Depth)
	{
		std::vector<int> Choices;
		const EWrapper Wrapper = WrapperOf(Bytes);
		if (StartsWith(Bytes, 0, SevenZipSignature, 6))
		{
			Choices.push_back(0);
		}
		if (Wrapper == EWrapper::Xz)
		{
			Choices.push_back(1);
		}
		if (Wrapper != EWrapper::None && Depth == 0)
		{
			Choices.push_back(2);
			Choices.push_back(2);
		}
		if (Bytes.size() >= 22 && std::search(Bytes.begin(), Bytes.end(), ZipEnd, ZipEnd + 4) != Bytes.end())
		{
			Choices.push_back(3);
		}
		else if (Bytes.size() >= 30 && std::search(Bytes.begin(), Bytes.end(), ZipLocal, ZipLocal + 4) != Bytes.end())
		{
			Choices.push_back(3);
		}
		if (LooksLikeTar(Bytes))
		{
			Choices.push_back(4);
		}
		if (Choices.empty())
		{
			return false;
		}
		switch (Choices[Random.Below(Choices.size())])
		{
		case 0: return MutateSevenZip(Bytes, Random);
		case 1: return MutateXz(Bytes, 0, Random);
		case 2: return MutateWrapped(Bytes, Wrapper, Random, Depth);
		case 3: return MutateZip(Bytes, Random);
		default: return MutateTar(Bytes, Random);
		}
	}
}

void FixChecks(std::vector<uint8_t>& Bytes)
{
	FixSevenZip(Bytes);
	FixXz(Bytes, 0);
	if (LooksLikeTar(Bytes))
	{
		FixTar(Bytes);
	}
}

size_t MutateArchive(uint8_t* Data, size_t Size, size_t MaxSize, unsigned int Seed)
{
	FRandom Random(Seed);
	// A quarter of the time libFuzzer's own mutations, with the checksums put right after them.
	if (Size == 0 || Random.OneIn(4))
	{
		const size_t NewSize = LLVMFuzzerMutate(Data, Size, MaxSize);
		FBytes Bytes(Data, Data + NewSize);
		FixChecks(Bytes);
		std::memcpy(Data, Bytes.data(), NewSize);
		return NewSize;
	}
	FBytes Bytes(Data, Data + Size);
	bool bMutated = false;
	// Now and then several fields at once: a count and the size that goes with it.
	const size_t Rounds = Random.OneIn(4) ? 2 + Random.Below(3) : 1;
	for (size_t Round = 0; Round < Rounds; ++Round)
	{
		bMutated = MutateInner(Bytes, Random, 0) || bMutated;
	}
	if (!bMutated || Bytes.size() > MaxSize)
	{
		return LLVMFuzzerMutate(Data, Size, MaxSize);
	}
	std::memcpy(Data, Bytes.data(), Bytes.size());
	return Bytes.size();
}
}
