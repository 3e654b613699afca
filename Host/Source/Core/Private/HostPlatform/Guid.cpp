/*
 * Converts a 128-bit identifier, held as four 32-bit words A, B, C and D, to and from several text
 * layouts, and also generates, hashes and serializes it. AppendString writes most layouts with
 * snprintf into a narrow buffer and widens the result. The Short and Base36Encoded layouts go
 * through the byte and big-number helpers instead. Parse picks a layout from the string length
 * alone and hands off to ParseExact. ParseExact moves one cursor through the text with ReadHex and
 * Expect, and writes its output only when the whole string was consumed. The byte helpers copy the
 * words with memcpy, so byte order follows the host.
 */
#include "Misc/Guid.h"

#include "HostSupport/HostPlatformStrings.h"
#include "Misc/AssertionMacros.h"
#include "Misc/Base64.h"
#include "Misc/Crc.h"
#include "Serialization/Archive.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <sys/random.h>

using UE::Host::Platform::ToFString;
using UE::Host::Platform::View;

namespace
{
	constexpr char Base36Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

	// Copies each byte into one UTF-16 unit, which is correct only for ASCII input such as the
	// snprintf output used here.
	std::u16string Widen(const char* Text)
	{
		std::u16string Out;
		for (; *Text; ++Text)
		{
			Out += static_cast<char16_t>(*Text);
		}
		return Out;
	}

	// Returns -1 for any character that is not a hex digit, which lets ReadHex reject it.
	int32 HexValue(char16_t Char)
	{
		if (Char >= u'0' && Char <= u'9')
		{
			return Char - u'0';
		}
		if (Char >= u'a' && Char <= u'f')
		{
			return Char - u'a' + 10;
		}
		if (Char >= u'A' && Char <= u'F')
		{
			return Char - u'A' + 10;
		}
		return -1;
	}

	/** Exactly Digits hex digits at Text[Pos]. */
	bool ReadHex(std::u16string_view Text, size_t& Pos, int32 Digits, uint32& OutValue)
	{
		// Requires the full digit count to be present, so a short tail fails instead of reading
		// fewer digits. Pos advances only on success.
		if (Pos + Digits > Text.size())
		{
			return false;
		}
		uint32 Value = 0;
		for (int32 Index = 0; Index < Digits; ++Index)
		{
			const int32 Digit = HexValue(Text[Pos + Index]);
			if (Digit < 0)
			{
				return false;
			}
			// At most 8 digits are read per call, so the value always fits in 32 bits.
			Value = (Value << 4) | static_cast<uint32>(Digit);
		}
		Pos += Digits;
		OutValue = Value;
		return true;
	}

	bool Expect(std::u16string_view Text, size_t& Pos, std::u16string_view Literal)
	{
		if (Text.substr(Pos, Literal.size()) != Literal)
		{
			return false;
		}
		Pos += Literal.size();
		return true;
	}

	/** "8-4-4-4-12" digits starting at Pos. */
	bool ReadHyphenated(std::u16string_view Text, size_t& Pos, FGuid& Out)
	{
		uint32 B1 = 0, B2 = 0, C1 = 0, C2 = 0;
		// The last group has 12 digits. Its first 4 are the low half of C and the other 8 are D.
		// For example, "00000001-0002-0003-0004-000500000006" gives A=1, B=0x00020003,
		// C=0x00040005 and D=6. The trailing comma expression stores B and C only after every read
		// succeeded.
		return ReadHex(Text, Pos, 8, Out.A) && Expect(Text, Pos, u"-") && ReadHex(Text, Pos, 4, B1) && Expect(Text, Pos, u"-")
			&& ReadHex(Text, Pos, 4, B2) && Expect(Text, Pos, u"-") && ReadHex(Text, Pos, 4, C1) && Expect(Text, Pos, u"-")
			&& ReadHex(Text, Pos, 4, C2) && ReadHex(Text, Pos, 8, Out.D) && ((Out.B = (B1 << 16) | B2), (Out.C = (C1 << 16) | C2), true);
	}

	void ToBytes(const FGuid& Guid, uint8 (&Bytes)[16])
	{
		const uint32 Words[4] = { Guid.A, Guid.B, Guid.C, Guid.D };
		std::memcpy(Bytes, Words, sizeof(Bytes));
	}

	FGuid FromBytes(const uint8* Bytes)
	{
		uint32 Words[4];
		std::memcpy(Words, Bytes, sizeof(Words));
		return FGuid(Words[0], Words[1], Words[2], Words[3]);
	}

	// 36^25 is larger than 2^128, so 25 digits hold any value. Each pass divides the whole number
	// by 36 and writes the remainder as the next digit from the right.
	std::u16string ToBase36(const FGuid& Guid)
	{
		// Long division of the 128-bit value A:B:C:D (A most significant) by 36, 25 digits.
		uint32 Words[4] = { Guid.A, Guid.B, Guid.C, Guid.D };
		std::u16string Digits(25, u'0');
		for (int32 Index = 24; Index >= 0; --Index)
		{
			uint64 Remainder = 0;
			for (uint32& Word : Words)
			{
				const uint64 Value = (Remainder << 32) | Word;
				Word = static_cast<uint32>(Value / 36);
				Remainder = Value % 36;
			}
			Digits[Index] = static_cast<char16_t>(Base36Digits[Remainder]);
		}
		return Digits;
	}

	// Accepts either letter case. Each digit multiplies the 128-bit number by 36 and adds the
	// digit, working from D (least significant) up to A. A carry out of A means the text exceeds
	// 128 bits, and it is rejected.
	bool FromBase36(std::u16string_view Text, FGuid& OutGuid)
	{
		if (Text.size() != 25)
		{
			return false;
		}
		uint32 Words[4] = { 0, 0, 0, 0 };
		for (char16_t Char : Text)
		{
			uint32 Digit = 0;
			if (Char >= u'0' && Char <= u'9')
			{
				Digit = Char - u'0';
			}
			else if (Char >= u'A' && Char <= u'Z')
			{
				Digit = Char - u'A' + 10;
			}
			else if (Char >= u'a' && Char <= u'z')
			{
				Digit = Char - u'a' + 10;
			}
			else
			{
				return false;
			}
			uint64 Carry = Digit;
			for (int32 Index = 3; Index >= 0; --Index)
			{
				const uint64 Value = static_cast<uint64>(Words[Index]) * 36 + Carry;
				Words[Index] = static_cast<uint32>(Value);
				Carry = Value >> 32;
			}
			if (Carry != 0)
			{
				return false;
			}
		}
		OutGuid = FGuid(Words[0], Words[1], Words[2], Words[3]);
		return true;
	}
}

// Parse writes *this only on success, so a failed parse leaves the default value, and Invalidate
// is then applied to it.
FGuid::FGuid(const FString& InGuidStr)
	: FGuid()
{
	if (!Parse(InGuidStr, *this))
	{
		Invalidate();
	}
}

uint32& FGuid::operator[](int32 Index)
{
	// Index 0 to 3 maps to A to D. The default case only serves index 3 once the check has passed.
	check(Index >= 0 && Index < 4);
	switch (Index)
	{
	case 0: return A;
	case 1: return B;
	case 2: return C;
	default: return D;
	}
}

const uint32& FGuid::operator[](int32 Index) const
{
	// Reuses the non-const overload so both overloads share the one bounds check.
	return const_cast<FGuid&>(*this)[Index];
}

FString FGuid::ToString(EGuidFormats Format) const
{
	FString Result;
	AppendString(Result, Format);
	return Result;
}

void FGuid::AppendString(FString& Out, EGuidFormats Format) const
{
	// 128 bytes exceeds the longest layout, HexValuesInBraces, which is 68 characters.
	char Buffer[128] = {};
	switch (Format)
	{
	case EGuidFormats::DigitsLower:
		std::snprintf(Buffer, sizeof(Buffer), "%08x%08x%08x%08x", A, B, C, D);
		break;
	case EGuidFormats::DigitsWithHyphens:
		// B and C are split into 16-bit halves to produce the 8-4-4-4-12 grouping, and the low
		// half of C runs straight into D.
		std::snprintf(Buffer, sizeof(Buffer), "%08X-%04X-%04X-%04X-%04X%08X", A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
		break;
	case EGuidFormats::DigitsWithHyphensLower:
		std::snprintf(Buffer, sizeof(Buffer), "%08x-%04x-%04x-%04x-%04x%08x", A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
		break;
	case EGuidFormats::DigitsWithHyphensInBraces:
		std::snprintf(Buffer, sizeof(Buffer), "{%08X-%04X-%04X-%04X-%04X%08X}", A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
		break;
	case EGuidFormats::DigitsWithHyphensInParentheses:
		std::snprintf(Buffer, sizeof(Buffer), "(%08X-%04X-%04X-%04X-%04X%08X)", A, B >> 16, B & 0xFFFF, C >> 16, C & 0xFFFF, D);
		break;
	case EGuidFormats::HexValuesInBraces:
		std::snprintf(Buffer, sizeof(Buffer), "{0x%08X,0x%04X,0x%04X,{0x%02X,0x%02X,0x%02X,0x%02X,0x%02X,0x%02X,0x%02X,0x%02X}}", A, B >> 16, B & 0xFFFF,
			C >> 24, (C >> 16) & 0xFF, (C >> 8) & 0xFF, C & 0xFF, D >> 24, (D >> 16) & 0xFF, (D >> 8) & 0xFF, D & 0xFF);
		break;
	case EGuidFormats::UniqueObjectGuid:
		std::snprintf(Buffer, sizeof(Buffer), "%08X-%08X-%08X-%08X", A, B, C, D);
		break;
	case EGuidFormats::Short:
	{
		uint8 Bytes[16];
		ToBytes(*this, Bytes);
		// 16 bytes encode to 24 Base64 characters that end in "==". Stripping the padding leaves
		// the 22 characters that Parse keys on.
		Out += FBase64::Encode(Bytes, sizeof(Bytes), EBase64Mode::UrlSafe).Replace(TEXT("="), TEXT(""), ESearchCase::CaseSensitive);
		return;
	}
	case EGuidFormats::Base36Encoded:
		Out += ToFString(ToBase36(*this));
		return;
	case EGuidFormats::Digits:
	default:
		std::snprintf(Buffer, sizeof(Buffer), "%08X%08X%08X%08X", A, B, C, D);
		break;
	}
	Out += ToFString(Widen(Buffer));
}

FGuid FGuid::NewGuid()
{
	uint32 Words[4] = { 0, 0, 0, 0 };
	do
	{
		// A short read or an error return takes the per-thread std::random_device path instead.
		const ssize_t Got = getrandom(Words, sizeof(Words), 0);
		if (Got != static_cast<ssize_t>(sizeof(Words)))
		{
			static thread_local std::random_device Device;
			for (uint32& Word : Words)
			{
				Word = Device();
			}
		}
	} while ((Words[0] | Words[1] | Words[2] | Words[3]) == 0);
	return FGuid(Words[0], Words[1], Words[2], Words[3]);
}

bool FGuid::Parse(const FString& GuidString, FGuid& OutGuid)
{
	const std::u16string_view Text = View(GuidString);
	// The lengths are 32 for plain digits, 36 hyphenated, 38 in braces or parentheses, 68 for the
	// hex-values layout, 35 for four hyphenated 8-digit words, 22 for Short and 25 for Base36. Any
	// other length fails without touching OutGuid.
	switch (Text.size())
	{
	case 32: return ParseExact(GuidString, EGuidFormats::Digits, OutGuid);
	case 36: return ParseExact(GuidString, EGuidFormats::DigitsWithHyphens, OutGuid);
	case 38:
		return Text[0] == u'{' ? ParseExact(GuidString, EGuidFormats::DigitsWithHyphensInBraces, OutGuid)
							   : ParseExact(GuidString, EGuidFormats::DigitsWithHyphensInParentheses, OutGuid);
	case 68: return ParseExact(GuidString, EGuidFormats::HexValuesInBraces, OutGuid);
	case 35: return ParseExact(GuidString, EGuidFormats::UniqueObjectGuid, OutGuid);
	case 22: return ParseExact(GuidString, EGuidFormats::Short, OutGuid);
	case 25: return ParseExact(GuidString, EGuidFormats::Base36Encoded, OutGuid);
	default: return false;
	}
}

bool FGuid::ParseExact(const FString& GuidString, EGuidFormats Format, FGuid& OutGuid)
{
	const std::u16string_view Text = View(GuidString);
	FGuid Result;
	size_t Pos = 0;
	bool bOk = false;
	switch (Format)
	{
	case EGuidFormats::Digits:
	case EGuidFormats::DigitsLower:
		// The lower-case variants share the upper-case parsers because HexValue accepts both
		// cases.
		bOk = ReadHex(Text, Pos, 8, Result.A) && ReadHex(Text, Pos, 8, Result.B) && ReadHex(Text, Pos, 8, Result.C) && ReadHex(Text, Pos, 8, Result.D);
		break;
	case EGuidFormats::DigitsWithHyphens:
	case EGuidFormats::DigitsWithHyphensLower:
		bOk = ReadHyphenated(Text, Pos, Result);
		break;
	case EGuidFormats::DigitsWithHyphensInBraces:
		bOk = Expect(Text, Pos, u"{") && ReadHyphenated(Text, Pos, Result) && Expect(Text, Pos, u"}");
		break;
	case EGuidFormats::DigitsWithHyphensInParentheses:
		bOk = Expect(Text, Pos, u"(") && ReadHyphenated(Text, Pos, Result) && Expect(Text, Pos, u")");
		break;
	case EGuidFormats::HexValuesInBraces:
	{
		uint32 B1 = 0, B2 = 0;
		uint32 Bytes[8] = {};
		// The 68 characters break down as "{0x" plus 8 digits, two ",0x" plus 4-digit groups,
		// ",{", eight 2-digit bytes each led by "0x" or ",0x", and "}}".
		bOk = Expect(Text, Pos, u"{0x") && ReadHex(Text, Pos, 8, Result.A) && Expect(Text, Pos, u",0x") && ReadHex(Text, Pos, 4, B1)
			&& Expect(Text, Pos, u",0x") && ReadHex(Text, Pos, 4, B2) && Expect(Text, Pos, u",{");
		for (int32 Index = 0; bOk && Index < 8; ++Index)
		{
			bOk = Expect(Text, Pos, Index == 0 ? u"0x" : u",0x") && ReadHex(Text, Pos, 2, Bytes[Index]);
		}
		bOk = bOk && Expect(Text, Pos, u"}}");
		// These words are assembled even after a failure, but Result is then discarded by the
		// final check.
		Result.B = (B1 << 16) | B2;
		Result.C = (Bytes[0] << 24) | (Bytes[1] << 16) | (Bytes[2] << 8) | Bytes[3];
		Result.D = (Bytes[4] << 24) | (Bytes[5] << 16) | (Bytes[6] << 8) | Bytes[7];
		break;
	}
	case EGuidFormats::UniqueObjectGuid:
		bOk = ReadHex(Text, Pos, 8, Result.A) && Expect(Text, Pos, u"-") && ReadHex(Text, Pos, 8, Result.B) && Expect(Text, Pos, u"-")
			&& ReadHex(Text, Pos, 8, Result.C) && Expect(Text, Pos, u"-") && ReadHex(Text, Pos, 8, Result.D);
		break;
	case EGuidFormats::Short:
	{
		TArray<uint8> Bytes;
		// The 22-character check holds when ParseExact is called directly. A decoded length other
		// than 16 bytes also fails.
		bOk = Text.size() == 22 && FBase64::Decode(GuidString, Bytes, EBase64Mode::UrlSafe) && Bytes.Num() == 16;
		if (bOk)
		{
			Result = FromBytes(Bytes.GetData());
		}
		// The Short and Base36 decoders consume the whole text themselves, so the cursor is set to
		// the end so the final check passes.
		Pos = Text.size();
		break;
	}
	case EGuidFormats::Base36Encoded:
		bOk = FromBase36(Text, Result);
		Pos = Text.size();
		break;
	}
	// Rejects trailing text left after a layout that matched a prefix. This matters when
	// ParseExact is called directly with a longer string.
	if (!bOk || Pos != Text.size())
	{
		return false;
	}
	OutGuid = Result;
	return true;
}

uint32 GetTypeHash(const FGuid& Guid)
{
	uint8 Bytes[16];
	ToBytes(Guid, Bytes);
	// Hashes the words in host byte order, so the hash follows the host's endianness.
	return FCrc::MemCrc32(Bytes, sizeof(Bytes));
}

FArchive& operator<<(FArchive& Ar, FGuid& G)
{
	// The same four word operations serve both loading and saving, in the order A, B, C, D.
	return Ar << G.A << G.B << G.C << G.D;
}
