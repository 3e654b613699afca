#pragma once

#include "CoreTypes.h"
#include "Containers/StringFwd.h"
#include "Containers/StringView.h"
#include "Containers/UnrealString.h"
#include "Templates/TypeHash.h"
#include "UObject/UnrealNames.h"

enum EFindName
{
	/** Only find an existing name; an unknown one yields NAME_None. */
	FNAME_Find,
	/** Find the name, adding it when it is new. */
	FNAME_Add,
};

#define NAME_NO_NUMBER_INTERNAL 0
#define NAME_NO_NUMBER NAME_NO_NUMBER_INTERNAL

/**
 * An immutable, interned name. Names compare without case; the table keeps the spelling that was seen first.
 * The table is global and thread-safe; a name is a small index and cheap to copy and compare.
 */
class CORE_API FName
{
public:
	constexpr FName() = default;

	constexpr FName(EName Name)
		: Index(static_cast<int32>(Name))
	{
	}

	FName(const TCHAR* Name, EFindName FindType = FNAME_Add);
	FName(const ANSICHAR* Name, EFindName FindType = FNAME_Add);
	FName(FStringView Name, EFindName FindType = FNAME_Add);
	FName(int32 Len, const TCHAR* Name, EFindName FindType = FNAME_Add);

	[[nodiscard]] FString ToString() const;
	void ToString(FString& Out) const;
	void AppendString(FString& Out) const;
	[[nodiscard]] FString GetPlainNameString() const
	{
		return ToString();
	}

	[[nodiscard]] constexpr bool IsNone() const
	{
		return Index == 0;
	}

	[[nodiscard]] constexpr bool IsValid() const
	{
		return Index >= 0;
	}

	[[nodiscard]] constexpr int32 GetComparisonIndex() const
	{
		return Index;
	}

	[[nodiscard]] constexpr int32 GetDisplayIndex() const
	{
		return Index;
	}

	[[nodiscard]] constexpr int32 GetNumber() const
	{
		return NAME_NO_NUMBER_INTERNAL;
	}

	/** Lexical comparison without case: <0, 0, >0. */
	[[nodiscard]] int32 Compare(const FName& Other) const;

	[[nodiscard]] bool LexicalLess(const FName& Other) const
	{
		return Compare(Other) < 0;
	}

	[[nodiscard]] constexpr bool FastLess(const FName& Other) const
	{
		return Index < Other.Index;
	}

	[[nodiscard]] constexpr bool IsEqual(const FName& Other) const
	{
		return Index == Other.Index;
	}

	[[nodiscard]] friend constexpr bool operator==(FName Lhs, FName Rhs)
	{
		return Lhs.Index == Rhs.Index;
	}

	[[nodiscard]] friend constexpr bool operator==(FName Lhs, EName Rhs)
	{
		return Lhs.Index == static_cast<int32>(Rhs);
	}

	/** Case-insensitive comparison with a string, without adding it to the table. */
	[[nodiscard]] bool operator==(const TCHAR* Other) const;

	[[nodiscard]] friend constexpr uint32 GetTypeHash(FName Name)
	{
		return static_cast<uint32>(Name.Index);
	}

private:
	int32 Index = 0;
};

struct FNameLexicalLess
{
	bool operator()(const FName& A, const FName& B) const
	{
		return A.LexicalLess(B);
	}
};

struct FNameFastLess
{
	bool operator()(const FName& A, const FName& B) const
	{
		return A.FastLess(B);
	}
};

[[nodiscard]] inline FString LexToString(const FName& Name)
{
	return Name.ToString();
}

inline void LexFromString(FName& OutValue, const TCHAR* Buffer)
{
	OutValue = FName(Buffer);
}

class FArchive;

enum ELinkerNameTableConstructor
{
	ENAME_LinkerConstructor
};

/** A name as a package's name table stores it; exists only for loading and saving. */
struct FNameEntrySerialized
{
	explicit FNameEntrySerialized(enum ELinkerNameTableConstructor)
	{
	}

	bool bIsWide = false;
	ANSICHAR AnsiName[NAME_SIZE] = {};
	WIDECHAR WideName[NAME_SIZE] = {};
	/** No longer used when loading; recomputed when saving. */
	uint16 NonCasePreservingHash = 0;
	uint16 CasePreservingHash = 0;

	CORE_API FString GetPlainNameString() const;
	const ANSICHAR* GetAnsiName() const
	{
		return AnsiName;
	}
	const WIDECHAR* GetWideName() const
	{
		return WideName;
	}

	/** Length-prefixed 8-bit or (negative length) UTF-16 text with its terminator, then the two hashes. */
	friend CORE_API FArchive& operator<<(FArchive& Ar, FNameEntrySerialized& E);
};
