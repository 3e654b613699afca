/*
 * Describes reflected properties: each FProperty can find its value inside a container, create,
 * copy, destroy and compare that value, and turn it into text and back. Concrete kinds come from
 * templates. TPropertyValueOps supplies the value operations for one C++ type and sets ElementSize
 * and Alignment from it, and TNumericPropertyOf, TObjectPropertyOf, TArrayPropertyOf,
 * TStructPropertyOf and TEnumPropertyOf fill in each kind's accessors. TPropertyTypeFor picks the
 * kind for a C++ type, and TMemberProperty adds a pointer-to-member so ValueAddress lands on that
 * member of its owner. The _InContainer helpers go through ValueAddress, while the plain value
 * operations take the value's own address; FPropertyChangedEvent carries an edited property and a
 * change-type bit set.
 */
#pragma once

#include "CoreMinimal.h"
#include "UObject/Field.h"
#include "UObject/ObjectMacros.h"
#include "UObject/PropertyPortFlags.h"

#include <concepts>
#include <new>
#include <type_traits>
#include <typeinfo>

class FOutputDevice;
class FReferenceCollector;
class UObject;
class UClass;
class UEnum;
class UScriptStruct;
template <typename T>
class TObjectPtr;

/**
 * A reflected property: where its value lives in a container (object, struct or parameter block), how to make,
 * copy and destroy the value, and how to write it as text and read it back (config files, the details panel).
 */
class COREUOBJECT_API FProperty : public FField
{
	UE_HOST_DECLARE_FIELD(FProperty)

public:
	// Number of values the property holds side by side; GetSize multiplies it by ElementSize, so
	// ArrayDim 3 with ElementSize 4 gives 12.
	int32 ArrayDim = 1;
	// Stays 0 unless a constructor sets it; TPropertyValueOps sets it to sizeof of its value type.
	int32 ElementSize = 0;
	EPropertyFlags PropertyFlags = CPF_None;

	EPropertyFlags GetPropertyFlags() const
	{
		return PropertyFlags;
	}
	// ORs the new bits in and never removes existing ones; to replace flags, call
	// ClearPropertyFlags first.
	void SetPropertyFlags(EPropertyFlags NewFlags)
	{
		PropertyFlags |= NewFlags;
	}
	void ClearPropertyFlags(EPropertyFlags FlagsToClear)
	{
		PropertyFlags &= ~FlagsToClear;
	}
	// Takes a raw uint64 mask. With flags A|B, checking A|C gives true here but false in
	// HasAllPropertyFlags; a mask of 0 gives false here and true there.
	bool HasAnyPropertyFlags(uint64 FlagsToCheck) const
	{
		return (PropertyFlags & FlagsToCheck) != 0;
	}
	bool HasAllPropertyFlags(uint64 FlagsToCheck) const
	{
		return (PropertyFlags & FlagsToCheck) == FlagsToCheck;
	}

	// Product of the two fields with no overflow check, e.g. ArrayDim 2 and ElementSize 8 give 16.
	int32 GetSize() const
	{
		return ArrayDim * ElementSize;
	}
	int32 GetElementSize() const
	{
		return ElementSize;
	}
	// Reads Alignment, which TPropertyValueOps sets to alignof of its value type; 1 otherwise.
	int32 GetMinAlignment() const
	{
		return Alignment;
	}

	virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const = 0;

	// Both raw-container overloads go through the virtual ValueAddress, and static_cast from void*
	// checks nothing, so ValueType must be the property's real C++ type.
	template <typename ValueType>
	ValueType* ContainerPtrToValuePtr(void* ContainerPtr, int32 ArrayIndex = 0) const
	{
		return static_cast<ValueType*>(ValueAddress(ContainerPtr, ArrayIndex));
	}
	template <typename ValueType>
	const ValueType* ContainerPtrToValuePtr(const void* ContainerPtr, int32 ArrayIndex = 0) const
	{
		// ValueAddress takes a non-const pointer; the result is handed back as const, so nothing
		// is written through it.
		return static_cast<const ValueType*>(ValueAddress(const_cast<void*>(ContainerPtr), ArrayIndex));
	}
	// A pointer to any UObject-derived class picks this overload over the void* one, because a
	// derived-to-base conversion outranks conversion to void*; it uses ValueAddressInObject
	// instead.
	template <typename ValueType>
	ValueType* ContainerPtrToValuePtr(UObject* ContainerPtr, int32 ArrayIndex = 0) const
	{
		return static_cast<ValueType*>(ValueAddressInObject(ContainerPtr, ArrayIndex));
	}
	template <typename ValueType>
	const ValueType* ContainerPtrToValuePtr(const UObject* ContainerPtr, int32 ArrayIndex = 0) const
	{
		return static_cast<const ValueType*>(ValueAddressInObject(const_cast<UObject*>(ContainerPtr), ArrayIndex));
	}

	// Value operations on the value's own address.
	virtual void InitializeValue(void* Dest) const = 0;
	// Runs the value's destructor in place without freeing the storage; Dest must hold a live
	// value.
	virtual void DestroyValue(void* Dest) const = 0;
	// Both addresses must hold live values of this kind; the old value at Dest is overwritten
	// through assignment, not destroyed first.
	virtual void CopyCompleteValue(void* Dest, const void* Src) const = 0;
	// Forwards to CopyCompleteValue unchanged, so the two copy the same amount.
	void CopySingleValue(void* Dest, const void* Src) const
	{
		CopyCompleteValue(Dest, Src);
	}
	// Kinds built from TPropertyValueOps treat a null B as a default-constructed value, so a zero
	// int32 compared against null is identical.
	virtual bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const = 0;

	// The same on a container holding the value.
	void InitializeValue_InContainer(void* Container) const;
	void DestroyValue_InContainer(void* Container) const;
	void CopyCompleteValue_InContainer(void* Dest, const void* Src) const;
	bool Identical_InContainer(const void* A, const void* B, int32 ArrayIndex = 0, uint32 PortFlags = 0) const;

	/** Appends the value as text (PPF_Delimited quotes strings, as inside arrays and structs). */
	virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const = 0;
	bool ExportText_Direct(FString& ValueStr, const void* Data, const void* Delta, UObject* Parent, int32 PortFlags,
		UObject* ExportRootScope = nullptr) const;
	bool ExportText_InContainer(int32 Index, FString& ValueStr, const void* Data, const void* Delta, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const;

	/** Reads the value from text; returns the position after what was read, nullptr when the text does not fit. */
	const TCHAR* ImportText_Direct(const TCHAR* Buffer, void* PropertyPtr, UObject* OwnerObject, int32 PortFlags,
		FOutputDevice* ErrorText = nullptr) const;
	const TCHAR* ImportText_InContainer(const TCHAR* Buffer, void* Container, UObject* OwnerObject, int32 PortFlags,
		FOutputDevice* ErrorText = nullptr) const;

	/** Reports the objects the value refers to (garbage collection); most kinds refer to none. */
	virtual void AddReferencedObjects(void* Value, FReferenceCollector& Collector) const;
	// False here; FObjectProperty answers true, and FArrayProperty and FStructProperty answer
	// through their own overrides.
	virtual bool ContainsObjectReference() const
	{
		return false;
	}

	/** Where the value lives in a raw container; member properties know their member, others sit at the start. */
	virtual void* ValueAddress(void* Container, int32 ArrayIndex) const;
	// TMemberProperty overrides this; when the owner derives from UObject it casts from UObject*
	// so the pointer is adjusted to that class.
	virtual void* ValueAddressInObject(UObject* Object, int32 ArrayIndex) const;

protected:
	// Each kind parses its own text here; the numeric version returns nullptr and leaves Data
	// untouched when no number is found.
	virtual const TCHAR* ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const = 0;

	// Starts at 1; TPropertyValueOps overwrites it with alignof of its value type.
	int32 Alignment = 1;
};

namespace UE::CoreUObject::Private
{
	/** Value operations of a property kind whose value is a ValueType. */
	template <typename InBase, typename InValueType>
	class TPropertyValueOps : public InBase
	{
	public:
		using ValueType = InValueType;

		// Forwards every argument to the base, then sets size and alignment; the body runs after
		// the base constructor, so these values win. An int32 kind ends with ElementSize 4.
		template <typename... ArgTypes>
		explicit TPropertyValueOps(ArgTypes&&... Args)
			: InBase(static_cast<ArgTypes&&>(Args)...)
		{
			this->ElementSize = static_cast<int32>(sizeof(ValueType));
			this->Alignment = static_cast<int32>(alignof(ValueType));
		}

		// Plain casts with no check; the caller must pass the address of a live ValueType.
		static ValueType* GetPropertyValuePtr(void* A)
		{
			return static_cast<ValueType*>(A);
		}
		static const ValueType* GetPropertyValuePtr(const void* A)
		{
			return static_cast<const ValueType*>(A);
		}
		// Returns a copy, not a reference, so changing the result leaves the stored value alone.
		static ValueType GetPropertyValue(const void* A)
		{
			return *GetPropertyValuePtr(A);
		}
		static void SetPropertyValue(void* A, const ValueType& Value)
		{
			*GetPropertyValuePtr(A) = Value;
		}
		// The container parameter is void*, so this always reaches ValueAddress, never
		// ValueAddressInObject, even when the container is an object.
		ValueType* GetPropertyValuePtr_InContainer(void* Container, int32 ArrayIndex = 0) const
		{
			return this->template ContainerPtrToValuePtr<ValueType>(Container, ArrayIndex);
		}
		const ValueType* GetPropertyValuePtr_InContainer(const void* Container, int32 ArrayIndex = 0) const
		{
			return this->template ContainerPtrToValuePtr<ValueType>(Container, ArrayIndex);
		}
		ValueType GetPropertyValue_InContainer(const void* Container, int32 ArrayIndex = 0) const
		{
			return *GetPropertyValuePtr_InContainer(Container, ArrayIndex);
		}
		void SetPropertyValue_InContainer(void* Container, const ValueType& Value, int32 ArrayIndex = 0) const
		{
			*GetPropertyValuePtr_InContainer(Container, ArrayIndex) = Value;
		}

		// Placement new with () value-initializes, so numbers start at 0 and pointers at null.
		// Dest must be raw storage of ElementSize bytes aligned to Alignment; a live value there
		// would not be destroyed first.
		virtual void InitializeValue(void* Dest) const override
		{
			::new (Dest) ValueType();
		}
		// Ends the value's lifetime only; the bytes stay allocated and must be initialized again
		// before reuse.
		virtual void DestroyValue(void* Dest) const override
		{
			static_cast<ValueType*>(Dest)->~ValueType();
		}
		// Skips the assignment when both addresses are the same, so a value copied onto itself is
		// left as it is.
		virtual void CopyCompleteValue(void* Dest, const void* Src) const override
		{
			if (Dest != Src)
			{
				*static_cast<ValueType*>(Dest) = *static_cast<const ValueType*>(Src);
			}
		}
		// Chosen at compile time: types with == compare by value, and a null B means a
		// default-constructed value; types without == fall back to comparing addresses.
		virtual bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override
		{
			(void)PortFlags;
			if constexpr (requires(const ValueType& X, const ValueType& Y) { { X == Y } -> std::convertible_to<bool>; })
			{
				if (!B)
				{
					return *static_cast<const ValueType*>(A) == ValueType();
				}
				return *static_cast<const ValueType*>(A) == *static_cast<const ValueType*>(B);
			}
			else
			{
				// Without ==, two values count as identical only when they are the same object, so
				// two separate copies never match.
				return A == B;
			}
		}
	};
}

/** Base of the number kinds: values read and written as integers or floating point. */
class COREUOBJECT_API FNumericProperty : public FProperty
{
	UE_HOST_DECLARE_FIELD(FNumericProperty)

public:
	// Both answers come from the number type at compile time; a kind is one or the other.
	virtual bool IsInteger() const = 0;
	virtual bool IsFloatingPoint() const = 0;
	// Each getter reads the stored number and converts it with static_cast whatever its own type,
	// so a float 2.7 read as signed gives 2.
	virtual int64 GetSignedIntPropertyValue(const void* Data) const = 0;
	virtual uint64 GetUnsignedIntPropertyValue(const void* Data) const = 0;
	virtual double GetFloatingPointPropertyValue(const void* Data) const = 0;
	// Two overloads chosen by argument type; a plain int literal converts equally well to int64
	// and uint64, so callers pass one of those exactly.
	virtual void SetIntPropertyValue(void* Data, int64 Value) const = 0;
	virtual void SetIntPropertyValue(void* Data, uint64 Value) const = 0;
	virtual void SetFloatingPointPropertyValue(void* Data, double Value) const = 0;
	virtual FString GetNumericPropertyValueToString(const void* Data) const = 0;
	virtual void SetNumericPropertyValueFromString(void* Data, const TCHAR* Value) const = 0;

	/** The enumeration a byte holds, when it holds one. */
	virtual UEnum* GetIntPropertyEnum() const
	{
		return nullptr;
	}
};

namespace UE::CoreUObject::Private
{
	COREUOBJECT_API FString FormatNumber(int64 Value);
	COREUOBJECT_API FString FormatNumber(uint64 Value);
	COREUOBJECT_API FString FormatNumber(double Value);
	/** Parses a number at Buffer; nullptr when there is none. */
	COREUOBJECT_API const TCHAR* ParseNumber(const TCHAR* Buffer, bool bFloatingPoint, bool bSigned, int64& OutSigned, uint64& OutUnsigned, double& OutDouble);

	// Implements every numeric accessor for one C++ number type, using compile-time branches to
	// pick integer or floating-point paths.
	template <typename NumberType>
	class TNumericPropertyOf : public TPropertyValueOps<FNumericProperty, NumberType>
	{
	public:
		// Also true for uint8; bool never reaches here because TPropertyTypeFor maps it to
		// FBoolProperty.
		virtual bool IsInteger() const override
		{
			return std::is_integral_v<NumberType>;
		}
		virtual bool IsFloatingPoint() const override
		{
			return std::is_floating_point_v<NumberType>;
		}
		// An unsigned value above the int64 range comes back negative, e.g. uint64 2^63 becomes
		// -2^63.
		virtual int64 GetSignedIntPropertyValue(const void* Data) const override
		{
			return static_cast<int64>(*static_cast<const NumberType*>(Data));
		}
		// A negative value wraps, e.g. int8 -1 becomes 18446744073709551615.
		virtual uint64 GetUnsignedIntPropertyValue(const void* Data) const override
		{
			return static_cast<uint64>(*static_cast<const NumberType*>(Data));
		}
		virtual double GetFloatingPointPropertyValue(const void* Data) const override
		{
			return static_cast<double>(*static_cast<const NumberType*>(Data));
		}
		// Narrows with static_cast, which keeps the low bits for integers: 300 stored in an int8
		// becomes 44.
		virtual void SetIntPropertyValue(void* Data, int64 Value) const override
		{
			*static_cast<NumberType*>(Data) = static_cast<NumberType>(Value);
		}
		virtual void SetIntPropertyValue(void* Data, uint64 Value) const override
		{
			*static_cast<NumberType*>(Data) = static_cast<NumberType>(Value);
		}
		// Into an integer type the fraction is dropped, so 3.9 becomes 3; a double outside the
		// target's range is undefined behaviour in C++.
		virtual void SetFloatingPointPropertyValue(void* Data, double Value) const override
		{
			*static_cast<NumberType*>(Data) = static_cast<NumberType>(Value);
		}
		// Widens the value to the matching FormatNumber overload: floating types to double, signed
		// to int64, unsigned to uint64.
		virtual FString GetNumericPropertyValueToString(const void* Data) const override
		{
			const NumberType Value = *static_cast<const NumberType*>(Data);
			if constexpr (std::is_floating_point_v<NumberType>)
			{
				return FormatNumber(static_cast<double>(Value));
			}
			else if constexpr (std::is_signed_v<NumberType>)
			{
				return FormatNumber(static_cast<int64>(Value));
			}
			else
			{
				return FormatNumber(static_cast<uint64>(Value));
			}
		}
		// Uses the same parser as text import with no owner and no flags; the returned position is
		// dropped, so text that does not parse leaves Data unchanged.
		virtual void SetNumericPropertyValueFromString(void* Data, const TCHAR* Value) const override
		{
			ImportText_Internal(Value, Data, nullptr, 0);
		}
		// Resolved at compile time; any type not listed ends in the final branch.
		virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override
		{
			(void)ExtendedTypeText;
			(void)CPPExportFlags;
			if constexpr (std::is_same_v<NumberType, int8>) { return TEXT("int8"); }
			else if constexpr (std::is_same_v<NumberType, int16>) { return TEXT("int16"); }
			else if constexpr (std::is_same_v<NumberType, int32>) { return TEXT("int32"); }
			else if constexpr (std::is_same_v<NumberType, int64>) { return TEXT("int64"); }
			else if constexpr (std::is_same_v<NumberType, uint8>) { return TEXT("uint8"); }
			else if constexpr (std::is_same_v<NumberType, uint16>) { return TEXT("uint16"); }
			else if constexpr (std::is_same_v<NumberType, uint32>) { return TEXT("uint32"); }
			else if constexpr (std::is_same_v<NumberType, uint64>) { return TEXT("uint64"); }
			else if constexpr (std::is_same_v<NumberType, float>) { return TEXT("float"); }
			else { return TEXT("double"); }
		}
		// Appends to ValueStr without clearing it and ignores the default value, so the number is
		// always written.
		virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
			int32 PortFlags, UObject* ExportRootScope = nullptr) const override
		{
			(void)DefaultValue;
			(void)Parent;
			(void)PortFlags;
			(void)ExportRootScope;
			ValueStr += GetNumericPropertyValueToString(PropertyValue);
		}

	protected:
		// Asks ParseNumber for the form that fits NumberType, then stores only the matching
		// output, narrowing with static_cast; if the parser yields 300 for an int8, 44 is stored.
		virtual const TCHAR* ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const override
		{
			(void)OwnerObject;
			(void)PortFlags;
			int64 Signed = 0;
			uint64 Unsigned = 0;
			double Double = 0.0;
			const TCHAR* End = ParseNumber(Buffer, std::is_floating_point_v<NumberType>, std::is_signed_v<NumberType>, Signed, Unsigned, Double);
			// Returns before any write, so the old value survives unparsable text.
			if (!End)
			{
				return nullptr;
			}
			if constexpr (std::is_floating_point_v<NumberType>)
			{
				*static_cast<NumberType*>(Data) = static_cast<NumberType>(Double);
			}
			else if constexpr (std::is_signed_v<NumberType>)
			{
				*static_cast<NumberType*>(Data) = static_cast<NumberType>(Signed);
			}
			else
			{
				*static_cast<NumberType*>(Data) = static_cast<NumberType>(Unsigned);
			}
			return End;
		}

	};
}

// Declares one concrete field class per number type on top of TNumericPropertyOf.
#define UE_HOST_DECLARE_NUMERIC_PROPERTY(TField, TNumber) \
	class COREUOBJECT_API TField : public UE::CoreUObject::Private::TNumericPropertyOf<TNumber> \
	{ \
		UE_HOST_DECLARE_FIELD(TField) \
	};

// uint8 is absent from this list; FByteProperty below covers it so it can also carry an
// enumeration.
UE_HOST_DECLARE_NUMERIC_PROPERTY(FInt8Property, int8)
UE_HOST_DECLARE_NUMERIC_PROPERTY(FInt16Property, int16)
UE_HOST_DECLARE_NUMERIC_PROPERTY(FIntProperty, int32)
UE_HOST_DECLARE_NUMERIC_PROPERTY(FInt64Property, int64)
UE_HOST_DECLARE_NUMERIC_PROPERTY(FUInt16Property, uint16)
UE_HOST_DECLARE_NUMERIC_PROPERTY(FUInt32Property, uint32)
UE_HOST_DECLARE_NUMERIC_PROPERTY(FUInt64Property, uint64)
UE_HOST_DECLARE_NUMERIC_PROPERTY(FFloatProperty, float)
UE_HOST_DECLARE_NUMERIC_PROPERTY(FDoubleProperty, double)

/** uint8; also the storage of a TEnumAsByte enumeration. */
class COREUOBJECT_API FByteProperty : public UE::CoreUObject::Private::TNumericPropertyOf<uint8>
{
	UE_HOST_DECLARE_FIELD(FByteProperty)

public:
	// Null unless set; GetIntPropertyEnum hands it back as it is.
	UEnum* Enum = nullptr;

	virtual UEnum* GetIntPropertyEnum() const override
	{
		return Enum;
	}
};

/** A plain bool (bit fields are not reflected by the host). Text: True / False. */
class COREUOBJECT_API FBoolProperty : public UE::CoreUObject::Private::TPropertyValueOps<FProperty, bool>
{
	UE_HOST_DECLARE_FIELD(FBoolProperty)

public:
	// Always true for this kind.
	bool IsNativeBool() const
	{
		return true;
	}
	virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	virtual const TCHAR* ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const override;
};

/** FString. Text: as it stands, or quoted with escapes when delimited. */
class COREUOBJECT_API FStrProperty : public UE::CoreUObject::Private::TPropertyValueOps<FProperty, FString>
{
	UE_HOST_DECLARE_FIELD(FStrProperty)

public:
	virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	virtual const TCHAR* ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const override;
};

class COREUOBJECT_API FNameProperty : public UE::CoreUObject::Private::TPropertyValueOps<FProperty, FName>
{
	UE_HOST_DECLARE_FIELD(FNameProperty)

public:
	virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	virtual const TCHAR* ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const override;
};

class COREUOBJECT_API FTextProperty : public UE::CoreUObject::Private::TPropertyValueOps<FProperty, FText>
{
	UE_HOST_DECLARE_FIELD(FTextProperty)

public:
	// Replaces the generic comparison that TPropertyValueOps would supply for FText.
	virtual bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;
	virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	virtual const TCHAR* ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const override;
};

/** A reference to an object of PropertyClass (a raw pointer or a TObjectPtr). Text: the object's path or None. */
class COREUOBJECT_API FObjectProperty : public FProperty
{
	UE_HOST_DECLARE_FIELD(FObjectProperty)

public:
	// TObjectPropertyOf passes its pointee's StaticClass here; the default is a null function.
	explicit FObjectProperty(UClass* (*InPropertyClassFunc)() = nullptr);

	UClass* GetPropertyClass() const;
	// Work on the address of the pointer itself; TObjectPropertyOf implements them for raw
	// pointers and TObjectPtr.
	virtual UObject* GetObjectPropertyValue(const void* PropertyValueAddress) const = 0;
	virtual void SetObjectPropertyValue(void* PropertyValueAddress, UObject* Value) const = 0;
	UObject* GetObjectPropertyValue_InContainer(const void* Container, int32 ArrayIndex = 0) const;
	void SetObjectPropertyValue_InContainer(void* Container, UObject* Value, int32 ArrayIndex = 0) const;

	virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	virtual void AddReferencedObjects(void* Value, FReferenceCollector& Collector) const override;
	virtual bool ContainsObjectReference() const override
	{
		return true;
	}

protected:
	virtual const TCHAR* ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const override;

private:
	// Set only by the constructor.
	UClass* (*PropertyClassFunc)() = nullptr;
};

/** TArray<Element>: the element kind is Inner. Text: (A,B,C). */
class COREUOBJECT_API FArrayProperty : public FProperty
{
	UE_HOST_DECLARE_FIELD(FArrayProperty)

public:
	// TArrayPropertyOf passes an element property made with new by TPropertyTypeFor.
	explicit FArrayProperty(FProperty* InInner);
	virtual ~FArrayProperty() override;

	// Describes one element; elements are reached through GetElementPtr, not through Inner's
	// ValueAddress.
	FProperty* Inner = nullptr;

	// Type-erased access to the array so shared code can walk elements without knowing the element
	// type.
	virtual int32 Num(const void* ArrayValue) const = 0;
	virtual void* GetElementPtr(void* ArrayValue, int32 Index) const = 0;
	// Casts away const only to reuse the virtual; the element is read through the const result.
	const void* GetElementPtr(const void* ArrayValue, int32 Index) const
	{
		return GetElementPtr(const_cast<void*>(ArrayValue), Index);
	}
	/** Appends a default element and returns its index. */
	virtual int32 AddDefaultElement(void* ArrayValue) const = 0;
	virtual void EmptyValues(void* ArrayValue) const = 0;

	virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	virtual bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override;
	virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	virtual void AddReferencedObjects(void* Value, FReferenceCollector& Collector) const override;
	virtual bool ContainsObjectReference() const override;

protected:
	virtual const TCHAR* ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const override;
};

/**
 * A struct value. Struct is the reflected UScriptStruct when the type has one; other C++ types (a parameter of a
 * type the reflection does not describe) are carried as opaque values without a text form.
 */
class COREUOBJECT_API FStructProperty : public FProperty
{
	UE_HOST_DECLARE_FIELD(FStructProperty)

public:
	// StructFunc may be null for types with no reflected struct; TStructPropertyOf passes a null
	// CppTypeName.
	explicit FStructProperty(UScriptStruct* (*InStructFunc)() = nullptr, const TCHAR* InCppTypeName = nullptr);

	UScriptStruct* GetStruct() const;

	/** Host-only: the C++ type's mangled name (typeid), which also tells apart types the reflection does not describe. */
	const char* HostGetNativeTypeName() const
	{
		return NativeTypeName;
	}

	virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;
	virtual void AddReferencedObjects(void* Value, FReferenceCollector& Collector) const override;
	virtual bool ContainsObjectReference() const override;

protected:
	virtual const TCHAR* ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const override;

protected:
	// Written by TStructPropertyOf after construction, which is why it is protected; typeid names
	// have static storage, so the pointer stays valid.
	const char* NativeTypeName = nullptr;

private:
	UScriptStruct* (*StructFunc)() = nullptr;
	const TCHAR* CppTypeName = nullptr;
};

/** An enum class value (its UEnum, when reflected, names the values). Text: the enumerator's name. */
class COREUOBJECT_API FEnumProperty : public FProperty
{
	UE_HOST_DECLARE_FIELD(FEnumProperty)

public:
	// TEnumPropertyOf passes its own argument through; when TPropertyTypeFor creates it, that
	// argument is null.
	explicit FEnumProperty(UEnum* (*InEnumFunc)() = nullptr);

	UEnum* GetEnum() const;
	// Values pass through int64 whatever the enum's underlying type.
	virtual int64 GetEnumValue(const void* Data) const = 0;
	virtual void SetEnumValue(void* Data, int64 Value) const = 0;

	virtual FString GetCPPType(FString* ExtendedTypeText = nullptr, uint32 CPPExportFlags = 0) const override;
	virtual void ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
		int32 PortFlags, UObject* ExportRootScope = nullptr) const override;

protected:
	virtual const TCHAR* ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const override;

private:
	UEnum* (*EnumFunc)() = nullptr;
};

namespace UE::CoreUObject::Private
{
	// Declared first so TArrayPropertyOf can use it before the definition below.
	template <typename T>
	struct TPropertyTypeFor;

	// Strips pointer and cv qualifiers, so const UFoo* and TObjectPtr<const UFoo> both give UFoo.
	template <typename T>
	struct TObjectPointee
	{
		using Type = std::remove_cv_t<std::remove_pointer_t<T>>;
	};
	template <typename T>
	struct TObjectPointee<TObjectPtr<T>>
	{
		using Type = std::remove_cv_t<T>;
	};

	// Object reference kind for either a raw UObject-derived pointer or a TObjectPtr.
	template <typename PointerType>
	class TObjectPropertyOf : public TPropertyValueOps<FObjectProperty, PointerType>
	{
		using FPointee = typename TObjectPointee<PointerType>::Type;

	public:
		// FPointee must have a static StaticClass returning UClass*, or this does not compile.
		TObjectPropertyOf()
			: TPropertyValueOps<FObjectProperty, PointerType>(&FPointee::StaticClass)
		{
		}

		// A raw pointer is returned directly and a TObjectPtr through Get; const_cast drops a
		// const pointee so both fit UObject*.
		virtual UObject* GetObjectPropertyValue(const void* PropertyValueAddress) const override
		{
			const PointerType& Value = *static_cast<const PointerType*>(PropertyValueAddress);
			if constexpr (std::is_pointer_v<PointerType>)
			{
				return const_cast<FPointee*>(Value);
			}
			else
			{
				return const_cast<FPointee*>(Value.Get());
			}
		}
		// The downcast from UObject* is unchecked, so the caller must pass an object of the
		// pointee class or null.
		virtual void SetObjectPropertyValue(void* PropertyValueAddress, UObject* Value) const override
		{
			*static_cast<PointerType*>(PropertyValueAddress) = PointerType(static_cast<FPointee*>(Value));
		}
	};

	// Array kind for TArray<ElementType>; the element property comes from TPropertyTypeFor, so
	// nested arrays and structs work the same way.
	template <typename ElementType>
	class TArrayPropertyOf : public TPropertyValueOps<FArrayProperty, TArray<ElementType>>
	{
	public:
		TArrayPropertyOf()
			: TPropertyValueOps<FArrayProperty, TArray<ElementType>>(TPropertyTypeFor<ElementType>::Create())
		{
		}

		virtual int32 Num(const void* ArrayValue) const override
		{
			return static_cast<const TArray<ElementType>*>(ArrayValue)->Num();
		}
		virtual void* GetElementPtr(void* ArrayValue, int32 Index) const override
		{
			return &(*static_cast<TArray<ElementType>*>(ArrayValue))[Index];
		}
		// Appends a value-initialized element and returns the last index, so an array of 3 returns
		// 3.
		virtual int32 AddDefaultElement(void* ArrayValue) const override
		{
			TArray<ElementType>& Array = *static_cast<TArray<ElementType>*>(ArrayValue);
			Array.Add(ElementType());
			return Array.Num() - 1;
		}
		// Removes every element through TArray::Empty.
		virtual void EmptyValues(void* ArrayValue) const override
		{
			static_cast<TArray<ElementType>*>(ArrayValue)->Empty();
		}
		// Replaces the TPropertyValueOps version, which would use TArray's ==; the qualified call
		// skips virtual dispatch, so it does not call itself again.
		virtual bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override
		{
			return FArrayProperty::Identical(A, B, PortFlags);
		}
	};

	// Struct kind for StructType, whether or not the type is reflected.
	template <typename StructType>
	class TStructPropertyOf : public TPropertyValueOps<FStructProperty, StructType>
	{
	public:
		using FStructFunc = UScriptStruct* (*)();

		// Passes StructFunction and a null type name to FStructProperty, then records the typeid
		// name once the base exists.
		TStructPropertyOf()
			: TPropertyValueOps<FStructProperty, StructType>(StructFunction(), nullptr)
		{
			this->NativeTypeName = typeid(StructType).name();
		}

		// Types with == use the generic comparison, including a null B standing for a default
		// value; others match only at the same address.
		virtual bool Identical(const void* A, const void* B, uint32 PortFlags = 0) const override
		{
			if constexpr (requires(const StructType& X, const StructType& Y) { { X == Y } -> std::convertible_to<bool>; })
			{
				return TPropertyValueOps<FStructProperty, StructType>::Identical(A, B, PortFlags);
			}
			else
			{
				return A == B;
			}
		}

	private:
		// Returns &StaticStruct when StructType has a static StaticStruct convertible to
		// UScriptStruct*, otherwise nullptr, so unreflected types get a null StructFunc.
		static FStructFunc StructFunction()
		{
			if constexpr (requires { { StructType::StaticStruct() } -> std::convertible_to<UScriptStruct*>; })
			{
				return &StructType::StaticStruct;
			}
			else
			{
				return nullptr;
			}
		}
	};

	template <typename EnumType>
	class TEnumPropertyOf : public TPropertyValueOps<FEnumProperty, EnumType>
	{
	public:
		explicit TEnumPropertyOf(UEnum* (*InEnumFunc)() = nullptr)
			: TPropertyValueOps<FEnumProperty, EnumType>(InEnumFunc)
		{
		}

		// static_cast to int64; a uint64-based value above the int64 range comes back negative.
		virtual int64 GetEnumValue(const void* Data) const override
		{
			return static_cast<int64>(*static_cast<const EnumType*>(Data));
		}
		// The caller must pick values the enum can represent; nothing here checks the range.
		virtual void SetEnumValue(void* Data, int64 Value) const override
		{
			*static_cast<EnumType*>(Data) = static_cast<EnumType>(Value);
		}
	};

	// True only for raw pointers to UObject or a class derived from it, ignoring const and
	// volatile on the pointee.
	template <typename T>
	concept CObjectPointer = std::is_pointer_v<T> && std::is_base_of_v<UObject, std::remove_cv_t<std::remove_pointer_t<T>>>;

	// False for every type except TObjectPtr<T>, which the specialization below marks true.
	template <typename T>
	struct TIsObjectPtr
	{
		static constexpr bool Value = false;
	};
	template <typename T>
	struct TIsObjectPtr<TObjectPtr<T>>
	{
		static constexpr bool Value = true;
	};

	/** The property kind that describes a C++ type. */
	template <typename T>
	struct TPropertyTypeFor
	{
		using Type = std::conditional_t<std::is_enum_v<T>, TEnumPropertyOf<T>,
			std::conditional_t<CObjectPointer<T> || TIsObjectPtr<T>::Value, TObjectPropertyOf<T>, TStructPropertyOf<T>>>;

		// Enums map to TEnumPropertyOf, UObject pointers and TObjectPtr to TObjectPropertyOf, and
		// anything else to TStructPropertyOf; the specializations below take over for built-in
		// types. The result is a new heap object handed to the caller.
		static FProperty* Create()
		{
			return new Type();
		}
	};

// Writes a full specialization that maps one C++ type to one field class.
#define UE_HOST_PROPERTY_TYPE_FOR(TValue, TField) \
	template <> \
	struct TPropertyTypeFor<TValue> \
	{ \
		using Type = TField; \
		static FProperty* Create() \
		{ \
			return new Type(); \
		} \
	};

	// uint8 maps to FByteProperty with a null Enum; every other number type maps to its own class
	// from the numeric list.
	UE_HOST_PROPERTY_TYPE_FOR(bool, FBoolProperty)
	UE_HOST_PROPERTY_TYPE_FOR(int8, FInt8Property)
	UE_HOST_PROPERTY_TYPE_FOR(int16, FInt16Property)
	UE_HOST_PROPERTY_TYPE_FOR(int32, FIntProperty)
	UE_HOST_PROPERTY_TYPE_FOR(int64, FInt64Property)
	UE_HOST_PROPERTY_TYPE_FOR(uint8, FByteProperty)
	UE_HOST_PROPERTY_TYPE_FOR(uint16, FUInt16Property)
	UE_HOST_PROPERTY_TYPE_FOR(uint32, FUInt32Property)
	UE_HOST_PROPERTY_TYPE_FOR(uint64, FUInt64Property)
	UE_HOST_PROPERTY_TYPE_FOR(float, FFloatProperty)
	UE_HOST_PROPERTY_TYPE_FOR(double, FDoubleProperty)
	UE_HOST_PROPERTY_TYPE_FOR(FString, FStrProperty)
	UE_HOST_PROPERTY_TYPE_FOR(FName, FNameProperty)
	UE_HOST_PROPERTY_TYPE_FOR(FText, FTextProperty)

#undef UE_HOST_PROPERTY_TYPE_FOR

	template <typename ElementType, typename AllocatorType>
	struct TPropertyTypeFor<TArray<ElementType, AllocatorType>>
	{
		// TArrayPropertyOf casts values to TArray<ElementType> with the default allocator, so an
		// array with another allocator would be reached through the wrong type; this stops it at
		// compile time.
		static_assert(std::is_same_v<AllocatorType, FDefaultAllocator>, "reflected arrays use the default allocator");
		using Type = TArrayPropertyOf<ElementType>;

		static FProperty* Create()
		{
			return new Type();
		}
	};

	// Declared only; the specialization for member pointers is the only one defined, so a Member
	// that is not a pointer-to-data-member fails to compile.
	template <typename T>
	struct TMemberPointerTraits;

	template <typename InOwner, typename InValue>
	struct TMemberPointerTraits<InValue InOwner::*>
	{
		using OwnerType = InOwner;
		using ValueType = InValue;
	};

	/** A property of a data member: its value lives at Member of the container (object, struct or parameters). */
	template <typename LeafType, auto Member>
	class TMemberProperty final : public LeafType
	{
		using FTraits = TMemberPointerTraits<decltype(Member)>;
		using OwnerType = typename FTraits::OwnerType;

	public:
		// Forwards all arguments to the leaf kind, so constructor arguments such as an enum
		// function still reach it.
		template <typename... ArgTypes>
		explicit TMemberProperty(ArgTypes&&... Args)
			: LeafType(static_cast<ArgTypes&&>(Args)...)
		{
		}

		// Casts the container to the member's owner and applies the pointer-to-member, so the
		// container must really be an OwnerType.
		virtual void* ValueAddress(void* Container, int32 ArrayIndex) const override
		{
			(void)ArrayIndex;
			return &(static_cast<OwnerType*>(Container)->*Member);
		}
		// When OwnerType derives from UObject, static_cast from UObject* adjusts the pointer to
		// that class; going through void* would skip the adjustment.
		virtual void* ValueAddressInObject(UObject* Object, int32 ArrayIndex) const override
		{
			(void)ArrayIndex;
			if constexpr (std::is_base_of_v<UObject, OwnerType>)
			{
				return &(static_cast<OwnerType*>(Object)->*Member);
			}
			else
			{
				// For owners that do not derive from UObject, the object pointer is treated as a
				// raw container.
				return ValueAddress(static_cast<void*>(Object), ArrayIndex);
			}
		}
	};
}

/** What the details panel reports after an edit. */
namespace EPropertyChangeType
{
	// Each value is a separate bit so several can be combined, e.g. ValueSet | Interactive is 16 |
	// 64 = 80.
	typedef uint32 Type;
	inline constexpr Type Unspecified = 1 << 0;
	inline constexpr Type ArrayAdd = 1 << 1;
	inline constexpr Type ArrayRemove = 1 << 2;
	inline constexpr Type ArrayClear = 1 << 3;
	inline constexpr Type ValueSet = 1 << 4;
	inline constexpr Type Duplicate = 1 << 5;
	inline constexpr Type Interactive = 1 << 6;
	inline constexpr Type Redirected = 1 << 7;
	inline constexpr Type ArrayMove = 1 << 8;
	inline constexpr Type ToggleEditable = 1 << 9;
}

struct COREUOBJECT_API FPropertyChangedEvent
{
	// MemberProperty starts equal to Property; the change type defaults to Unspecified.
	explicit FPropertyChangedEvent(FProperty* InProperty, EPropertyChangeType::Type InChangeType = EPropertyChangeType::Unspecified)
		: Property(InProperty)
		, MemberProperty(InProperty)
		, ChangeType(InChangeType)
	{
	}

	// A null Property gives an empty FName instead of a crash; the member name getter below works
	// the same way.
	FName GetPropertyName() const
	{
		return Property ? Property->GetFName() : FName();
	}
	FName GetMemberPropertyName() const
	{
		return MemberProperty ? MemberProperty->GetFName() : FName();
	}

	FProperty* Property = nullptr;
	// Public like Property, so code building an event can point it at a different property after
	// construction.
	FProperty* MemberProperty = nullptr;
	EPropertyChangeType::Type ChangeType = EPropertyChangeType::Unspecified;
};
