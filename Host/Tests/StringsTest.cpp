/*
 * Checks the string layer the host code relies on against the behaviour its callers expect. It
 * covers UTF-8 conversion in both directions with replacement of broken input, Printf's format
 * subset, case-insensitive equality, ordering and hashing, clamping substring helpers, splitting
 * and number parsing, names, and formatted text. Most tests build a table of cases and loop over
 * it. ToUtf8 and ToUnits turn results into standard strings so gtest can compare and print them.
 */
#include "Containers/StringConv.h"
#include "Containers/UnrealString.h"
#include "Internationalization/Text.h"
#include "Misc/CString.h"
#include "UObject/NameTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
	std::string ToUtf8(const FString& String)
	{
		// Passing the length explicitly makes the conversion stop at Len() units. Length() is then
		// the UTF-8 byte count, which sizes the std::string.
		const FTCHARToUTF8 Converted(*String, String.Len());
		return std::string(Converted.Get(), static_cast<size_t>(Converted.Length()));
	}

	std::u16string ToUnits(const FString& String)
	{
		// Copies Len() code units into a std::u16string, which requires TCHAR to be a 16-bit type
		// compatible with char16_t.
		return std::u16string(*String, static_cast<size_t>(String.Len()));
	}
}

// FString holds UTF-16: lengths count code units, and UTF-8 survives the trip both ways.
TEST(StringsTest, Utf8RoundTripKeepsEveryCharacter)
{
	struct FCase
	{
		const char* Utf8;
		std::u16string Units;
	};
	// The last two cases use four-byte sequences, and each becomes a surrogate pair.
	// "\xF0\x9F\x98\x80" is 4 bytes but 2 units, so Len() is 2, not 1.
	const FCase Cases[] = {
		{"plain ascii", u"plain ascii"},
		{"", u""},
		{"\xE4\xB8\xAD\xE6\x96\x87\xE8\xB7\xAF\xE5\xBE\x84", u"\u4E2D\u6587\u8DEF\u5F84"},
		{"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
		{"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
		{"a\xF0\x9F\x93\xA6z \xE4\xB8\xAD", u"a\xD83D\xDCE6z \u4E2D"},
	};
	for (const FCase& Case : Cases)
	{
		const FString Decoded = UTF8_TO_TCHAR(Case.Utf8);
		EXPECT_EQ(ToUnits(Decoded), Case.Units) << Case.Utf8;
		EXPECT_EQ(Decoded.Len(), static_cast<int32>(Case.Units.size())) << Case.Utf8;
		EXPECT_EQ(ToUtf8(Decoded), std::string(Case.Utf8)) << Case.Utf8;

		// Both converters report their output length: units for FUTF8ToTCHAR, and bytes for
		// FTCHARToUTF8. The byte count must match strlen of the source.
		const FUTF8ToTCHAR Wide(Case.Utf8, static_cast<int32>(std::strlen(Case.Utf8)));
		EXPECT_EQ(Wide.Length(), static_cast<int32>(Case.Units.size())) << Case.Utf8;
		const FTCHARToUTF8 Narrow(*Decoded);
		EXPECT_EQ(Narrow.Length(), static_cast<int32>(std::strlen(Case.Utf8))) << Case.Utf8;
	}
}

TEST(StringsTest, BrokenTextIsReplacedNotRejected)
{
	// Left() can cut a surrogate pair; the half that is left must still convert.
	const FString Cut = FString(UTF8_TO_TCHAR("a\xF0\x9F\x98\x80")).Left(2);
	EXPECT_EQ(Cut.Len(), 2);
	// The lone surrogate becomes the three bytes of the replacement character; the conversion
	// neither fails nor drops it.
	EXPECT_EQ(ToUtf8(Cut), std::string("a\xEF\xBF\xBD"));

	struct FCase
	{
		const char* Utf8;
		int32 Length;
		std::u16string Units;
	};
	// Length is the byte count handed to the converter. The expected units show one replacement
	// for the stray byte, one for the truncated sequence, two for the third case and one for the
	// fourth. In the last case conversion stops at the embedded NUL even though 8 bytes are
	// passed.
	const FCase Cases[] = {
		{"a\xFFz", 3, u"a\uFFFDz"},
		{"\xE4\xB8", 2, u"\uFFFD"},
		{"\xC0\xAF!", 3, u"\uFFFD\uFFFD!"},
		{"\xED\xA0\x80", 3, u"\uFFFD"},
		{"log\0tail", 8, u"log"},
	};
	for (const FCase& Case : Cases)
	{
		const FUTF8ToTCHAR Converted(Case.Utf8, Case.Length);
		EXPECT_EQ(std::u16string(Converted.Get(), static_cast<size_t>(Converted.Length())), Case.Units) << "case with " << Case.Length << " bytes";
	}
}

TEST(StringsTest, PrintfFollowsTheFormatSubset)
{
	const FString Name(TEXT("Oak"));
	struct FCase
	{
		const char* Expected;
		FString Actual;
	};
	// Expected results follow C printf. %.0f rounds 12.4 to 12 and 2.6 to 3 but 2.5 to 2, ties
	// going to even. 2.45f prints 2.5 because its float value lies just above 2.45, and 1.999 at
	// two places rounds up to 2.00. The bool true passed for %d promotes to 1.
	const FCase Cases[] = {
		{"UE 5.3", FString::Printf(TEXT("UE %d.%d"), 5, 3)},
		{"/Game/Oak (2)", FString::Printf(TEXT("/Game/%s (%d)"), *Name, 2)},
		{"Oak_old3", FString::Printf(TEXT("%s%s%d"), *Name, TEXT("_old"), 3)},
		{"http://127.0.0.1:8080", FString::Printf(TEXT("http://127.0.0.1:%u"), 8080u)},
		{"bytes=1024-9999999999", FString::Printf(TEXT("bytes=%lld-%lld"), int64(1024), int64(9999999999))},
		{"18446744073709551615", FString::Printf(TEXT("%llu"), uint64(18446744073709551615ull))},
		{"-7 -7", FString::Printf(TEXT("%d %i"), -7, -7)},
		{"ff FF 00ff", FString::Printf(TEXT("%x %X %04x"), 255, 255, 255)},
		{"07|  7|7  |-07", FString::Printf(TEXT("%02d|%3d|%-3d|%03d"), 7, 7, 7, -7)},
		{"12ms 2.5 MB/s 3 KB/s 2", FString::Printf(TEXT("%.0fms %.1f MB/s %.0f KB/s %.0f"), 12.4, 2.45f, 2.6, 2.5)},
		{"3.141593 2.00", FString::Printf(TEXT("%f %.2f"), 3.14159265, 1.999)},
		{"[  1.50] [1.50  ] [001.50]", FString::Printf(TEXT("[%6.2f] [%-6.2f] [%06.2f]"), 1.5, 1.5, 1.5)},
		{"100% Z", FString::Printf(TEXT("100%% %c"), TEXT('Z'))},
		{"[  ab] [ab  ]", FString::Printf(TEXT("[%4s] [%-4s]"), TEXT("ab"), TEXT("ab"))},
		{"\xE4\xB8\xAD\xE6\x96\x87!", FString::Printf(TEXT("%s!"), UTF8_TO_TCHAR("\xE4\xB8\xAD\xE6\x96\x87"))},
		{"", FString::Printf(TEXT("%s"), *FString())},
		{"ok=1 files=12", FString::Printf(TEXT("ok=%d files=%d"), true, 12)},
	};
	for (const FCase& Case : Cases)
	{
		// Results are compared as UTF-8 so the non-ASCII case matches its byte literal.
		EXPECT_EQ(ToUtf8(Case.Actual), std::string(Case.Expected));
	}
}

// ==, <, GetTypeHash and the search family ignore case; Equals and Compare do not, unless asked.
TEST(StringsTest, CaseRulesMatchTheEngine)
{
	const FString Upper(TEXT("Content-Type"));
	const FString Lower(TEXT("content-type"));

	// Equality holds with a plain TCHAR pointer on either side, not only between FStrings.
	EXPECT_TRUE(Upper == Lower);
	EXPECT_TRUE(Upper == TEXT("CONTENT-TYPE"));
	EXPECT_TRUE(TEXT("CONTENT-TYPE") == Upper);
	EXPECT_FALSE(Upper != Lower);
	// Neither string is less than the other, so sorted containers treat the two spellings as one
	// key, consistent with == and the equal hashes below.
	EXPECT_FALSE(Upper < Lower);
	EXPECT_FALSE(Lower < Upper);
	EXPECT_EQ(GetTypeHash(Upper), GetTypeHash(Lower));

	// Equals and Compare default to case-sensitive, the opposite of ==.
	EXPECT_FALSE(Upper.Equals(Lower));
	EXPECT_TRUE(Upper.Equals(Lower, ESearchCase::IgnoreCase));
	EXPECT_NE(Upper.Compare(Lower), 0);
	EXPECT_EQ(Upper.Compare(Lower, ESearchCase::IgnoreCase), 0);

	struct FSearchCase
	{
		const TCHAR* Label;
		bool bDefault;
		bool bCaseSensitive;
	};
	const FString Path(TEXT("/Game/Velumo/Oak.uasset"));
	// Each entry pairs the default call, which must match despite the case mismatch, with the
	// CaseSensitive call, which must not. Find's 13 is the index where "Oak" starts in Path. The
	// case-sensitive Replace finds no "OAK", so no "Elm" appears.
	const FSearchCase Cases[] = {
		{TEXT("StartsWith"), Path.StartsWith(TEXT("/game/")), Path.StartsWith(TEXT("/game/"), ESearchCase::CaseSensitive)},
		{TEXT("EndsWith"), Path.EndsWith(TEXT(".UASSET")), Path.EndsWith(TEXT(".UASSET"), ESearchCase::CaseSensitive)},
		{TEXT("Contains"), Path.Contains(TEXT("VELUMO")), Path.Contains(TEXT("VELUMO"), ESearchCase::CaseSensitive)},
		{TEXT("Find"), Path.Find(TEXT("oak")) == 13, Path.Find(TEXT("oak"), ESearchCase::CaseSensitive) == 13},
		{TEXT("Replace"), Path.Replace(TEXT("OAK"), TEXT("Elm")) == TEXT("/Game/Velumo/Elm.uasset"),
			Path.Replace(TEXT("OAK"), TEXT("Elm"), ESearchCase::CaseSensitive).Contains(TEXT("Elm"))},
	};
	for (const FSearchCase& Case : Cases)
	{
		EXPECT_TRUE(Case.bDefault) << ToUtf8(Case.Label);
		EXPECT_FALSE(Case.bCaseSensitive) << ToUtf8(Case.Label);
	}
}

TEST(StringsTest, EmptyStringsAreEqualWhateverTheirOrigin)
{
	const FString Default;
	const FString FromLiteral(TEXT(""));
	FString Emptied(TEXT("x"));
	// Removing the only character leaves an empty string that must behave like the other two.
	Emptied.RemoveAt(0);

	const FString* Empties[] = {&Default, &FromLiteral, &Emptied};
	for (const FString* Empty : Empties)
	{
		EXPECT_TRUE(Empty->IsEmpty());
		EXPECT_EQ(Empty->Len(), 0);
		// Dereferencing yields a non-null pointer to a terminator even for a default-constructed
		// string. Callers may therefore pass *String to C-style APIs without a null check.
		ASSERT_NE(**Empty, nullptr);
		EXPECT_EQ((**Empty)[0], TEXT('\0'));
		EXPECT_TRUE(*Empty == Default);
		EXPECT_TRUE(Empty->Equals(Default));
		EXPECT_EQ(GetTypeHash(*Empty), GetTypeHash(Default));
	}
	EXPECT_TRUE(Default == TEXT(""));
}

TEST(StringsTest, OrderingFoldsToLowerCase)
{
	// Folding to lower case puts '_' (0x5F) before letters; folding to upper would not.
	EXPECT_TRUE(FString(TEXT("a_b")) < FString(TEXT("aB")));
	EXPECT_TRUE(FString(TEXT("Apple")) < FString(TEXT("banana")));
	// After folding, a string that is a prefix of the other sorts first.
	EXPECT_TRUE(FString(TEXT("abc")) < FString(TEXT("ABCD")));
	// The case-insensitive compare meets '_' (0x5F) against 'b' (0x62) and is negative. The
	// case-sensitive one below meets 'B' (0x42), so it is positive.
	EXPECT_LT(FString(TEXT("a_b")).Compare(TEXT("aB"), ESearchCase::IgnoreCase), 0);
	EXPECT_GT(FString(TEXT("a_b")).Compare(TEXT("aB")), 0);
}

TEST(StringsTest, SubstringsClampInsteadOfAsserting)
{
	const FString Text(TEXT("abcdef"));
	struct FCase
	{
		FString Actual;
		const TCHAR* Expected;
	};
	// Out-of-range arguments clamp: Left(-1) is empty and Right(99) is the whole text. Mid(-2, 4)
	// clamps the start to 0 and keeps the end at -2 + 4 = 2, giving "ab"; Mid(9, 1) starts past
	// the end and is empty. TrimChar removes one '/' at each end. The / operator adds a separator
	// only when the left side lacks one and is not empty.
	const FCase Cases[] = {
		{Text.Left(4000), TEXT("abcdef")},
		{Text.Left(-1), TEXT("")},
		{Text.LeftChop(2), TEXT("abcd")},
		{Text.LeftChop(10), TEXT("")},
		{Text.Right(2), TEXT("ef")},
		{Text.Right(99), TEXT("abcdef")},
		{Text.RightChop(2), TEXT("cdef")},
		{Text.RightChop(99), TEXT("")},
		{Text.Mid(2, 2), TEXT("cd")},
		{Text.Mid(4), TEXT("ef")},
		{Text.Mid(-2, 4), TEXT("ab")},
		{Text.Mid(9, 1), TEXT("")},
		{FString(TEXT(" \t x y \r\n")).TrimStartAndEnd(), TEXT("x y")},
		{FString(TEXT("\"q\"")).TrimQuotes(), TEXT("q")},
		{FString(TEXT("//a//")).TrimChar(TEXT('/')), TEXT("/a/")},
		{FString(TEXT("Dir")) / TEXT("File"), TEXT("Dir/File")},
		{FString(TEXT("Dir/")) / TEXT("File"), TEXT("Dir/File")},
		{FString() / TEXT("File"), TEXT("File")},
	};
	for (const FCase& Case : Cases)
	{
		// Equals is case-sensitive here, so each check also pins the letter case of its result.
		EXPECT_TRUE(Case.Actual.Equals(Case.Expected)) << ToUtf8(Case.Actual) << " vs " << ToUtf8(Case.Expected);
	}
}

TEST(StringsTest, SplitAndParseIntoArray)
{
	FString Left(TEXT("untouched"));
	FString Right(TEXT("untouched"));
	// A failed split leaves both outputs as they were.
	EXPECT_FALSE(FString(TEXT("no separator")).Split(TEXT("="), &Left, &Right));
	EXPECT_EQ(Left, TEXT("untouched"));
	EXPECT_EQ(Right, TEXT("untouched"));

	// By default the split happens at the first separator; with FromEnd, as in the next call, it
	// happens at the last.
	EXPECT_TRUE(FString(TEXT("a=b=c")).Split(TEXT("="), &Left, &Right));
	EXPECT_EQ(Left, TEXT("a"));
	EXPECT_EQ(Right, TEXT("b=c"));
	EXPECT_TRUE(FString(TEXT("a=b=c")).Split(TEXT("="), &Left, &Right, ESearchCase::IgnoreCase, ESearchDir::FromEnd));
	EXPECT_EQ(Left, TEXT("a=b"));
	EXPECT_EQ(Right, TEXT("c"));

	struct FCase
	{
		const TCHAR* Source;
		bool bCullEmpty;
		TArray<FString> Expected;
	};
	// Trailing and doubled commas produce empty pieces unless culled. An empty source yields no
	// pieces at all, not one empty piece.
	const FCase Cases[] = {
		{TEXT("a,b,,c,"), true, {TEXT("a"), TEXT("b"), TEXT("c")}},
		{TEXT("a,b,,c,"), false, {TEXT("a"), TEXT("b"), TEXT(""), TEXT("c"), TEXT("")}},
		{TEXT(""), false, {}},
		{TEXT("solo"), true, {TEXT("solo")}},
	};
	for (const FCase& Case : Cases)
	{
		// The array is preloaded with "stale" to show that ParseIntoArray clears it first. The
		// returned count equals the resulting number of elements.
		TArray<FString> Pieces = {TEXT("stale")};
		const int32 Count = FString(Case.Source).ParseIntoArray(Pieces, TEXT(","), Case.bCullEmpty);
		EXPECT_EQ(Count, Pieces.Num());
		EXPECT_EQ(Pieces, Case.Expected) << ToUtf8(Case.Source);
	}

	TArray<FString> Lines;
	// "\r\n", a lone '\r' and '\n' all end a line, and the empty line between "three" and "four"
	// is dropped.
	FString(TEXT("one\r\ntwo\rthree\n\nfour")).ParseIntoArrayLines(Lines);
	EXPECT_EQ(Lines, (TArray<FString>{TEXT("one"), TEXT("two"), TEXT("three"), TEXT("four")}));
}

TEST(StringsTest, NumbersParseAsC)
{
	struct FCase
	{
		const TCHAR* Text;
		int64 Value;
		bool bNumeric;
	};
	// Atoi64 reads a leading number and stops at the first character it cannot use: "10rc1" gives
	// 10 and "1.5" gives 1. IsNumeric judges the whole text, so "1.5" passes while "  12" fails
	// despite parsing. "9999999999" shows that the 64-bit parse holds values above 32 bits.
	const FCase Cases[] = {
		{TEXT("42"), 42, true},
		{TEXT("-17"), -17, true},
		{TEXT("+8"), 8, true},
		{TEXT("10rc1"), 10, false},
		{TEXT("  12"), 12, false},
		{TEXT("1.5"), 1, true},
		{TEXT("1.2.3"), 1, false},
		{TEXT("abc"), 0, false},
		{TEXT(""), 0, false},
		{TEXT("9999999999"), 9999999999, true},
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FCString::Atoi64(Case.Text), Case.Value) << ToUtf8(Case.Text);
		EXPECT_EQ(FString(Case.Text).IsNumeric(), Case.bNumeric) << ToUtf8(Case.Text);
	}
	EXPECT_EQ(FCString::Atoi(TEXT("10rc1")), 10);
	EXPECT_DOUBLE_EQ(FCString::Atod(TEXT("2.5e3")), 2500.0);
	// SanitizeFloat keeps ".0" on whole numbers and adds no padding to fractions.
	EXPECT_EQ(FString::SanitizeFloat(2.0), TEXT("2.0"));
	EXPECT_EQ(FString::SanitizeFloat(0.125), TEXT("0.125"));
	// Each byte prints as two uppercase hex digits, in input order.
	EXPECT_EQ(BytesToHex(reinterpret_cast<const uint8*>("\x01\xAB\xff"), 3), TEXT("01ABFF"));
}

TEST(StringsTest, NamesIgnoreCaseAndKeepTheFirstSpelling)
{
	// The first spelling stored wins, so this name must not have been created earlier in the
	// process. Later spellings compare equal to it and print as the first.
	const FName First(TEXT("VelumoTabFirstSpelling"));
	const FName Second(TEXT("VELUMOTABFIRSTSPELLING"));
	EXPECT_TRUE(First == Second);
	EXPECT_EQ(GetTypeHash(First), GetTypeHash(Second));
	EXPECT_EQ(Second.ToString(), TEXT("VelumoTabFirstSpelling"));
	EXPECT_TRUE(Second.ToString().Equals(TEXT("VelumoTabFirstSpelling")));

	EXPECT_TRUE(FName().IsNone());
	EXPECT_TRUE(FName(TEXT("")).IsNone());
	// Lookups of built-in names ignore case too.
	EXPECT_TRUE(FName(TEXT("none")) == NAME_None);
	EXPECT_TRUE(FName(TEXT("stream")) == NAME_Stream);
	// FNAME_Find only looks a name up: an unregistered name comes back as None and is not added.
	EXPECT_TRUE(FName(TEXT("NeverAddedBefore"), FNAME_Find).IsNone());

	// Many threads adding the same names must agree on one entry per name.
	std::vector<std::thread> Threads;
	// The vector is sized before any thread starts, so each thread appends only to its own inner
	// vector and no inner vector is shared.
	std::vector<std::vector<FName>> Seen(4);
	for (int32 ThreadIndex = 0; ThreadIndex < 4; ++ThreadIndex)
	{
		Threads.emplace_back([ThreadIndex, &Seen]()
		{
			for (int32 Index = 0; Index < 300; ++Index)
			{
				// Even threads use lower case and odd threads upper case, so each index is added
				// under two spellings at the same time.
				const FString Spelling = ThreadIndex % 2 ? FString::Printf(TEXT("THREADNAME%d"), Index) : FString::Printf(TEXT("threadname%d"), Index);
				Seen[ThreadIndex].push_back(FName(*Spelling));
			}
		});
	}
	for (std::thread& Thread : Threads)
	{
		Thread.join();
	}
	for (int32 Index = 0; Index < 300; ++Index)
	{
		// For each index, the names from all four threads must compare equal, which requires the
		// concurrent adds to have agreed on one entry.
		EXPECT_TRUE(Seen[0][Index] == Seen[1][Index] && Seen[1][Index] == Seen[2][Index] && Seen[2][Index] == Seen[3][Index]);
	}
}

TEST(StringsTest, TextFormatFillsOrderedAndNamedArguments)
{
	// Integer arguments get group separators: 1234 becomes "1,234", while 999 needs none.
	const FText Ordered = FText::Format(FText::FromString(TEXT("{0} of {1} ({2})")), FText::FromString(TEXT("Oak")), 1234, 999);
	EXPECT_EQ(Ordered.ToString(), TEXT("Oak of 1,234 (999)"));

	FFormatNamedArguments Arguments;
	Arguments.Add(TEXT("Slug"), FText::FromString(TEXT("oak-tree")));
	Arguments.Add(TEXT("Count"), 1000000);
	// An unknown argument stays as literal text, and backticks escape braces, so "`{Slug`}" prints
	// as "{Slug}".
	const FText Named = FText::Format(FText::FromString(TEXT("{Slug}: {Count} files, {Unknown}, `{Slug`}")), Arguments);
	EXPECT_EQ(Named.ToString(), TEXT("oak-tree: 1,000,000 files, {Unknown}, {Slug}"));

	EXPECT_TRUE(FText().IsEmpty());
	EXPECT_TRUE(FText::GetEmpty().IsEmpty());
	EXPECT_EQ(FText::AsNumber(-1234567).ToString(), TEXT("-1,234,567"));
	EXPECT_EQ(FText::AsNumber(2.5).ToString(), TEXT("2.5"));
	EXPECT_TRUE(FText::AsCultureInvariant(TEXT("x")).IsCultureInvariant());
	// EqualTo is case-sensitive; EqualToCaseIgnored is the variant that ignores case.
	EXPECT_FALSE(FText::FromString(TEXT("a")).EqualTo(FText::FromString(TEXT("A"))));
	EXPECT_TRUE(FText::FromString(TEXT("a")).EqualToCaseIgnored(FText::FromString(TEXT("A"))));
}
