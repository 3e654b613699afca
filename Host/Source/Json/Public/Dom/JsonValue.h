/*
 * Declares the JSON value hierarchy: an abstract FJsonValue with one subclass per kind. Each
 * subclass sets Type in its constructor and overrides only the TryGet* conversions its kind
 * supports. Subclasses re-expose the base TryGetNumber overloads with using declarations, so
 * overriding the double form does not hide the integer and float forms. Those forms reach the
 * double override through the base's conversion helpers. The equality operators forward to
 * CompareEqual.
 */
#pragma once

#include "CoreMinimal.h"
#include "Serialization/JsonTypes.h"

class FJsonObject;

/**
 * One JSON value. Only the subclasses are created; Type tells which one it is. The TryGet* functions convert
 * between kinds the way the engine does (a number reads as text, a boolean as "true"/"false"), and the As*
 * functions log an error and return an empty value when the conversion fails.
 */
class FJsonValue
{
public:
	/* Values are held through TSharedPtr<FJsonValue>, so deleting through the base must reach the
	   subclass. */
	virtual ~FJsonValue() = default;

	double AsNumber() const;
	FString AsString() const;
	bool AsBool() const;
	/* AsArray and AsObject return references into this value, or to shared statics on failure, so
	   keep the value alive while using them. */
	const TArray<TSharedPtr<FJsonValue>>& AsArray() const;
	const TSharedPtr<FJsonObject>& AsObject() const;

	virtual bool TryGetString(FString& OutString) const;
	/* Subclasses override this double form; the float and integer overloads derive from it. */
	virtual bool TryGetNumber(double& OutNumber) const;
	virtual bool TryGetNumber(float& OutNumber) const;
	virtual bool TryGetNumber(int8& OutNumber) const;
	virtual bool TryGetNumber(int16& OutNumber) const;
	virtual bool TryGetNumber(int32& OutNumber) const;
	virtual bool TryGetNumber(int64& OutNumber) const;
	virtual bool TryGetNumber(uint8& OutNumber) const;
	virtual bool TryGetNumber(uint16& OutNumber) const;
	virtual bool TryGetNumber(uint32& OutNumber) const;
	virtual bool TryGetNumber(uint64& OutNumber) const;
	virtual bool TryGetBool(bool& OutBool) const;
	/* The const form is for reading. The non-const form lets a caller fill the array in place. */
	virtual bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const;
	virtual bool TryGetArray(TArray<TSharedPtr<FJsonValue>>*& OutArray);
	virtual bool TryGetObject(const TSharedPtr<FJsonObject>*& Object) const;
	virtual bool TryGetObject(TSharedPtr<FJsonObject>*& Object);

	/* Treats the default Type None as null as well as Null. */
	bool IsNull() const
	{
		return Type == EJson::Null || Type == EJson::None;
	}

	/** Deep comparison; numbers compare as doubles, object members by key whatever their order. */
	static bool CompareEqual(const FJsonValue& Lhs, const FJsonValue& Rhs);

	/* Set by each subclass constructor. It is public and writable, yet CompareEqual and
	   FJsonObject's typed getters trust it to match the subclass. */
	EJson Type = EJson::None;

protected:
	FJsonValue() = default;

	/** The kind's name for error messages. */
	virtual FString GetType() const = 0;

	/* Logs at Error level; the caller still returns its default. */
	void ErrorMessage(const FString& InType) const;
};

inline bool operator==(const FJsonValue& Lhs, const FJsonValue& Rhs)
{
	return FJsonValue::CompareEqual(Lhs, Rhs);
}

inline bool operator!=(const FJsonValue& Lhs, const FJsonValue& Rhs)
{
	return !FJsonValue::CompareEqual(Lhs, Rhs);
}

/* A string node. It reads as a number only when the text is numeric, and always reads as a
   boolean. */
class FJsonValueString : public FJsonValue
{
public:
	FJsonValueString(const FString& InString)
		: Value(InString)
	{
		Type = EJson::String;
	}

	FJsonValueString(FString&& InString)
		: Value(MoveTemp(InString))
	{
		Type = EJson::String;
	}

	using FJsonValue::TryGetNumber;
	virtual bool TryGetString(FString& OutString) const override;
	/* Only the double form is overridden; integer reads of "42" arrive here through the base
	   helpers. */
	virtual bool TryGetNumber(double& OutNumber) const override;
	virtual bool TryGetBool(bool& OutBool) const override;

protected:
	virtual FString GetType() const override
	{
		return TEXT("String");
	}

	FString Value;
};

class FJsonValueNumber : public FJsonValue
{
public:
	/* Holds the double. It reads as text in SanitizeNumber form and as a boolean that is true when
	   non-zero. */
	FJsonValueNumber(double InNumber)
		: Value(InNumber)
	{
		Type = EJson::Number;
	}

	using FJsonValue::TryGetNumber;
	virtual bool TryGetNumber(double& OutNumber) const override;
	virtual bool TryGetBool(bool& OutBool) const override;
	virtual bool TryGetString(FString& OutString) const override;

protected:
	virtual FString GetType() const override
	{
		return TEXT("Number");
	}

	double Value;
};

/** A number kept as the text it was read from (FJsonSerializer::EFlags::StoreNumbersAsStrings). */
class FJsonValueNumberString : public FJsonValue
{
public:
	/* Shares EJson::Number with FJsonValueNumber, so code switching on Type cannot tell them
	   apart; only GetType differs, in log text. */
	FJsonValueNumberString(const FString& InString)
		: Value(InString)
	{
		Type = EJson::Number;
	}

	using FJsonValue::TryGetNumber;
	virtual bool TryGetString(FString& OutString) const override;
	virtual bool TryGetNumber(double& OutNumber) const override;
	/* The 64-bit forms parse the text directly, while the other integer forms round the double. */
	virtual bool TryGetNumber(int64& OutNumber) const override;
	virtual bool TryGetNumber(uint64& OutNumber) const override;
	virtual bool TryGetBool(bool& OutBool) const override;

protected:
	virtual FString GetType() const override
	{
		return TEXT("NumberString");
	}

	FString Value;
};

class FJsonValueBoolean : public FJsonValue
{
public:
	FJsonValueBoolean(bool InBool)
		: Value(InBool)
	{
		Type = EJson::Boolean;
	}

	using FJsonValue::TryGetNumber;
	virtual bool TryGetNumber(double& OutNumber) const override;
	virtual bool TryGetBool(bool& OutBool) const override;
	virtual bool TryGetString(FString& OutString) const override;

protected:
	virtual FString GetType() const override
	{
		return TEXT("Boolean");
	}

	bool Value;
};

class FJsonValueArray : public FJsonValue
{
public:
	/* Copies the item pointers, not the items, so both arrays share the same values. */
	FJsonValueArray(const TArray<TSharedPtr<FJsonValue>>& InArray)
		: Value(InArray)
	{
		Type = EJson::Array;
	}

	FJsonValueArray(TArray<TSharedPtr<FJsonValue>>&& InArray)
		: Value(MoveTemp(InArray))
	{
		Type = EJson::Array;
	}

	virtual bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const override;
	virtual bool TryGetArray(TArray<TSharedPtr<FJsonValue>>*& OutArray) override;

protected:
	virtual FString GetType() const override
	{
		return TEXT("Array");
	}

	TArray<TSharedPtr<FJsonValue>> Value;
};

class FJsonValueObject : public FJsonValue
{
public:
	/* May hold an invalid pointer. FJsonObject::SetObjectField stores a null node instead in that
	   case, but direct construction does not. */
	FJsonValueObject(TSharedPtr<FJsonObject> InObject)
		: Value(MoveTemp(InObject))
	{
		Type = EJson::Object;
	}

	virtual bool TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const override;
	virtual bool TryGetObject(TSharedPtr<FJsonObject>*& OutObject) override;

protected:
	virtual FString GetType() const override
	{
		return TEXT("Object");
	}

	TSharedPtr<FJsonObject> Value;
};

/* Has no conversions, so every As* on it logs and returns the default. FJsonObject returns a new
   one for each missing or mistyped field. */
class FJsonValueNull : public FJsonValue
{
public:
	FJsonValueNull()
	{
		Type = EJson::Null;
	}

protected:
	virtual FString GetType() const override
	{
		return TEXT("Null");
	}
};
