/*
 * Implements the text form of reflected values, the metadata and naming side of fields, and the
 * per-type behaviour of the property classes. Cursor readers (whitespace, quoted strings, value
 * tokens, nested-value skipping) feed each property's ImportText_Internal, while QuoteString and
 * FormatNumber feed ExportTextItem_Direct. PPF_Delimited switches both directions between bare
 * text that runs to the end of the buffer and items that are quoted or end at ',' or ')'; array
 * properties set it for their elements so lists round-trip. Every importer returns the cursor just
 * past what it consumed, or nullptr on failure. Object, array and struct properties pass reference
 * collection down to the object pointers they hold, so the collector can visit and rewrite them.
 */
#include "UObject/UnrealType.h"

#include "UObjectText.h"

#include "UObject/Class.h"
#include "UObject/GCObject.h"
#include "UObject/Object.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace UE::CoreUObject::Private
{
	// Only space, tab, CR and LF count; the terminator matches none of them, so the loop always
	// stops at the end of the buffer.
	const TCHAR* SkipWhitespace(const TCHAR* Cursor)
	{
		while (*Cursor == TEXT(' ') || *Cursor == TEXT('\t') || *Cursor == TEXT('\r') || *Cursor == TEXT('\n'))
		{
			++Cursor;
		}
		return Cursor;
	}

	const TCHAR* ReadQuotedString(const TCHAR* Cursor, FString& Out)
	{
		// Out is cleared even when the call then fails, so callers cannot rely on its old
		// contents.
		Out.Empty();
		if (*Cursor != TEXT('"'))
		{
			return nullptr;
		}
		++Cursor;
		while (*Cursor && *Cursor != TEXT('"'))
		{
			TCHAR Char = *Cursor++;
			if (Char == TEXT('\\') && *Cursor)
			{
				const TCHAR Escaped = *Cursor++;
				switch (Escaped)
				{
				case TEXT('n'): Char = TEXT('\n'); break;
				case TEXT('r'): Char = TEXT('\r'); break;
				case TEXT('t'): Char = TEXT('\t'); break;
				default: Char = Escaped; break;
				}
			}
			Out.AppendChar(Char);
		}
		// Text that ends before a closing quote gives nullptr, although Out still holds what was
		// read up to that point.
		return *Cursor == TEXT('"') ? Cursor + 1 : nullptr;
	}

	// Example in delimited mode: `  abc , def)` gives Out "abc" with the cursor left on the ',';
	// the caller consumes the delimiter. In undelimited mode commas, parentheses and spaces are
	// all kept, untrimmed, up to the terminator.
	const TCHAR* ReadValueToken(const TCHAR* Cursor, FString& Out, bool bDelimited)
	{
		Out.Empty();
		if (bDelimited)
		{
			Cursor = SkipWhitespace(Cursor);
			if (*Cursor == TEXT('"'))
			{
				// A quoted token is returned as written between the quotes and is not trimmed, so
				// quoting is how leading or trailing spaces survive.
				return ReadQuotedString(Cursor, Out);
			}
			while (*Cursor && *Cursor != TEXT(',') && *Cursor != TEXT(')'))
			{
				Out.AppendChar(*Cursor++);
			}
			// Trimming happens only for unquoted delimited text; an empty token such as the one
			// before `,` gives an empty Out and a non-null cursor.
			Out.TrimStartAndEndInline();
			return Cursor;
		}
		while (*Cursor)
		{
			Out.AppendChar(*Cursor++);
		}
		return Cursor;
	}

	// A value that starts with a quote ends right after its closing quote. Otherwise parentheses
	// are counted, so commas inside nested groups do not end it: in `(1,(2,3)),x` the depth goes
	// 1, 2, 1, 0 and the cursor stops on the ',' before x.
	const TCHAR* SkipDelimitedValue(const TCHAR* Cursor)
	{
		Cursor = SkipWhitespace(Cursor);
		if (*Cursor == TEXT('"'))
		{
			FString Ignored;
			return ReadQuotedString(Cursor, Ignored);
		}
		int32 Depth = 0;
		while (*Cursor)
		{
			// Quoted text inside the value is skipped whole, so a ',' or ')' within a string never
			// affects the depth.
			if (*Cursor == TEXT('"'))
			{
				FString Ignored;
				Cursor = ReadQuotedString(Cursor, Ignored);
				if (!Cursor)
				{
					return nullptr;
				}
				continue;
			}
			if (*Cursor == TEXT('('))
			{
				++Depth;
			}
			else if (*Cursor == TEXT(')'))
			{
				// A ')' at depth zero belongs to the enclosing list; the cursor stays on it for
				// the caller.
				if (Depth == 0)
				{
					break;
				}
				--Depth;
			}
			else if (*Cursor == TEXT(',') && Depth == 0)
			{
				break;
			}
			++Cursor;
		}
		// Reaching the terminator with a group still open gives nullptr.
		return Depth == 0 ? Cursor : nullptr;
	}

	// Inverse of ReadQuotedString: a"b becomes "a\"b" and a newline becomes \n, so reading the
	// result back yields the same string.
	FString QuoteString(const FString& Value)
	{
		FString Result(TEXT("\""));
		for (int32 Index = 0; Index < Value.Len(); ++Index)
		{
			const TCHAR Char = Value[Index];
			switch (Char)
			{
			case TEXT('"'): Result += TEXT("\\\""); break;
			case TEXT('\\'): Result += TEXT("\\\\"); break;
			case TEXT('\n'): Result += TEXT("\\n"); break;
			case TEXT('\r'): Result += TEXT("\\r"); break;
			case TEXT('\t'): Result += TEXT("\\t"); break;
			default: Result.AppendChar(Char); break;
			}
		}
		Result += TEXT("\"");
		return Result;
	}

	namespace
	{
		/** The ASCII run at Cursor, for the C number parsers. */
		std::string AsciiPrefix(const TCHAR* Cursor)
		{
			std::string Text;
			// Stops at the first non-ASCII character and after 128 characters. Each TCHAR becomes
			// one char, so a count of chars consumed maps straight back to a TCHAR offset in the
			// source buffer.
			while (*Cursor && *Cursor < 0x80 && Text.size() < 128)
			{
				Text.push_back(static_cast<char>(*Cursor++));
			}
			return Text;
		}

		bool IsIdentifierChar(TCHAR Char)
		{
			// ':' counts as part of an identifier, so a scoped enumerator name such as E::Value is
			// read as one word.
			return (Char >= TEXT('a') && Char <= TEXT('z')) || (Char >= TEXT('A') && Char <= TEXT('Z')) ||
				(Char >= TEXT('0') && Char <= TEXT('9')) || Char == TEXT('_') || Char == TEXT(':');
		}

		// Never fails: when the first non-whitespace character cannot start an identifier, Out is
		// empty and the cursor sits on that character.
		const TCHAR* ReadIdentifier(const TCHAR* Cursor, FString& Out)
		{
			Out.Empty();
			Cursor = SkipWhitespace(Cursor);
			while (IsIdentifierChar(*Cursor))
			{
				Out.AppendChar(*Cursor++);
			}
			return Cursor;
		}
	}

	int32 ParseIntText(const FString& Text)
	{
		// Base 10, leading whitespace is accepted and trailing text ignored: "42px" gives 42, ""
		// or "abc" gives 0.
		return static_cast<int32>(std::strtol(AsciiPrefix(*Text).c_str(), nullptr, 10));
	}

	FString FormatNumber(int64 Value)
	{
		return FString::Printf(TEXT("%lld"), static_cast<long long>(Value));
	}

	FString FormatNumber(uint64 Value)
	{
		return FString::Printf(TEXT("%llu"), static_cast<unsigned long long>(Value));
	}

	FString FormatNumber(double Value)
	{
		// %f always writes six decimals, so 1.5 exports as "1.500000".
		return FString::Printf(TEXT("%f"), Value);
	}

	// Only the output chosen by the flags is written; the other two stay as the caller set them.
	// Example with bFloatingPoint: `  1.5f,` sets OutDouble to 1.5 and returns a cursor on the
	// ','.
	const TCHAR* ParseNumber(const TCHAR* Buffer, bool bFloatingPoint, bool bSigned, int64& OutSigned, uint64& OutUnsigned, double& OutDouble)
	{
		const TCHAR* Start = SkipWhitespace(Buffer);
		const std::string Text = AsciiPrefix(Start);
		char* End = nullptr;
		if (bFloatingPoint)
		{
			OutDouble = std::strtod(Text.c_str(), &End);
		}
		else if (bSigned)
		{
			OutSigned = static_cast<int64>(std::strtoll(Text.c_str(), &End, 10));
		}
		else
		{
			// strtoull accepts a leading '-' and wraps the value, so negatives are rejected here
			// before it runs.
			if (!Text.empty() && Text[0] == '-')
			{
				return nullptr;
			}
			OutUnsigned = static_cast<uint64>(std::strtoull(Text.c_str(), &End, 10));
		}
		// End points into the ASCII copy, and that copy has one char per TCHAR from Start, so this
		// count is also how many TCHARs were consumed.
		const size_t Consumed = static_cast<size_t>(End - Text.c_str());
		if (Consumed == 0)
		{
			return nullptr;
		}
		const TCHAR* Cursor = Start + Consumed;
		// Floats written as "1.5f" in headers and ini files read the same.
		if (bFloatingPoint && (*Cursor == TEXT('f') || *Cursor == TEXT('F')))
		{
			++Cursor;
		}
		return Cursor;
	}

	// Example: bIsHTTPServer as a bool loses its b, then gains a space before H (after lowercase
	// s) and before S (uppercase followed by lowercase e), giving "Is HTTP Server". Health2Max
	// gives "Health 2 Max", and my_value gives "My value".
	FString NameToDisplayString(const FString& InDisplayName, bool bIsBool)
	{
		FString Name = InDisplayName;
		// The b is dropped only for bool properties and only before an uppercase letter, so
		// bEnabled becomes Enabled while bit is left alone.
		if (bIsBool && Name.Len() > 1 && Name[0] == TEXT('b') && Name[1] >= TEXT('A') && Name[1] <= TEXT('Z'))
		{
			Name = Name.RightChop(1);
		}
		auto IsUpper = [](TCHAR Char) { return Char >= TEXT('A') && Char <= TEXT('Z'); };
		auto IsLower = [](TCHAR Char) { return Char >= TEXT('a') && Char <= TEXT('z'); };
		auto IsDigit = [](TCHAR Char) { return Char >= TEXT('0') && Char <= TEXT('9'); };
		FString Result;
		for (int32 Index = 0; Index < Name.Len(); ++Index)
		{
			TCHAR Char = Name[Index];
			if (Char == TEXT('_'))
			{
				// An underscore becomes at most one space, and none at the start: A__B gives "A
				// B".
				if (!Result.IsEmpty() && !Result.EndsWith(TEXT(" ")))
				{
					Result.AppendChar(TEXT(' '));
				}
				continue;
			}
			// No space is inserted right after another space. Next is 0 past the end, which no
			// class test accepts.
			if (Index > 0 && !Result.IsEmpty() && !Result.EndsWith(TEXT(" ")))
			{
				const TCHAR Previous = Name[Index - 1];
				const TCHAR Next = Index + 1 < Name.Len() ? Name[Index + 1] : 0;
				const bool bWordStart = (IsUpper(Char) && (IsLower(Previous) || IsDigit(Previous))) ||
					(IsUpper(Char) && IsUpper(Previous) && IsLower(Next)) || (IsDigit(Char) && !IsDigit(Previous));
				if (bWordStart)
				{
					Result.AppendChar(TEXT(' '));
				}
			}
			// Only the first character written is capitalised, and only ASCII a to z; later words
			// keep their case.
			if (Result.IsEmpty() && IsLower(Char))
			{
				Char = static_cast<TCHAR>(Char - TEXT('a') + TEXT('A'));
			}
			Result.AppendChar(Char);
		}
		return Result;
	}

	// -----------------------------------------------------------------------------------------------------------
	// FMetaData
	// -----------------------------------------------------------------------------------------------------------

	const FString* FMetaData::Find(const FName& Key) const
	{
		return Values.Find(Key);
	}

	const FString& FMetaData::Get(const FName& Key) const
	{
		// A function-local static, so the reference returned stays valid for the whole run; a
		// missing key and an empty value look the same to callers.
		static const FString Empty;
		const FString* Found = Find(Key);
		return Found ? *Found : Empty;
	}

	void FMetaData::Set(const FName& Key, const FString& Value)
	{
		// Add replaces any value already stored under Key.
		Values.Add(Key, Value);
	}

	void FMetaData::Remove(const FName& Key)
	{
		Values.Remove(Key);
	}
}

using namespace UE::CoreUObject::Private;

// ---------------------------------------------------------------------------------------------------------------
// FFieldClass / FField
// ---------------------------------------------------------------------------------------------------------------

FFieldClass::FFieldClass(const TCHAR* InName, FFieldClass* InSuperClass)
	: Name(InName)
	, SuperClass(InSuperClass)
{
}

FString FFieldClass::GetName() const
{
	return FString(Name);
}

FName FFieldClass::GetFName() const
{
	return FName(Name);
}

bool FFieldClass::IsChildOf(const FFieldClass* InClass) const
{
	// The walk starts at this class, so a class counts as a child of itself; a null InClass never
	// matches and gives false.
	for (const FFieldClass* Class = this; Class; Class = Class->SuperClass)
	{
		if (Class == InClass)
		{
			return true;
		}
	}
	return false;
}

FFieldClass* FField::StaticClass()
{
	// One instance per process, built on first call; it has no super class, so every IsChildOf
	// walk ends here.
	static FFieldClass Class(TEXT("Field"), nullptr);
	return &Class;
}

FField::FField() = default;

FField::~FField() = default;

// The owner is a UObject, not another field; path names and the owner lookups below all start from
// it.
void FField::InitField(FName InName, UObject* InOwner)
{
	NamePrivate = InName;
	OwnerPrivate = InOwner;
}

FString FField::GetName() const
{
	return NamePrivate.ToString();
}

FString FField::GetPathName() const
{
	// Owner path, a ':' and the field name; without an owner only the name is returned.
	return (OwnerPrivate ? OwnerPrivate->GetPathName() + TEXT(":") : FString()) + GetName();
}

FString FField::GetFullName() const
{
	return GetClass()->GetName() + TEXT(" ") + GetPathName();
}

UStruct* FField::GetOwnerStruct() const
{
	// Looks only at the direct owner; nullptr when the owner is missing or is not a UStruct.
	return OwnerPrivate && OwnerPrivate->IsA(UStruct::StaticClass()) ? static_cast<UStruct*>(OwnerPrivate) : nullptr;
}

UClass* FField::GetOwnerClass() const
{
	// Walks the outer chain from the owner itself, returning the first object that is a UClass.
	for (UObject* Object = OwnerPrivate; Object; Object = Object->GetOuter())
	{
		if (Object->IsA(UClass::StaticClass()))
		{
			return static_cast<UClass*>(Object);
		}
	}
	return nullptr;
}

const FString& FField::GetMetaData(const TCHAR* Key) const
{
	return MetaData.Get(FName(Key));
}

const FString& FField::GetMetaData(const FName& Key) const
{
	return MetaData.Get(Key);
}

const FString* FField::FindMetaData(const TCHAR* Key) const
{
	return MetaData.Find(FName(Key));
}

const FString* FField::FindMetaData(const FName& Key) const
{
	return MetaData.Find(Key);
}

bool FField::HasMetaData(const TCHAR* Key) const
{
	return MetaData.Has(FName(Key));
}

bool FField::HasMetaData(const FName& Key) const
{
	return MetaData.Has(Key);
}

void FField::SetMetaData(const TCHAR* Key, const TCHAR* InValue)
{
	MetaData.Set(FName(Key), FString(InValue));
}

void FField::SetMetaData(const FName& Key, const TCHAR* InValue)
{
	MetaData.Set(Key, FString(InValue));
}

void FField::SetMetaData(const FName& Key, FString&& InValue)
{
	MetaData.Set(Key, InValue);
}

void FField::RemoveMetaData(const TCHAR* Key)
{
	MetaData.Remove(FName(Key));
}

void FField::RemoveMetaData(const FName& Key)
{
	MetaData.Remove(Key);
}

bool FField::GetBoolMetaData(const TCHAR* Key) const
{
	// Only "true" in any case counts; "1", "yes" and a missing key all give false.
	return GetMetaData(Key).Equals(TEXT("true"), ESearchCase::IgnoreCase);
}

bool FField::GetBoolMetaData(const FName& Key) const
{
	return GetMetaData(Key).Equals(TEXT("true"), ESearchCase::IgnoreCase);
}

int32 FField::GetIntMetaData(const TCHAR* Key) const
{
	// A missing key reads as the empty string, which parses to 0.
	return ParseIntText(GetMetaData(Key));
}

int32 FField::GetIntMetaData(const FName& Key) const
{
	return ParseIntText(GetMetaData(Key));
}

float FField::GetFloatMetaData(const TCHAR* Key) const
{
	// Parsed as floating point, so "0.5f" gives 0.5; a missing key or text with no number gives 0.
	// The integer outputs are scratch.
	const FString& Text = GetMetaData(Key);
	int64 Signed = 0;
	uint64 Unsigned = 0;
	double Value = 0.0;
	return ParseNumber(*Text, true, true, Signed, Unsigned, Value) ? static_cast<float>(Value) : 0.0f;
}

const TMap<FName, FString>* FField::GetMetaDataMap() const
{
	// Points at the map held by this field, not at a copy.
	return &MetaData.GetMap();
}

FText FField::GetDisplayNameText() const
{
	// DisplayName metadata wins; otherwise the name is spaced out, dropping a leading b for bool
	// properties.
	if (const FString* DisplayName = FindMetaData(TEXT("DisplayName")))
	{
		return FText::FromString(*DisplayName);
	}
	return FText::FromString(NameToDisplayString(GetName(), IsA<FBoolProperty>()));
}

FText FField::GetToolTipText(bool bShortTooltip) const
{
	// ShortToolTip is tried only when asked for, then ToolTip, then the same derived name as the
	// display name.
	if (bShortTooltip)
	{
		if (const FString* Short = FindMetaData(TEXT("ShortToolTip")))
		{
			return FText::FromString(*Short);
		}
	}
	if (const FString* ToolTip = FindMetaData(TEXT("ToolTip")))
	{
		return FText::FromString(*ToolTip);
	}
	return FText::FromString(NameToDisplayString(GetName(), IsA<FBoolProperty>()));
}

// ---------------------------------------------------------------------------------------------------------------
// Field classes
// ---------------------------------------------------------------------------------------------------------------

UE_HOST_IMPLEMENT_FIELD(FProperty, FField)
UE_HOST_IMPLEMENT_FIELD(FNumericProperty, FProperty)
UE_HOST_IMPLEMENT_FIELD(FInt8Property, FNumericProperty)
UE_HOST_IMPLEMENT_FIELD(FInt16Property, FNumericProperty)
UE_HOST_IMPLEMENT_FIELD(FIntProperty, FNumericProperty)
UE_HOST_IMPLEMENT_FIELD(FInt64Property, FNumericProperty)
UE_HOST_IMPLEMENT_FIELD(FUInt16Property, FNumericProperty)
UE_HOST_IMPLEMENT_FIELD(FUInt32Property, FNumericProperty)
UE_HOST_IMPLEMENT_FIELD(FUInt64Property, FNumericProperty)
UE_HOST_IMPLEMENT_FIELD(FFloatProperty, FNumericProperty)
UE_HOST_IMPLEMENT_FIELD(FDoubleProperty, FNumericProperty)
UE_HOST_IMPLEMENT_FIELD(FByteProperty, FNumericProperty)
UE_HOST_IMPLEMENT_FIELD(FBoolProperty, FProperty)
UE_HOST_IMPLEMENT_FIELD(FStrProperty, FProperty)
UE_HOST_IMPLEMENT_FIELD(FNameProperty, FProperty)
UE_HOST_IMPLEMENT_FIELD(FTextProperty, FProperty)
UE_HOST_IMPLEMENT_FIELD(FObjectProperty, FProperty)
UE_HOST_IMPLEMENT_FIELD(FArrayProperty, FProperty)
UE_HOST_IMPLEMENT_FIELD(FStructProperty, FProperty)
UE_HOST_IMPLEMENT_FIELD(FEnumProperty, FProperty)

// ---------------------------------------------------------------------------------------------------------------
// FProperty
// ---------------------------------------------------------------------------------------------------------------

void* FProperty::ValueAddress(void* Container, int32 ArrayIndex) const
{
	// Element ArrayIndex of a run of ElementSize-byte values starting at Container: with
	// ElementSize 4, index 2 is Container + 8.
	return static_cast<uint8*>(Container) + ArrayIndex * ElementSize;
}

void* FProperty::ValueAddressInObject(UObject* Object, int32 ArrayIndex) const
{
	return ValueAddress(static_cast<void*>(Object), ArrayIndex);
}

void FProperty::InitializeValue_InContainer(void* Container) const
{
	InitializeValue(ContainerPtrToValuePtr<void>(Container));
}

void FProperty::DestroyValue_InContainer(void* Container) const
{
	DestroyValue(ContainerPtrToValuePtr<void>(Container));
}

void FProperty::CopyCompleteValue_InContainer(void* Dest, const void* Src) const
{
	CopyCompleteValue(ContainerPtrToValuePtr<void>(Dest), ContainerPtrToValuePtr<void>(Src));
}

bool FProperty::Identical_InContainer(const void* A, const void* B, int32 ArrayIndex, uint32 PortFlags) const
{
	// A null B is passed on as null, so each property type decides what a missing comparand means
	// (arrays and text treat it as empty).
	return Identical(ContainerPtrToValuePtr<void>(A, ArrayIndex), B ? ContainerPtrToValuePtr<void>(B, ArrayIndex) : nullptr, PortFlags);
}

bool FProperty::ExportText_Direct(FString& ValueStr, const void* Data, const void* Delta, UObject* Parent, int32 PortFlags,
	UObject* ExportRootScope) const
{
	// Exporting cannot fail, so the result is always true.
	ExportTextItem_Direct(ValueStr, Data, Delta, Parent, PortFlags, ExportRootScope);
	return true;
}

bool FProperty::ExportText_InContainer(int32 Index, FString& ValueStr, const void* Data, const void* Delta, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	ExportTextItem_Direct(ValueStr, ContainerPtrToValuePtr<void>(Data, Index), Delta ? ContainerPtrToValuePtr<void>(Delta, Index) : nullptr,
		Parent, PortFlags, ExportRootScope);
	return true;
}

const TCHAR* FProperty::ImportText_Direct(const TCHAR* Buffer, void* PropertyPtr, UObject* OwnerObject, int32 PortFlags,
	FOutputDevice* ErrorText) const
{
	(void)ErrorText;
	// ErrorText is not written, so a failed import shows only as the nullptr result.
	if (!Buffer || !PropertyPtr)
	{
		return nullptr;
	}
	return ImportText_Internal(Buffer, PropertyPtr, OwnerObject, PortFlags);
}

const TCHAR* FProperty::ImportText_InContainer(const TCHAR* Buffer, void* Container, UObject* OwnerObject, int32 PortFlags,
	FOutputDevice* ErrorText) const
{
	return ImportText_Direct(Buffer, ContainerPtrToValuePtr<void>(Container), OwnerObject, PortFlags, ErrorText);
}

// Property types that hold no object pointers report nothing; object, array and struct properties
// override this.
void FProperty::AddReferencedObjects(void* Value, FReferenceCollector& Collector) const
{
	(void)Value;
	(void)Collector;
}

// ---------------------------------------------------------------------------------------------------------------
// Bool, string, name, text
// ---------------------------------------------------------------------------------------------------------------

FString FBoolProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	(void)ExtendedTypeText;
	(void)CPPExportFlags;
	return TEXT("bool");
}

void FBoolProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	(void)DefaultValue;
	(void)Parent;
	(void)PortFlags;
	(void)ExportRootScope;
	// Exports True or False; the importer reads these back case-insensitively.
	ValueStr += *static_cast<const bool*>(PropertyValue) ? TEXT("True") : TEXT("False");
}

const TCHAR* FBoolProperty::ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const
{
	(void)OwnerObject;
	(void)PortFlags;
	FString Word;
	// The word may contain digits, so "10" is read whole and matches nothing; on failure the
	// stored bool is left unchanged.
	const TCHAR* End = ReadIdentifier(Buffer, Word);
	const TCHAR* const TrueWords[] = { TEXT("True"), TEXT("Yes"), TEXT("On"), TEXT("1") };
	const TCHAR* const FalseWords[] = { TEXT("False"), TEXT("No"), TEXT("Off"), TEXT("0") };
	for (const TCHAR* Candidate : TrueWords)
	{
		if (Word.Equals(Candidate, ESearchCase::IgnoreCase))
		{
			*static_cast<bool*>(Data) = true;
			return End;
		}
	}
	for (const TCHAR* Candidate : FalseWords)
	{
		if (Word.Equals(Candidate, ESearchCase::IgnoreCase))
		{
			*static_cast<bool*>(Data) = false;
			return End;
		}
	}
	return nullptr;
}

FString FStrProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	(void)ExtendedTypeText;
	(void)CPPExportFlags;
	return TEXT("FString");
}

void FStrProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	(void)DefaultValue;
	(void)Parent;
	(void)ExportRootScope;
	const FString& Value = *static_cast<const FString*>(PropertyValue);
	// Quoting when delimited keeps commas and parentheses in the string from ending an array
	// element early.
	ValueStr += (PortFlags & PPF_Delimited) ? QuoteString(Value) : Value;
}

const TCHAR* FStrProperty::ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const
{
	(void)OwnerObject;
	FString Value;
	const TCHAR* End = ReadValueToken(Buffer, Value, (PortFlags & PPF_Delimited) != 0);
	// The stored string is replaced only on success.
	if (End)
	{
		*static_cast<FString*>(Data) = Value;
	}
	return End;
}

FString FNameProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	(void)ExtendedTypeText;
	(void)CPPExportFlags;
	return TEXT("FName");
}

void FNameProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	(void)DefaultValue;
	(void)Parent;
	(void)ExportRootScope;
	const FName& Value = *static_cast<const FName*>(PropertyValue);
	// The none name exports as "None"; on import an empty token or "None" in any case becomes the
	// none name again.
	const FString Text = Value.IsNone() ? FString(TEXT("None")) : Value.ToString();
	ValueStr += (PortFlags & PPF_Delimited) ? QuoteString(Text) : Text;
}

const TCHAR* FNameProperty::ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const
{
	(void)OwnerObject;
	FString Value;
	const TCHAR* End = ReadValueToken(Buffer, Value, (PortFlags & PPF_Delimited) != 0);
	if (End)
	{
		*static_cast<FName*>(Data) = (Value.IsEmpty() || Value.Equals(TEXT("None"), ESearchCase::IgnoreCase)) ? FName() : FName(*Value);
	}
	return End;
}

bool FTextProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	(void)PortFlags;
	const FString& Left = static_cast<const FText*>(A)->ToString();
	// With no B the text counts as identical only when it is empty.
	return B ? Left.Equals(static_cast<const FText*>(B)->ToString()) : Left.IsEmpty();
}

FString FTextProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	(void)ExtendedTypeText;
	(void)CPPExportFlags;
	return TEXT("FText");
}

void FTextProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	(void)DefaultValue;
	(void)Parent;
	(void)ExportRootScope;
	const FString& Value = static_cast<const FText*>(PropertyValue)->ToString();
	ValueStr += (PortFlags & PPF_Delimited) ? QuoteString(Value) : Value;
}

const TCHAR* FTextProperty::ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const
{
	(void)OwnerObject;
	FString Value;
	const TCHAR* End = ReadValueToken(Buffer, Value, (PortFlags & PPF_Delimited) != 0);
	if (End)
	{
		*static_cast<FText*>(Data) = FText::FromString(Value);
	}
	return End;
}

// ---------------------------------------------------------------------------------------------------------------
// Object references
// ---------------------------------------------------------------------------------------------------------------

FObjectProperty::FObjectProperty(UClass* (*InPropertyClassFunc)())
	: PropertyClassFunc(InPropertyClassFunc)
{
}

UClass* FObjectProperty::GetPropertyClass() const
{
	// A null function pointer means any object class, since lookups then use UObject's class.
	return PropertyClassFunc ? PropertyClassFunc() : UObject::StaticClass();
}

UObject* FObjectProperty::GetObjectPropertyValue_InContainer(const void* Container, int32 ArrayIndex) const
{
	return GetObjectPropertyValue(ContainerPtrToValuePtr<void>(Container, ArrayIndex));
}

void FObjectProperty::SetObjectPropertyValue_InContainer(void* Container, UObject* Value, int32 ArrayIndex) const
{
	SetObjectPropertyValue(ContainerPtrToValuePtr<void>(Container, ArrayIndex), Value);
}

FString FObjectProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	(void)ExtendedTypeText;
	(void)CPPExportFlags;
	const UClass* Class = GetPropertyClass();
	// The class's C++ name with '*', or UObject* when the class or its name is missing.
	return (Class && Class->GetCppName() ? FString(Class->GetCppName()) : FString(TEXT("UObject"))) + TEXT("*");
}

void FObjectProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	(void)DefaultValue;
	(void)Parent;
	(void)ExportRootScope;
	const UObject* Object = GetObjectPropertyValue(PropertyValue);
	const FString Text = Object ? Object->GetPathName() : FString(TEXT("None"));
	// A null pointer is written as a bare None even when delimited; only real paths are quoted.
	ValueStr += (PortFlags & PPF_Delimited) && Object ? QuoteString(Text) : Text;
}

const TCHAR* FObjectProperty::ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const
{
	(void)OwnerObject;
	FString Text;
	const TCHAR* End = ReadValueToken(Buffer, Text, (PortFlags & PPF_Delimited) != 0);
	if (!End)
	{
		return nullptr;
	}
	Text.TrimStartAndEndInline();
	if (Text.IsEmpty() || Text.Equals(TEXT("None"), ESearchCase::IgnoreCase))
	{
		SetObjectPropertyValue(Data, nullptr);
		return End;
	}
	// Class'Path' names the class too; the path is what finds the object.
	const int32 Quote = Text.Find(TEXT("'"), ESearchCase::CaseSensitive);
	// Example: C'/P' has its first quote at 1, so Mid(2, 5 - 1 - 2) keeps "/P", dropping the
	// prefix and the final quote.
	if (Quote != INDEX_NONE && Text.EndsWith(TEXT("'")))
	{
		Text = Text.Mid(Quote + 1, Text.Len() - Quote - 2);
	}
	// Looked up by full path with no outer and restricted to the property's class; an unknown path
	// fails and leaves the stored pointer unchanged.
	UObject* Found = StaticFindObject(GetPropertyClass(), nullptr, *Text);
	if (!Found)
	{
		return nullptr;
	}
	SetObjectPropertyValue(Data, Found);
	return End;
}

void FObjectProperty::AddReferencedObjects(void* Value, FReferenceCollector& Collector) const
{
	UObject* Object = GetObjectPropertyValue(Value);
	UObject* const Before = Object;
	// The collector takes the pointer by reference and may clear or redirect it; a copy is passed
	// and written back only when it changed.
	Collector.AddReferencedObject(Object, nullptr, this);
	if (Object != Before)
	{
		SetObjectPropertyValue(Value, Object);
	}
}

// ---------------------------------------------------------------------------------------------------------------
// Arrays
// ---------------------------------------------------------------------------------------------------------------

FArrayProperty::FArrayProperty(FProperty* InInner)
	: Inner(InInner)
{
}

FArrayProperty::~FArrayProperty()
{
	// The array property owns its inner property and deletes it, so an inner property must not be
	// shared with another owner.
	delete Inner;
}

FString FArrayProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	(void)ExtendedTypeText;
	(void)CPPExportFlags;
	// Example: an int32 inner gives TArray<int32>; a missing inner gives TArray<>.
	return FString(TEXT("TArray<")) + (Inner ? Inner->GetCPPType() : FString()) + TEXT(">");
}

bool FArrayProperty::Identical(const void* A, const void* B, uint32 PortFlags) const
{
	if (!B)
	{
		// A missing comparand counts as an empty array.
		return Num(A) == 0;
	}
	const int32 Count = Num(A);
	if (Count != Num(B))
	{
		return false;
	}
	for (int32 Index = 0; Index < Count; ++Index)
	{
		if (!Inner->Identical(GetElementPtr(A, Index), GetElementPtr(B, Index), PortFlags))
		{
			return false;
		}
	}
	return true;
}

void FArrayProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	(void)DefaultValue;
	ValueStr += TEXT("(");
	for (int32 Index = 0; Index < Num(PropertyValue); ++Index)
	{
		if (Index > 0)
		{
			ValueStr += TEXT(",");
		}
		// Elements are exported delimited and never against defaults, so a string array ["a,b",
		// "c"] comes out as ("a,b","c").
		Inner->ExportTextItem_Direct(ValueStr, GetElementPtr(PropertyValue, Index), nullptr, Parent, PortFlags | PPF_Delimited, ExportRootScope);
	}
	ValueStr += TEXT(")");
}

const TCHAR* FArrayProperty::ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const
{
	const TCHAR* Cursor = SkipWhitespace(Buffer);
	if (*Cursor != TEXT('('))
	{
		return nullptr;
	}
	// Emptied before parsing; if an element fails, the array keeps the elements added before it.
	EmptyValues(Data);
	Cursor = SkipWhitespace(Cursor + 1);
	while (*Cursor && *Cursor != TEXT(')'))
	{
		// Each element is added with its default value and then parsed in place, so fields the
		// text leaves out keep their defaults.
		const int32 Index = AddDefaultElement(Data);
		Cursor = Inner->ImportText_Direct(Cursor, GetElementPtr(Data, Index), OwnerObject, PortFlags | PPF_Delimited);
		if (!Cursor)
		{
			return nullptr;
		}
		Cursor = SkipWhitespace(Cursor);
		// After a ',' the loop ends if a ')' follows, so a trailing comma as in (1,2,) is
		// accepted; "()" gives an empty array.
		if (*Cursor == TEXT(','))
		{
			Cursor = SkipWhitespace(Cursor + 1);
		}
		else if (*Cursor != TEXT(')'))
		{
			return nullptr;
		}
	}
	// Text that ends before the closing ')' fails.
	return *Cursor == TEXT(')') ? Cursor + 1 : nullptr;
}

void FArrayProperty::AddReferencedObjects(void* Value, FReferenceCollector& Collector) const
{
	// Skips the per-element walk when the element type can hold no object pointer.
	if (!Inner->ContainsObjectReference())
	{
		return;
	}
	for (int32 Index = 0; Index < Num(Value); ++Index)
	{
		Inner->AddReferencedObjects(GetElementPtr(Value, Index), Collector);
	}
}

bool FArrayProperty::ContainsObjectReference() const
{
	return Inner && Inner->ContainsObjectReference();
}

// ---------------------------------------------------------------------------------------------------------------
// Structs
// ---------------------------------------------------------------------------------------------------------------

FStructProperty::FStructProperty(UScriptStruct* (*InStructFunc)(), const TCHAR* InCppTypeName)
	: StructFunc(InStructFunc)
	, CppTypeName(InCppTypeName)
{
}

UScriptStruct* FStructProperty::GetStruct() const
{
	// The struct is looked up through the function on every call rather than cached.
	return StructFunc ? StructFunc() : nullptr;
}

FString FStructProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	(void)ExtendedTypeText;
	(void)CPPExportFlags;
	if (const UScriptStruct* Struct = GetStruct())
	{
		// A struct named Vector gives FVector; CppTypeName is used only when no struct is found.
		return TEXT("F") + Struct->GetName();
	}
	return CppTypeName ? FString(CppTypeName) : FString(TEXT("struct"));
}

void FStructProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	if (const UScriptStruct* Struct = GetStruct())
	{
		// The default value is passed to the struct as the delta for its own export.
		Struct->ExportText(ValueStr, PropertyValue, DefaultValue, Parent, PortFlags, ExportRootScope);
		return;
	}
	// Without a struct the export is "()", but the import below then fails, so such a value does
	// not round-trip.
	ValueStr += TEXT("()");
}

const TCHAR* FStructProperty::ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const
{
	const UScriptStruct* Struct = GetStruct();
	return Struct ? Struct->ImportText(Buffer, Data, OwnerObject, PortFlags, nullptr, Struct->GetName()) : nullptr;
}

void FStructProperty::AddReferencedObjects(void* Value, FReferenceCollector& Collector) const
{
	const UScriptStruct* Struct = GetStruct();
	if (!Struct)
	{
		return;
	}
	// The struct's memory serves as the container for each inner property's value address.
	for (TFieldIterator<FProperty> It(Struct); It; ++It)
	{
		if (It->ContainsObjectReference())
		{
			It->AddReferencedObjects(It->ContainerPtrToValuePtr<void>(Value), Collector);
		}
	}
}

// Recomputed by walking the struct's properties on every call; nested structs and arrays answer
// through their own overrides.
bool FStructProperty::ContainsObjectReference() const
{
	const UScriptStruct* Struct = GetStruct();
	if (!Struct)
	{
		return false;
	}
	for (TFieldIterator<FProperty> It(Struct); It; ++It)
	{
		if (It->ContainsObjectReference())
		{
			return true;
		}
	}
	return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Enums
// ---------------------------------------------------------------------------------------------------------------

FEnumProperty::FEnumProperty(UEnum* (*InEnumFunc)())
	: EnumFunc(InEnumFunc)
{
}

UEnum* FEnumProperty::GetEnum() const
{
	return EnumFunc ? EnumFunc() : nullptr;
}

FString FEnumProperty::GetCPPType(FString* ExtendedTypeText, uint32 CPPExportFlags) const
{
	(void)ExtendedTypeText;
	(void)CPPExportFlags;
	const UEnum* Enum = GetEnum();
	// The enum's object name, or "enum" when the enum cannot be found.
	return Enum ? Enum->GetName() : FString(TEXT("enum"));
}

void FEnumProperty::ExportTextItem_Direct(FString& ValueStr, const void* PropertyValue, const void* DefaultValue, UObject* Parent,
	int32 PortFlags, UObject* ExportRootScope) const
{
	(void)DefaultValue;
	(void)Parent;
	(void)PortFlags;
	(void)ExportRootScope;
	const int64 Value = GetEnumValue(PropertyValue);
	const UEnum* Enum = GetEnum();
	const FString Name = Enum ? Enum->GetNameStringByValue(Value) : FString();
	// Values with no enumerator name export as a number: 7 gives "7".
	ValueStr += Name.IsEmpty() ? FormatNumber(Value) : Name;
}

const TCHAR* FEnumProperty::ImportText_Internal(const TCHAR* Buffer, void* Data, UObject* OwnerObject, int32 PortFlags) const
{
	(void)OwnerObject;
	(void)PortFlags;
	const TCHAR* Start = SkipWhitespace(Buffer);
	int64 Signed = 0;
	uint64 Unsigned = 0;
	double Double = 0.0;
	// A number is tried first and stored as is, so "3" sets 3 even when no enumerator has that
	// value; names are read only when no digits parse.
	if (const TCHAR* NumberEnd = ParseNumber(Start, false, true, Signed, Unsigned, Double))
	{
		SetEnumValue(Data, Signed);
		return NumberEnd;
	}
	FString Word;
	const TCHAR* End = ReadIdentifier(Start, Word);
	const UEnum* Enum = GetEnum();
	if (!Enum || Word.IsEmpty())
	{
		return nullptr;
	}
	// An unknown name or an empty word fails and leaves the stored value unchanged; otherwise the
	// enumerator's value is stored and the cursor is returned after the name.
	const int32 Index = Enum->GetIndexByName(FName(*Word));
	if (Index == INDEX_NONE)
	{
		return nullptr;
	}
	SetEnumValue(Data, Enum->GetValueByIndex(Index));
	return End;
}
