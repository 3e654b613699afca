/*
 * Implements the member accessors of a JSON object over its Values map. Get* accessors go through
 * GetFieldOfType. On a missing or mistyped member it logs and returns a fresh null value, so the
 * As* conversion that follows logs an error and yields a default instead of failing. Try*
 * accessors go through TryGetField or a direct Find and report failure with false. Setters wrap
 * the plain value in the matching FJsonValue subclass and Add it under the key. Typed numeric
 * reads all route through TryGetNumberFieldAs, so rounding and range rules stay in FJsonValue.
 */
#include "Dom/JsonObject.h"

#include "JsonGlobals.h"

// A missing key and a key bound to an invalid pointer are treated alike. The returned null is a
// new FJsonValueNull on every call, so AsNumber, AsString and AsBool on it log again and yield 0,
// an empty string and false.
TSharedPtr<FJsonValue> FJsonObject::GetFieldOfType(const FString& FieldName, EJson JsonType) const
{
	const TSharedPtr<FJsonValue>* Field = Values.Find(FieldName);
	if (Field == nullptr || !Field->IsValid())
	{
		UE_LOG(LogJson, Warning, TEXT("Field %s was not found."), *FieldName);
		return MakeShared<FJsonValueNull>();
	}
	// EJson::None skips the type check. The untyped Get*Field helpers use it to accept any kind
	// and let the As* conversion decide whether it fits.
	if (JsonType != EJson::None && (*Field)->Type != JsonType)
	{
		UE_LOG(LogJson, Warning, TEXT("Field %s is of the wrong type."), *FieldName);
		return MakeShared<FJsonValueNull>();
	}
	return *Field;
}

// Does not log, unlike GetField. A key mapped to an invalid pointer comes back as that invalid
// pointer, so callers must check IsValid.
TSharedPtr<FJsonValue> FJsonObject::TryGetField(const FString& FieldName) const
{
	const TSharedPtr<FJsonValue>* Field = Values.Find(FieldName);
	return Field != nullptr ? *Field : TSharedPtr<FJsonValue>();
}

// A key stored with an invalid pointer counts as absent, matching GetFieldOfType.
bool FJsonObject::HasField(const FString& FieldName) const
{
	const TSharedPtr<FJsonValue>* Field = Values.Find(FieldName);
	return Field != nullptr && Field->IsValid();
}

// Stores Value as given, even an invalid pointer, which HasField then reports as missing.
void FJsonObject::SetField(const FString& FieldName, const TSharedPtr<FJsonValue>& Value)
{
	Values.Add(FieldName, Value);
}

void FJsonObject::RemoveField(const FString& FieldName)
{
	Values.Remove(FieldName);
}

// Any kind that converts is accepted: numeric text, or a boolean as 1 or 0. A missing field logs
// twice (warning, then error) and yields 0.
double FJsonObject::GetNumberField(const FString& FieldName) const
{
	return GetField<EJson::None>(FieldName)->AsNumber();
}

// Truncates toward zero, unlike the rounding integer overloads of TryGetNumberField. For 2.7 this
// returns 2, where TryGetNumberField gives 3.
int32 FJsonObject::GetIntegerField(const FString& FieldName) const
{
	return static_cast<int32>(GetNumberField(FieldName));
}

// Each overload forwards to TryGetNumberFieldAs. The conversion is therefore whichever
// FJsonValue::TryGetNumber matches the target type: rounding with range refusal for integers,
// narrowing for float.
bool FJsonObject::TryGetNumberField(const FString& FieldName, float& OutNumber) const
{
	return TryGetNumberFieldAs(FieldName, OutNumber);
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, double& OutNumber) const
{
	return TryGetNumberFieldAs(FieldName, OutNumber);
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, int8& OutNumber) const
{
	return TryGetNumberFieldAs(FieldName, OutNumber);
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, int16& OutNumber) const
{
	return TryGetNumberFieldAs(FieldName, OutNumber);
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, int32& OutNumber) const
{
	return TryGetNumberFieldAs(FieldName, OutNumber);
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, int64& OutNumber) const
{
	return TryGetNumberFieldAs(FieldName, OutNumber);
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, uint8& OutNumber) const
{
	return TryGetNumberFieldAs(FieldName, OutNumber);
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, uint16& OutNumber) const
{
	return TryGetNumberFieldAs(FieldName, OutNumber);
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, uint32& OutNumber) const
{
	return TryGetNumberFieldAs(FieldName, OutNumber);
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, uint64& OutNumber) const
{
	return TryGetNumberFieldAs(FieldName, OutNumber);
}

void FJsonObject::SetNumberField(const FString& FieldName, double Number)
{
	Values.Add(FieldName, MakeShared<FJsonValueNumber>(Number));
}

// A number comes back in SanitizeNumber form (5.0 as "5") and a boolean as "true" or "false".
FString FJsonObject::GetStringField(const FString& FieldName) const
{
	return GetField<EJson::None>(FieldName)->AsString();
}

bool FJsonObject::TryGetStringField(const FString& FieldName, FString& OutString) const
{
	const TSharedPtr<FJsonValue> Field = TryGetField(FieldName);
	return Field.IsValid() && Field->TryGetString(OutString);
}

// Items are collected into a local array and assigned only after all of them convert, so on false
// OutArray keeps its previous contents. Number and boolean items count as text because
// TryGetString converts them, and an invalid item fails the whole read.
bool FJsonObject::TryGetStringArrayField(const FString& FieldName, TArray<FString>& OutArray) const
{
	const TSharedPtr<FJsonValue> Field = TryGetField(FieldName);
	const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
	if (!Field.IsValid() || !Field->TryGetArray(Array))
	{
		return false;
	}
	TArray<FString> Strings;
	Strings.Reserve(Array->Num());
	for (const TSharedPtr<FJsonValue>& Item : *Array)
	{
		FString Text;
		if (!Item.IsValid() || !Item->TryGetString(Text))
		{
			return false;
		}
		Strings.Add(MoveTemp(Text));
	}
	OutArray = MoveTemp(Strings);
	return true;
}

void FJsonObject::SetStringField(const FString& FieldName, const FString& StringValue)
{
	Values.Add(FieldName, MakeShared<FJsonValueString>(StringValue));
}

// A string reads as true for "true", "yes" or "on" in any case, or for a non-zero leading integer.
// A number reads as true for anything but zero.
bool FJsonObject::GetBoolField(const FString& FieldName) const
{
	return GetField<EJson::None>(FieldName)->AsBool();
}

bool FJsonObject::TryGetBoolField(const FString& FieldName, bool& OutBool) const
{
	const TSharedPtr<FJsonValue> Field = TryGetField(FieldName);
	return Field.IsValid() && Field->TryGetBool(OutBool);
}

void FJsonObject::SetBoolField(const FString& FieldName, bool InValue)
{
	Values.Add(FieldName, MakeShared<FJsonValueBoolean>(InValue));
}

// A present array is returned as a reference into the value held in Values. It stays valid only
// while that member is neither replaced nor removed.
const TArray<TSharedPtr<FJsonValue>>& FJsonObject::GetArrayField(const FString& FieldName) const
{
	const TSharedPtr<FJsonValue>* Field = Values.Find(FieldName);
	if (Field != nullptr && Field->IsValid() && (*Field)->Type == EJson::Array)
	{
		return (*Field)->AsArray();
	}
	// The null stand-in logs and hands back a shared empty array, never a reference into a temporary.
	return GetField<EJson::Array>(FieldName)->AsArray();
}

// OutArray points into the stored value, so it is invalid once the member is replaced or removed
// or the object is destroyed.
bool FJsonObject::TryGetArrayField(const FString& FieldName, const TArray<TSharedPtr<FJsonValue>>*& OutArray) const
{
	const TSharedPtr<FJsonValue>* Field = Values.Find(FieldName);
	return Field != nullptr && Field->IsValid() && (*Field)->TryGetArray(OutArray);
}

void FJsonObject::SetArrayField(const FString& FieldName, const TArray<TSharedPtr<FJsonValue>>& Array)
{
	Values.Add(FieldName, MakeShared<FJsonValueArray>(Array));
}

// Returns either a reference into the member's FJsonValueObject or, after two log lines, a shared
// static invalid pointer. Callers must check IsValid before dereferencing.
const TSharedPtr<FJsonObject>& FJsonObject::GetObjectField(const FString& FieldName) const
{
	const TSharedPtr<FJsonValue>* Field = Values.Find(FieldName);
	if (Field != nullptr && Field->IsValid() && (*Field)->Type == EJson::Object)
	{
		return (*Field)->AsObject();
	}
	return GetField<EJson::Object>(FieldName)->AsObject();
}

bool FJsonObject::TryGetObjectField(const FString& FieldName, const TSharedPtr<FJsonObject>*& OutObject) const
{
	const TSharedPtr<FJsonValue>* Field = Values.Find(FieldName);
	return Field != nullptr && Field->IsValid() && (*Field)->TryGetObject(OutObject);
}

// An invalid object is stored as an explicit JSON null. HasField then reports the key as present,
// and HasTypedField<EJson::Null> matches it.
void FJsonObject::SetObjectField(const FString& FieldName, const TSharedPtr<FJsonObject>& JsonObject)
{
	if (JsonObject.IsValid())
	{
		Values.Add(FieldName, MakeShared<FJsonValueObject>(JsonObject));
	}
	else
	{
		Values.Add(FieldName, MakeShared<FJsonValueNull>());
	}
}

// Does nothing when either pointer is invalid. Dest keeps members that Source lacks, and a key
// present in both takes Source's value.
void FJsonObject::Duplicate(const TSharedPtr<const FJsonObject>& Source, const TSharedPtr<FJsonObject>& Dest)
{
	if (Source.IsValid() && Dest.IsValid())
	{
		for (const auto& Pair : Source->Values)
		{
			Dest->Values.Add(Pair.Key, Pair.Value);
		}
	}
}

// Same merge for non-const pointers. Dest is taken by reference but never reseated.
void FJsonObject::Duplicate(const TSharedPtr<FJsonObject>& Source, TSharedPtr<FJsonObject>& Dest)
{
	if (Source.IsValid() && Dest.IsValid())
	{
		for (const auto& Pair : Source->Values)
		{
			Dest->Values.Add(Pair.Key, Pair.Value);
		}
	}
}
