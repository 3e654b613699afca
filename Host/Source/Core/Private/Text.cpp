#include "Internationalization/Text.h"

#include <charconv>
#include <cmath>

namespace
{
	// Numbers are written with the English/invariant rules: ',' between groups of three, '.' before fractions.
	constexpr TCHAR GroupSeparator = TEXT(',');
	constexpr TCHAR DecimalSeparator = TEXT('.');

	const FNumberFormattingOptions& OptionsOrDefault(const FNumberFormattingOptions* Options)
	{
		return Options ? *Options : FNumberFormattingOptions::DefaultWithGrouping();
	}

	/** Writes sign, grouped integral digits and fractional digits (already rounded) as the options ask. */
	FString BuildNumber(bool bNegative, FStringView IntegralDigits, FStringView FractionalDigits, const FNumberFormattingOptions& Options)
	{
		FString Integral(IntegralDigits);
		while (Integral.Len() < Options.MinimumIntegralDigits)
		{
			Integral.InsertAt(0, TEXT('0'));
		}
		FString Fraction(FractionalDigits);
		while (Fraction.Len() > Options.MinimumFractionalDigits && Fraction.EndsWith(TEXT("0"), ESearchCase::CaseSensitive))
		{
			Fraction.LeftChopInline(1, false);
		}
		while (Fraction.Len() < Options.MinimumFractionalDigits)
		{
			Fraction.AppendChar(TEXT('0'));
		}

		FString Result;
		if (bNegative)
		{
			Result.AppendChar(TEXT('-'));
		}
		else if (Options.AlwaysSign)
		{
			Result.AppendChar(TEXT('+'));
		}
		for (int32 Index = 0; Index < Integral.Len(); ++Index)
		{
			if (Options.UseGrouping && Index > 0 && (Integral.Len() - Index) % 3 == 0)
			{
				Result.AppendChar(GroupSeparator);
			}
			Result.AppendChar(Integral[Index]);
		}
		if (!Fraction.IsEmpty())
		{
			Result.AppendChar(DecimalSeparator);
			Result += Fraction;
		}
		return Result;
	}

	FString FormatUnsigned(bool bNegative, uint64 Magnitude, const FNumberFormattingOptions& Options)
	{
		char Digits[32];
		const std::to_chars_result Result = std::to_chars(Digits, Digits + sizeof(Digits), Magnitude);
		const FString Integral(static_cast<int32>(Result.ptr - Digits), Digits);
		return BuildNumber(bNegative && Magnitude != 0, FStringView(*Integral, Integral.Len()), FStringView(), Options);
	}

	double RoundScaled(double Scaled, ERoundingMode Mode)
	{
		switch (Mode)
		{
		case ERoundingMode::HalfFromZero:
			return std::round(Scaled);
		case ERoundingMode::HalfToZero:
			return std::trunc(Scaled) + (std::fabs(Scaled - std::trunc(Scaled)) > 0.5 ? (Scaled < 0 ? -1.0 : 1.0) : 0.0);
		case ERoundingMode::FromZero:
			return Scaled < 0 ? std::floor(Scaled) : std::ceil(Scaled);
		case ERoundingMode::ToZero:
			return std::trunc(Scaled);
		case ERoundingMode::ToNegativeInfinity:
			return std::floor(Scaled);
		case ERoundingMode::ToPositiveInfinity:
			return std::ceil(Scaled);
		case ERoundingMode::HalfToEven:
		default:
			return std::nearbyint(Scaled);
		}
	}

	FString FormatDouble(double Value, const FNumberFormattingOptions& Options)
	{
		if (std::isnan(Value))
		{
			return TEXT("NaN");
		}
		if (std::isinf(Value))
		{
			return Value < 0 ? TEXT("-Infinity") : TEXT("Infinity");
		}
		const int32 FractionDigits = std::clamp(Options.MaximumFractionalDigits, 0, 17);
		double Magnitude = std::fabs(Value);
		char Buffer[400];
		std::to_chars_result Result;
		if (Options.RoundingMode == ERoundingMode::HalfToEven)
		{
			// to_chars rounds the exact binary value, ties to even.
			Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Magnitude, std::chars_format::fixed, FractionDigits);
		}
		else
		{
			const double Scale = std::pow(10.0, FractionDigits);
			const double Rounded = std::fabs(RoundScaled(Value * Scale, Options.RoundingMode)) / Scale;
			Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Rounded, std::chars_format::fixed, FractionDigits);
		}
		const FString Text(static_cast<int32>(Result.ptr - Buffer), Buffer);
		FString Integral = Text;
		FString Fraction;
		Text.Split(TEXT("."), &Integral, &Fraction);
		const bool bAllZero = !Integral.Replace(TEXT("0"), TEXT("")).Len() && !Fraction.Replace(TEXT("0"), TEXT("")).Len();
		const bool bNegative = std::signbit(Value) && !bAllZero;
		return BuildNumber(bNegative, FStringView(*Integral, Integral.Len()), FStringView(*Fraction, Fraction.Len()), Options);
	}

	bool IsOrderedName(const FString& Name, int32& OutIndex)
	{
		if (Name.IsEmpty() || Name.Len() > 9)
		{
			return false;
		}
		for (const TCHAR Char : Name)
		{
			if (!FChar::IsDigit(Char))
			{
				return false;
			}
		}
		OutIndex = FCString::Atoi(*Name);
		return true;
	}

	/**
	 * Walks the pattern: "{Name}" is replaced by what Lookup returns (kept as written when it returns nullptr);
	 * a backtick makes the next '{', '}' or '`' literal.
	 */
	template <typename LookupType>
	FString FormatPattern(const FString& Pattern, LookupType&& Lookup)
	{
		FString Result;
		Result.Reserve(Pattern.Len());
		const int32 Length = Pattern.Len();
		for (int32 Index = 0; Index < Length; ++Index)
		{
			const TCHAR Char = Pattern[Index];
			if (Char == TEXT('`') && Index + 1 < Length && (Pattern[Index + 1] == TEXT('{') || Pattern[Index + 1] == TEXT('}') || Pattern[Index + 1] == TEXT('`')))
			{
				Result.AppendChar(Pattern[++Index]);
				continue;
			}
			if (Char != TEXT('{'))
			{
				Result.AppendChar(Char);
				continue;
			}
			int32 Close = INDEX_NONE;
			for (int32 Search = Index + 1; Search < Length; ++Search)
			{
				if (Pattern[Search] == TEXT('}'))
				{
					Close = Search;
					break;
				}
				if (Pattern[Search] == TEXT('{'))
				{
					break;
				}
			}
			if (Close == INDEX_NONE)
			{
				Result.AppendChar(Char);
				continue;
			}
			const FString Name = Pattern.Mid(Index + 1, Close - Index - 1).TrimStartAndEnd();
			if (const FFormatArgumentValue* Value = Lookup(Name))
			{
				Result += Value->ToFormattedString();
			}
			else
			{
				Result += Pattern.Mid(Index, Close - Index + 1);
			}
			Index = Close;
		}
		return Result;
	}
}

const FNumberFormattingOptions& FNumberFormattingOptions::DefaultWithGrouping()
{
	static const FNumberFormattingOptions Options = FNumberFormattingOptions().SetUseGrouping(true);
	return Options;
}

const FNumberFormattingOptions& FNumberFormattingOptions::DefaultNoGrouping()
{
	static const FNumberFormattingOptions Options = FNumberFormattingOptions().SetUseGrouping(false);
	return Options;
}

FText::FText() = default;

FText::FText(FString&& InDisplayString, bool bInCultureInvariant, bool bInLocalizable)
	: DisplayString(MoveTemp(InDisplayString))
	, bCultureInvariant(bInCultureInvariant)
	, bLocalizable(bInLocalizable)
{
}

const FText& FText::GetEmpty()
{
	static const FText Empty;
	return Empty;
}

FText FText::FromString(const FString& String)
{
	return FText(FString(String), false, false);
}

FText FText::FromString(FString&& String)
{
	return FText(MoveTemp(String), false, false);
}

FText FText::FromStringView(FStringView String)
{
	return FText(FString(String), false, false);
}

FText FText::FromName(const FName& Val)
{
	return FText(Val.ToString(), false, false);
}

FText FText::AsCultureInvariant(const FString& String)
{
	return FText(FString(String), true, false);
}

FText FText::AsCultureInvariant(FString&& String)
{
	return FText(MoveTemp(String), true, false);
}

FText FText::AsCultureInvariant(FText Text)
{
	Text.bCultureInvariant = true;
	Text.bLocalizable = false;
	return Text;
}

FText FText::AsLocalizable_Advanced(const TCHAR* Namespace, const TCHAR* Key, const TCHAR* String)
{
	(void)Namespace;
	(void)Key;
	return FText(FString(String), false, true);
}

FText FText::AsNumber(int32 Val, const FNumberFormattingOptions* const Options, const FCulturePtr& TargetCulture)
{
	return AsNumber(static_cast<int64>(Val), Options, TargetCulture);
}

FText FText::AsNumber(int64 Val, const FNumberFormattingOptions* const Options, const FCulturePtr&)
{
	const uint64 Magnitude = Val < 0 ? 0 - static_cast<uint64>(Val) : static_cast<uint64>(Val);
	return FText(FormatUnsigned(Val < 0, Magnitude, OptionsOrDefault(Options)), true, false);
}

FText FText::AsNumber(uint32 Val, const FNumberFormattingOptions* const Options, const FCulturePtr& TargetCulture)
{
	return AsNumber(static_cast<uint64>(Val), Options, TargetCulture);
}

FText FText::AsNumber(uint64 Val, const FNumberFormattingOptions* const Options, const FCulturePtr&)
{
	return FText(FormatUnsigned(false, Val, OptionsOrDefault(Options)), true, false);
}

FText FText::AsNumber(float Val, const FNumberFormattingOptions* const Options, const FCulturePtr& TargetCulture)
{
	return AsNumber(static_cast<double>(Val), Options, TargetCulture);
}

FText FText::AsNumber(double Val, const FNumberFormattingOptions* const Options, const FCulturePtr&)
{
	return FText(FormatDouble(Val, OptionsOrDefault(Options)), true, false);
}

FText FText::AsPercent(double Val, const FNumberFormattingOptions* const Options, const FCulturePtr&)
{
	FNumberFormattingOptions PercentOptions = Options ? *Options : FNumberFormattingOptions::DefaultWithGrouping();
	if (!Options)
	{
		PercentOptions.MaximumFractionalDigits = 0;
	}
	return FText(FormatDouble(Val * 100.0, PercentOptions) + TEXT("%"), true, false);
}

bool FText::IsEmptyOrWhitespace() const
{
	for (const TCHAR Char : DisplayString)
	{
		if (!FChar::IsWhitespace(Char))
		{
			return false;
		}
	}
	return true;
}

bool FText::EqualTo(const FText& Other, const ETextComparisonLevel::Type ComparisonLevel) const
{
	return CompareTo(Other, ComparisonLevel) == 0;
}

bool FText::EqualToCaseIgnored(const FText& Other) const
{
	return CompareToCaseIgnored(Other) == 0;
}

int32 FText::CompareTo(const FText& Other, const ETextComparisonLevel::Type ComparisonLevel) const
{
	const ESearchCase::Type SearchCase = ComparisonLevel == ETextComparisonLevel::Primary ? ESearchCase::IgnoreCase : ESearchCase::CaseSensitive;
	return DisplayString.Compare(Other.DisplayString, SearchCase);
}

int32 FText::CompareToCaseIgnored(const FText& Other) const
{
	return DisplayString.Compare(Other.DisplayString, ESearchCase::IgnoreCase);
}

bool FText::IdenticalTo(const FText& Other) const
{
	return bCultureInvariant == Other.bCultureInvariant && bLocalizable == Other.bLocalizable
		&& DisplayString.Equals(Other.DisplayString, ESearchCase::CaseSensitive);
}

FText FText::ToUpper() const
{
	return FText(DisplayString.ToUpper(), bCultureInvariant, false);
}

FText FText::ToLower() const
{
	return FText(DisplayString.ToLower(), bCultureInvariant, false);
}

FText FText::TrimPreceding(const FText& InText)
{
	return FText(InText.DisplayString.TrimStart(), InText.bCultureInvariant, false);
}

FText FText::TrimTrailing(const FText& InText)
{
	return FText(InText.DisplayString.TrimEnd(), InText.bCultureInvariant, false);
}

FText FText::TrimPrecedingAndTrailing(const FText& InText)
{
	return FText(InText.DisplayString.TrimStartAndEnd(), InText.bCultureInvariant, false);
}

FText FText::Join(const FText& Delimiter, const TArray<FText>& Args)
{
	FString Result;
	for (int32 Index = 0; Index < Args.Num(); ++Index)
	{
		if (Index > 0)
		{
			Result += Delimiter.ToString();
		}
		Result += Args[Index].ToString();
	}
	return FText(MoveTemp(Result), false, false);
}

FText FText::Format(FTextFormat Fmt, FFormatNamedArguments InArguments)
{
	FString Result = FormatPattern(Fmt.GetSourceText().ToString(), [&InArguments](const FString& Name) { return InArguments.Find(Name); });
	return FText(MoveTemp(Result), false, false);
}

FText FText::Format(FTextFormat Fmt, FFormatOrderedArguments InArguments)
{
	FString Result = FormatPattern(Fmt.GetSourceText().ToString(), [&InArguments](const FString& Name) -> const FFormatArgumentValue*
	{
		int32 ArgIndex = INDEX_NONE;
		return IsOrderedName(Name, ArgIndex) && InArguments.IsValidIndex(ArgIndex) ? &InArguments[ArgIndex] : nullptr;
	});
	return FText(MoveTemp(Result), false, false);
}

FString FFormatArgumentValue::ToFormattedString() const
{
	switch (Type)
	{
	case EFormatArgumentType::Int:
		return FText::AsNumber(IntValue).ToString();
	case EFormatArgumentType::UInt:
		return FText::AsNumber(UIntValue).ToString();
	case EFormatArgumentType::Float:
		return FText::AsNumber(FloatValue).ToString();
	case EFormatArgumentType::Double:
		return FText::AsNumber(DoubleValue).ToString();
	case EFormatArgumentType::Text:
	case EFormatArgumentType::Gender:
	default:
		return TextValue.ToString();
	}
}
