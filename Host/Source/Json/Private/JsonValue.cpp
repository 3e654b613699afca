/*
 * Implements the conversions between JSON value kinds. The base class answers every TryGet* with
 * false, and each subclass overrides only the conversions its kind supports. The As* functions
 * wrap TryGet* with an error log and a default result. Integer overloads all funnel through
 * ConvertValue, which asks the virtual double TryGetNumber and then rounds and range-checks. A
 * subclass overriding only the double form therefore gets every integer type, while
 * FJsonValueNumberString also parses 64-bit text directly. CompareEqual walks arrays and objects
 * recursively.
 */
#include "Dom/JsonValue.h"

#include "Dom/JsonObject.h"
#include "JsonGlobals.h"
#include "JsonText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace
{
	/** Integral targets round half away from zero and refuse values outside their range. */
	template<typename IntType>
	bool ConvertNumber(double Number, IntType& OutNumber)
	{
		// NaN and infinities have no integer value and are refused.
		if (!std::isfinite(Number))
		{
			return false;
		}
		// 2.5 gives floor(3.0) = 3, -2.5 gives -floor(3.0) = -3, and 2.4 gives 2.
		const double Rounded = Number < 0.0 ? -std::floor(-Number + 0.5) : std::floor(Number + 0.5);
		// The upper bound is exclusive and a power of two, so it is exact as a double even for 64-bit types.
		const double UpperBound = static_cast<double>(std::numeric_limits<IntType>::max() / 2 + 1) * 2.0;
		const double LowerBound = static_cast<double>(std::numeric_limits<IntType>::min());
		// For int8 the upper bound is (63 + 1) * 2 = 128, so 127.6 rounds to 128 and is refused.
		// For unsigned types the lower bound is 0; -0.4 rounds to -0.0, which passes and stores 0.
		if (Rounded < LowerBound || Rounded >= UpperBound)
		{
			return false;
		}
		OutNumber = static_cast<IntType>(Rounded);
		return true;
	}

	template<typename IntType>
	bool ConvertValue(const FJsonValue& Value, IntType& OutNumber)
	{
		double Number = 0.0;
		return Value.TryGetNumber(Number) && ConvertNumber(Number, OutNumber);
	}

	/** The engine's FString::IsNumeric: an optional sign, then digits with at most one '.'. */
	bool IsNumericText(const FString& Text)
	{
		const int32 Length = Text.Len();
		if (Length == 0)
		{
			return false;
		}
		// "-12.5" passes, while "1e5" fails on the 'e', so exponent notation in a string does not
		// read as a number. A lone "-" or "." also passes and later reads as 0.
		int32 Index = (Text[0] == TEXT('-') || Text[0] == TEXT('+')) ? 1 : 0;
		bool bHasDot = false;
		for (; Index < Length; ++Index)
		{
			const TCHAR Char = Text[Index];
			if (Char == TEXT('.'))
			{
				if (bHasDot)
				{
					return false;
				}
				bHasDot = true;
			}
			else if (Char < TEXT('0') || Char > TEXT('9'))
			{
				return false;
			}
		}
		return true;
	}

	/** FString::ToBool: "true", "yes" and "on" in any case, else a non-zero number. */
	bool TextToBool(const FString& Text)
	{
		if (Text.Equals(TEXT("true"), ESearchCase::IgnoreCase) || Text.Equals(TEXT("yes"), ESearchCase::IgnoreCase)
			|| Text.Equals(TEXT("on"), ESearchCase::IgnoreCase))
		{
			return true;
		}
		// strtol reads a leading integer and stops at the first other character. "2abc" is
		// therefore true, while "0.9" and "abc" are false.
		return std::strtol(UE::Json::Private::ToUtf8(Text).c_str(), nullptr, 10) != 0;
	}

	// Reads the longest numeric prefix; text with none gives 0.
	double TextToDouble(const FString& Text)
	{
		return std::strtod(UE::Json::Private::ToUtf8(Text).c_str(), nullptr);
	}

	// Function-local statics give failed As* calls a reference that outlives the call. Both stay
	// empty because they are handed out only as const.
	const TArray<TSharedPtr<FJsonValue>>& EmptyArray()
	{
		static const TArray<TSharedPtr<FJsonValue>> Empty;
		return Empty;
	}

	const TSharedPtr<FJsonObject>& InvalidObject()
	{
		static const TSharedPtr<FJsonObject> Invalid;
		return Invalid;
	}
}

// On failure Number keeps its 0.0 start, so a mismatched value reads as 0 after logging. AsString
// and AsBool follow the same pattern with an empty string and false.
double FJsonValue::AsNumber() const
{
	double Number = 0.0;
	if (!TryGetNumber(Number))
	{
		ErrorMessage(TEXT("Number"));
	}
	return Number;
}

FString FJsonValue::AsString() const
{
	FString String;
	if (!TryGetString(String))
	{
		ErrorMessage(TEXT("String"));
	}
	return String;
}

bool FJsonValue::AsBool() const
{
	bool bValue = false;
	if (!TryGetBool(bValue))
	{
		ErrorMessage(TEXT("Boolean"));
	}
	return bValue;
}

// On success the reference points into this value's own array and is valid while the value lives.
const TArray<TSharedPtr<FJsonValue>>& FJsonValue::AsArray() const
{
	const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
	if (!TryGetArray(Array))
	{
		ErrorMessage(TEXT("Array"));
		return EmptyArray();
	}
	return *Array;
}

const TSharedPtr<FJsonObject>& FJsonValue::AsObject() const
{
	const TSharedPtr<FJsonObject>* Object = nullptr;
	if (!TryGetObject(Object))
	{
		ErrorMessage(TEXT("Object"));
		return InvalidObject();
	}
	return *Object;
}

// Base defaults: a kind converts only where its subclass overrides the matching function.
bool FJsonValue::TryGetString(FString&) const
{
	return false;
}

bool FJsonValue::TryGetNumber(double&) const
{
	return false;
}

// Narrows the double to float, losing digits beyond float precision; 16777217 reads as 16777216.
bool FJsonValue::TryGetNumber(float& OutNumber) const
{
	double Number = 0.0;
	if (!TryGetNumber(Number))
	{
		return false;
	}
	OutNumber = static_cast<float>(Number);
	return true;
}

bool FJsonValue::TryGetNumber(int8& OutNumber) const
{
	return ConvertValue(*this, OutNumber);
}

bool FJsonValue::TryGetNumber(int16& OutNumber) const
{
	return ConvertValue(*this, OutNumber);
}

bool FJsonValue::TryGetNumber(int32& OutNumber) const
{
	return ConvertValue(*this, OutNumber);
}

bool FJsonValue::TryGetNumber(int64& OutNumber) const
{
	return ConvertValue(*this, OutNumber);
}

bool FJsonValue::TryGetNumber(uint8& OutNumber) const
{
	return ConvertValue(*this, OutNumber);
}

bool FJsonValue::TryGetNumber(uint16& OutNumber) const
{
	return ConvertValue(*this, OutNumber);
}

bool FJsonValue::TryGetNumber(uint32& OutNumber) const
{
	return ConvertValue(*this, OutNumber);
}

bool FJsonValue::TryGetNumber(uint64& OutNumber) const
{
	return ConvertValue(*this, OutNumber);
}

bool FJsonValue::TryGetBool(bool&) const
{
	return false;
}

bool FJsonValue::TryGetArray(const TArray<TSharedPtr<FJsonValue>>*&) const
{
	return false;
}

bool FJsonValue::TryGetArray(TArray<TSharedPtr<FJsonValue>>*&)
{
	return false;
}

bool FJsonValue::TryGetObject(const TSharedPtr<FJsonObject>*&) const
{
	return false;
}

bool FJsonValue::TryGetObject(TSharedPtr<FJsonObject>*&)
{
	return false;
}

// Names the actual kind through the virtual GetType and the requested one, giving for example
// 'Null' used as a 'Number'.
void FJsonValue::ErrorMessage(const FString& InType) const
{
	UE_LOG(LogJson, Error, TEXT("Json Value of type '%s' used as a '%s'."), *GetType(), *InType);
}

// Kinds must match exactly, so the number 1 and the string "1" differ. FJsonValueNumberString and
// FJsonValueNumber share EJson::Number, however, and compare by their double values.
bool FJsonValue::CompareEqual(const FJsonValue& Lhs, const FJsonValue& Rhs)
{
	if (Lhs.Type != Rhs.Type)
	{
		return false;
	}
	switch (Lhs.Type)
	{
	case EJson::None:
	case EJson::Null:
		return true;
	case EJson::String:
		return Lhs.AsString().Equals(Rhs.AsString(), ESearchCase::CaseSensitive);
	case EJson::Number:
		// A plain double comparison, so NaN never equals itself and 0 equals -0.
		return Lhs.AsNumber() == Rhs.AsNumber();
	case EJson::Boolean:
		return Lhs.AsBool() == Rhs.AsBool();
	case EJson::Array:
	{
		const TArray<TSharedPtr<FJsonValue>>& LhsArray = Lhs.AsArray();
		const TArray<TSharedPtr<FJsonValue>>& RhsArray = Rhs.AsArray();
		if (LhsArray.Num() != RhsArray.Num())
		{
			return false;
		}
		for (int32 Index = 0; Index < LhsArray.Num(); ++Index)
		{
			// Slots holding invalid pointers match only each other.
			if (!LhsArray[Index].IsValid() || !RhsArray[Index].IsValid())
			{
				if (LhsArray[Index].IsValid() != RhsArray[Index].IsValid())
				{
					return false;
				}
				continue;
			}
			if (!CompareEqual(*LhsArray[Index], *RhsArray[Index]))
			{
				return false;
			}
		}
		return true;
	}
	case EJson::Object:
	{
		const TSharedPtr<FJsonObject>& LhsObject = Lhs.AsObject();
		const TSharedPtr<FJsonObject>& RhsObject = Rhs.AsObject();
		if (!LhsObject.IsValid() || !RhsObject.IsValid())
		{
			return LhsObject.IsValid() == RhsObject.IsValid();
		}
		if (LhsObject->Values.Num() != RhsObject->Values.Num())
		{
			return false;
		}
		// The counts are already equal, so finding every left key on the right proves the key sets
		// match; member order plays no part.
		for (const auto& Pair : LhsObject->Values)
		{
			const TSharedPtr<FJsonValue>* Other = RhsObject->Values.Find(Pair.Key);
			if (Other == nullptr || Pair.Value.IsValid() != Other->IsValid())
			{
				return false;
			}
			if (Pair.Value.IsValid() && !CompareEqual(*Pair.Value, **Other))
			{
				return false;
			}
		}
		return true;
	}
	}
	return false;
}

bool FJsonValueString::TryGetString(FString& OutString) const
{
	OutString = Value;
	return true;
}

// Only numeric-looking text converts: "42" gives 42, while "4.2.1" and " 42" give false.
bool FJsonValueString::TryGetNumber(double& OutNumber) const
{
	if (!IsNumericText(Value))
	{
		return false;
	}
	OutNumber = TextToDouble(Value);
	return true;
}

// Always succeeds, so any string reads as a boolean; "maybe" reads as false.
bool FJsonValueString::TryGetBool(bool& OutBool) const
{
	OutBool = TextToBool(Value);
	return true;
}

bool FJsonValueNumber::TryGetNumber(double& OutNumber) const
{
	OutNumber = Value;
	return true;
}

bool FJsonValueNumber::TryGetBool(bool& OutBool) const
{
	OutBool = Value != 0.0;
	return true;
}

// 0.1 becomes "0.1", -0.0 becomes "0", and 1e-7 becomes "0" because "%f" keeps six decimals.
bool FJsonValueNumber::TryGetString(FString& OutString) const
{
	OutString = UE::Json::Private::SanitizeNumber(Value);
	return true;
}

bool FJsonValueNumberString::TryGetString(FString& OutString) const
{
	OutString = Value;
	return true;
}

// Returns true whatever the text holds, relying on it being a number literal; text with no numeric
// prefix reads as 0.
bool FJsonValueNumberString::TryGetNumber(double& OutNumber) const
{
	OutNumber = TextToDouble(Value);
	return true;
}

bool FJsonValueNumberString::TryGetNumber(int64& OutNumber) const
{
	// Parsed from the text so that integers beyond 2^53 keep every digit.
	const std::string Text = UE::Json::Private::ToUtf8(Value);
	char* End = nullptr;
	// errno is cleared first because strtoll sets it only on a range error. End must reach the
	// terminator, so "12.5" and "1e3" fall back to the double path and give 13 and 1000. The
	// qualified call skips this override, so the fallback cannot recurse.
	errno = 0;
	const long long Parsed = std::strtoll(Text.c_str(), &End, 10);
	if (End != nullptr && *End == '\0' && !Text.empty() && errno == 0)
	{
		OutNumber = Parsed;
		return true;
	}
	return FJsonValue::TryGetNumber(OutNumber);
}

bool FJsonValueNumberString::TryGetNumber(uint64& OutNumber) const
{
	const std::string Text = UE::Json::Private::ToUtf8(Value);
	char* End = nullptr;
	errno = 0;
	const unsigned long long Parsed = std::strtoull(Text.c_str(), &End, 10);
	// strtoull accepts a leading '-' and wraps the result, so negatives are sent to the double
	// path. There "-1" fails the range check, while "-0.3" rounds to 0.
	if (End != nullptr && *End == '\0' && !Text.empty() && Text[0] != '-' && errno == 0)
	{
		OutNumber = Parsed;
		return true;
	}
	return FJsonValue::TryGetNumber(OutNumber);
}

bool FJsonValueNumberString::TryGetBool(bool& OutBool) const
{
	OutBool = TextToBool(Value);
	return true;
}

bool FJsonValueBoolean::TryGetNumber(double& OutNumber) const
{
	OutNumber = Value ? 1.0 : 0.0;
	return true;
}

bool FJsonValueBoolean::TryGetBool(bool& OutBool) const
{
	OutBool = Value;
	return true;
}

// Both texts read back through TextToBool as the same value: "true" matches directly and "false"
// parses to 0.
bool FJsonValueBoolean::TryGetString(FString& OutString) const
{
	OutString = Value ? TEXT("true") : TEXT("false");
	return true;
}

// Both overloads hand out the address of the member array. The non-const one lets the parser fill
// the array in place after the value is already shared.
bool FJsonValueArray::TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const
{
	OutArray = &Value;
	return true;
}

bool FJsonValueArray::TryGetArray(TArray<TSharedPtr<FJsonValue>>*& OutArray)
{
	OutArray = &Value;
	return true;
}

// Hands out the address of the stored pointer, which may itself be invalid when the node was
// constructed from an invalid object.
bool FJsonValueObject::TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const
{
	OutObject = &Value;
	return true;
}

bool FJsonValueObject::TryGetObject(TSharedPtr<FJsonObject>*& OutObject)
{
	OutObject = &Value;
	return true;
}
