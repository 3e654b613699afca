#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/Map.h"
#include "Containers/UnrealString.h"
#include "Internationalization/CulturePointer.h"
#include "Templates/SharedPointer.h"
#include "Templates/UnrealTemplate.h"
#include "UObject/NameTypes.h"

#include <type_traits>

class FText;
class FTextFormat;
class FFormatArgumentValue;

/** Key funcs for localisation keys: FString keys compared and hashed with case. */
template <typename ValueType>
struct FLocKeyMapFuncs : BaseKeyFuncs<TPair<FString, ValueType>, FString, false>
{
	using KeyInitType = const FString&;
	using ElementInitType = const TPair<FString, ValueType>&;

	static const FString& GetSetKey(ElementInitType Element)
	{
		return Element.Key;
	}

	static bool Matches(KeyInitType A, KeyInitType B)
	{
		return A.Equals(B, ESearchCase::CaseSensitive);
	}

	static uint32 GetKeyHash(KeyInitType Key)
	{
		uint32 Hash = 2166136261u;
		for (const TCHAR Char : Key)
		{
			Hash = (Hash ^ static_cast<uint16>(Char)) * 16777619u;
		}
		return Hash;
	}
};

using FFormatNamedArguments = TMap<FString, FFormatArgumentValue, FDefaultSetAllocator, FLocKeyMapFuncs<FFormatArgumentValue>>;
using FFormatOrderedArguments = TArray<FFormatArgumentValue>;

namespace ETextComparisonLevel
{
	enum Type
	{
		Default,
		Primary,
		Secondary,
		Tertiary,
		Quaternary,
		Quinary,
	};
}

enum class ERoundingMode : uint8
{
	HalfToEven,
	HalfFromZero,
	HalfToZero,
	FromZero,
	ToZero,
	ToNegativeInfinity,
	ToPositiveInfinity,
};

/** How AsNumber writes a number. The defaults group digits and keep up to three fractional digits. */
struct CORE_API FNumberFormattingOptions
{
	bool AlwaysSign = false;
	bool UseGrouping = true;
	ERoundingMode RoundingMode = ERoundingMode::HalfToEven;
	int32 MinimumIntegralDigits = 1;
	int32 MaximumIntegralDigits = 324;
	int32 MinimumFractionalDigits = 0;
	int32 MaximumFractionalDigits = 3;

	FNumberFormattingOptions& SetAlwaysSign(bool InValue)
	{
		AlwaysSign = InValue;
		return *this;
	}

	FNumberFormattingOptions& SetUseGrouping(bool InValue)
	{
		UseGrouping = InValue;
		return *this;
	}

	FNumberFormattingOptions& SetRoundingMode(ERoundingMode InValue)
	{
		RoundingMode = InValue;
		return *this;
	}

	FNumberFormattingOptions& SetMinimumIntegralDigits(int32 InValue)
	{
		MinimumIntegralDigits = InValue;
		return *this;
	}

	FNumberFormattingOptions& SetMaximumIntegralDigits(int32 InValue)
	{
		MaximumIntegralDigits = InValue;
		return *this;
	}

	FNumberFormattingOptions& SetMinimumFractionalDigits(int32 InValue)
	{
		MinimumFractionalDigits = InValue;
		return *this;
	}

	FNumberFormattingOptions& SetMaximumFractionalDigits(int32 InValue)
	{
		MaximumFractionalDigits = InValue;
		return *this;
	}

	static const FNumberFormattingOptions& DefaultWithGrouping();
	static const FNumberFormattingOptions& DefaultNoGrouping();
};

/**
 * Text shown to the user. The host has no translation tables: a localised text shows its source string.
 * Copies share nothing mutable; a text never changes after it is made.
 */
class CORE_API FText
{
public:
	FText();

	[[nodiscard]] static const FText& GetEmpty();

	[[nodiscard]] static FText FromString(const FString& String);
	[[nodiscard]] static FText FromString(FString&& String);
	[[nodiscard]] static FText FromStringView(FStringView String);
	[[nodiscard]] static FText FromName(const FName& Val);
	[[nodiscard]] static FText AsCultureInvariant(const FString& String);
	[[nodiscard]] static FText AsCultureInvariant(FString&& String);
	[[nodiscard]] static FText AsCultureInvariant(FText Text);
	/** What LOCTEXT and NSLOCTEXT make: a localisable text whose display string is its source. */
	[[nodiscard]] static FText AsLocalizable_Advanced(const TCHAR* Namespace, const TCHAR* Key, const TCHAR* String);

	[[nodiscard]] static FText AsNumber(int32 Val, const FNumberFormattingOptions* const Options = nullptr, const FCulturePtr& TargetCulture = nullptr);
	[[nodiscard]] static FText AsNumber(int64 Val, const FNumberFormattingOptions* const Options = nullptr, const FCulturePtr& TargetCulture = nullptr);
	[[nodiscard]] static FText AsNumber(uint32 Val, const FNumberFormattingOptions* const Options = nullptr, const FCulturePtr& TargetCulture = nullptr);
	[[nodiscard]] static FText AsNumber(uint64 Val, const FNumberFormattingOptions* const Options = nullptr, const FCulturePtr& TargetCulture = nullptr);
	[[nodiscard]] static FText AsNumber(float Val, const FNumberFormattingOptions* const Options = nullptr, const FCulturePtr& TargetCulture = nullptr);
	[[nodiscard]] static FText AsNumber(double Val, const FNumberFormattingOptions* const Options = nullptr, const FCulturePtr& TargetCulture = nullptr);
	[[nodiscard]] static FText AsPercent(double Val, const FNumberFormattingOptions* const Options = nullptr, const FCulturePtr& TargetCulture = nullptr);

	[[nodiscard]] const FString& ToString() const
	{
		return DisplayString;
	}

	[[nodiscard]] FString BuildSourceString() const
	{
		return DisplayString;
	}

	[[nodiscard]] bool IsEmpty() const
	{
		return DisplayString.IsEmpty();
	}

	[[nodiscard]] bool IsEmptyOrWhitespace() const;

	[[nodiscard]] bool IsCultureInvariant() const
	{
		return bCultureInvariant;
	}

	[[nodiscard]] bool IsTransient() const
	{
		return false;
	}

	[[nodiscard]] bool IsFromStringTable() const
	{
		return false;
	}

	[[nodiscard]] bool ShouldGatherForLocalization() const
	{
		return bLocalizable;
	}

	/** Case-sensitive unless the level says otherwise (Primary ignores case). */
	[[nodiscard]] bool EqualTo(const FText& Other, const ETextComparisonLevel::Type ComparisonLevel = ETextComparisonLevel::Default) const;
	[[nodiscard]] bool EqualToCaseIgnored(const FText& Other) const;
	[[nodiscard]] int32 CompareTo(const FText& Other, const ETextComparisonLevel::Type ComparisonLevel = ETextComparisonLevel::Default) const;
	[[nodiscard]] int32 CompareToCaseIgnored(const FText& Other) const;
	/** Same kind of text with the same string. */
	[[nodiscard]] bool IdenticalTo(const FText& Other) const;

	[[nodiscard]] FText ToUpper() const;
	[[nodiscard]] FText ToLower() const;
	[[nodiscard]] static FText TrimPreceding(const FText& InText);
	[[nodiscard]] static FText TrimTrailing(const FText& InText);
	[[nodiscard]] static FText TrimPrecedingAndTrailing(const FText& InText);

	[[nodiscard]] static FText Join(const FText& Delimiter, const TArray<FText>& Args);

	/** Replaces {0}, {1}... (ordered) or {Name} (named); an argument that is missing stays as written. */
	[[nodiscard]] static FText Format(FTextFormat Fmt, FFormatNamedArguments InArguments);
	[[nodiscard]] static FText Format(FTextFormat Fmt, FFormatOrderedArguments InArguments);

	template <typename... ArgTypes>
	[[nodiscard]] static FText Format(FTextFormat Fmt, ArgTypes&&... Args);

	template <typename... ArgTypes>
	[[nodiscard]] static FText FormatOrdered(FTextFormat Fmt, ArgTypes&&... Args);

	/** FormatNamed(Fmt, TEXT("Name"), Value, TEXT("Other"), Value...). */
	template <typename... ArgTypes>
	[[nodiscard]] static FText FormatNamed(FTextFormat Fmt, ArgTypes&&... Args);

private:
	FText(FString&& InDisplayString, bool bInCultureInvariant, bool bInLocalizable);

	template <typename NameType, typename ValueType, typename... ArgTypes>
	static void AddNamedArguments(FFormatNamedArguments& OutArguments, NameType&& Name, ValueType&& Value, ArgTypes&&... Args);

	static void AddNamedArguments(FFormatNamedArguments&)
	{
	}

	FString DisplayString;
	bool bCultureInvariant = false;
	bool bLocalizable = false;
};

enum class EFormatArgumentType : uint8
{
	Int,
	UInt,
	Float,
	Double,
	Text,
	Gender,
};

/** One argument of FText::Format: a number or a text (not an FString: wrap it in FText::FromString). */
class CORE_API FFormatArgumentValue
{
public:
	FFormatArgumentValue()
		: Type(EFormatArgumentType::Text)
		, IntValue(0)
	{
	}

	FFormatArgumentValue(const int32 Value)
		: Type(EFormatArgumentType::Int)
		, IntValue(Value)
	{
	}

	FFormatArgumentValue(const uint32 Value)
		: Type(EFormatArgumentType::UInt)
		, UIntValue(Value)
	{
	}

	FFormatArgumentValue(const int64 Value)
		: Type(EFormatArgumentType::Int)
		, IntValue(Value)
	{
	}

	FFormatArgumentValue(const uint64 Value)
		: Type(EFormatArgumentType::UInt)
		, UIntValue(Value)
	{
	}

	FFormatArgumentValue(const float Value)
		: Type(EFormatArgumentType::Float)
		, FloatValue(Value)
	{
	}

	FFormatArgumentValue(const double Value)
		: Type(EFormatArgumentType::Double)
		, DoubleValue(Value)
	{
	}

	FFormatArgumentValue(const FText& Value)
		: Type(EFormatArgumentType::Text)
		, IntValue(0)
		, TextValue(Value)
	{
	}

	FFormatArgumentValue(FText&& Value)
		: Type(EFormatArgumentType::Text)
		, IntValue(0)
		, TextValue(MoveTemp(Value))
	{
	}

	[[nodiscard]] EFormatArgumentType GetType() const
	{
		return Type;
	}

	[[nodiscard]] int64 GetIntValue() const
	{
		return IntValue;
	}

	[[nodiscard]] uint64 GetUIntValue() const
	{
		return UIntValue;
	}

	[[nodiscard]] float GetFloatValue() const
	{
		return FloatValue;
	}

	[[nodiscard]] double GetDoubleValue() const
	{
		return DoubleValue;
	}

	[[nodiscard]] const FText& GetTextValue() const
	{
		return TextValue;
	}

	/** The argument as Format writes it: numbers as AsNumber does. */
	[[nodiscard]] FString ToFormattedString() const;

private:
	EFormatArgumentType Type;
	union
	{
		int64 IntValue;
		uint64 UIntValue;
		float FloatValue;
		double DoubleValue;
	};
	FText TextValue;
};

/** A parsed format pattern. Made implicitly from an FText. */
class CORE_API FTextFormat
{
public:
	FTextFormat() = default;

	FTextFormat(const FText& InText)
		: SourceText(InText)
	{
	}

	[[nodiscard]] static FTextFormat FromString(const FString& InString)
	{
		return FTextFormat(FText::FromString(InString));
	}

	[[nodiscard]] static FTextFormat FromString(FString&& InString)
	{
		return FTextFormat(FText::FromString(MoveTemp(InString)));
	}

	[[nodiscard]] const FText& GetSourceText() const
	{
		return SourceText;
	}

	[[nodiscard]] bool IsValid() const
	{
		return true;
	}

private:
	FText SourceText;
};

template <typename... ArgTypes>
FText FText::Format(FTextFormat Fmt, ArgTypes&&... Args)
{
	return FormatOrdered(MoveTemp(Fmt), static_cast<ArgTypes&&>(Args)...);
}

template <typename... ArgTypes>
FText FText::FormatOrdered(FTextFormat Fmt, ArgTypes&&... Args)
{
	FFormatOrderedArguments Arguments;
	Arguments.Reserve(sizeof...(Args));
	(Arguments.Emplace(static_cast<ArgTypes&&>(Args)), ...);
	return Format(MoveTemp(Fmt), MoveTemp(Arguments));
}

template <typename... ArgTypes>
FText FText::FormatNamed(FTextFormat Fmt, ArgTypes&&... Args)
{
	static_assert(sizeof...(Args) % 2 == 0, "FormatNamed takes name and value pairs");
	FFormatNamedArguments Arguments;
	AddNamedArguments(Arguments, static_cast<ArgTypes&&>(Args)...);
	return Format(MoveTemp(Fmt), MoveTemp(Arguments));
}

template <typename NameType, typename ValueType, typename... ArgTypes>
void FText::AddNamedArguments(FFormatNamedArguments& OutArguments, NameType&& Name, ValueType&& Value, ArgTypes&&... Args)
{
	OutArguments.Emplace(FString(static_cast<NameType&&>(Name)), FFormatArgumentValue(static_cast<ValueType&&>(Value)));
	AddNamedArguments(OutArguments, static_cast<ArgTypes&&>(Args)...);
}

[[nodiscard]] inline FString LexToString(const FText& Text)
{
	return Text.ToString();
}

// Localisation macros. The host shows the source text; the namespace and key are kept for the record only.
#define LOCTEXT(InKey, InTextLiteral) FText::AsLocalizable_Advanced(TEXT(LOCTEXT_NAMESPACE), TEXT(InKey), TEXT(InTextLiteral))
#define NSLOCTEXT(InNamespace, InKey, InTextLiteral) FText::AsLocalizable_Advanced(TEXT(InNamespace), TEXT(InKey), TEXT(InTextLiteral))
#define INVTEXT(InTextLiteral) FText::AsCultureInvariant(FString(TEXT(InTextLiteral)))
