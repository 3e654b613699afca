/*
 * Parses text into a JSON object, pretty-prints one back, loads and saves descriptor files, and
 * sets or removes members so that empty values leave no member behind. Failures report through
 * SetFailReason, which writes only when the caller passed a reason pointer.
 */
#include "DescriptorJson.h"

#include "Misc/FileHelper.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace UE::Projects::Private
{
	void SetFailReason(FText* OutFailReason, const FString& Reason)
	{
		if (OutFailReason != nullptr)
		{
			*OutFailReason = FText::FromString(Reason);
		}
	}

	bool ParseObject(const FString& Text, TSharedPtr<FJsonObject>& OutObject, FText* OutFailReason)
	{
		TSharedPtr<FJsonObject> Object;
		const TSharedRef<TJsonReader<>> Reader = TJsonReaderFactory<>::Create(Text);
		// Also fails for a well-formed document whose root is not an object; the reason then
		// carries whatever the reader reported.
		if (!FJsonSerializer::Deserialize(Reader, Object) || !Object.IsValid())
		{
			SetFailReason(OutFailReason, FString::Printf(TEXT("Failed to read file. %s"), *Reader->GetErrorMessage()));
			return false;
		}
		OutObject = Object;
		return true;
	}

	FString WriteObject(const TSharedRef<FJsonObject>& Object)
	{
		FString Text;
		const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Text);
		// Close runs by default here, and closing the string writer is what copies its text into
		// Text before the return.
		FJsonSerializer::Serialize(Object, Writer);
		return Text;
	}

	bool LoadText(const FString& FileName, FString& OutText, FText* OutFailReason)
	{
		if (!FFileHelper::LoadFileToString(OutText, *FileName))
		{
			SetFailReason(OutFailReason, FString::Printf(TEXT("Failed to open descriptor file '%s'"), *FileName));
			return false;
		}
		return true;
	}

	bool SaveText(const FString& FileName, const FString& Text, FText* OutFailReason)
	{
		// Always UTF-8 with no byte-order mark, whatever characters the text holds.
		if (!FFileHelper::SaveStringToFile(Text, *FileName, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM))
		{
			SetFailReason(OutFailReason, FString::Printf(TEXT("Failed to write descriptor file '%s'"), *FileName));
			return false;
		}
		return true;
	}

	TSharedRef<FJsonObject> CopyObject(const TSharedPtr<FJsonObject>& Source)
	{
		// A null Source gives an empty object; otherwise the member map is copied, so the values
		// stay shared but adding or replacing members leaves Source unchanged.
		TSharedRef<FJsonObject> Copy = MakeShared<FJsonObject>();
		if (Source.IsValid())
		{
			Copy->Values = Source->Values;
		}
		return Copy;
	}

	void ReadStringArray(const FJsonObject& Object, const TCHAR* Name, TArray<FString>& OutArray)
	{
		OutArray.Empty();
		Object.TryGetStringArrayField(Name, OutArray);
	}

	void WriteStringArray(FJsonObject& Object, const TCHAR* Name, const TArray<FString>& Array)
	{
		// An empty list removes the member rather than writing [].
		if (Array.Num() == 0)
		{
			Object.RemoveField(Name);
			return;
		}
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FString& Item : Array)
		{
			Values.Add(MakeShared<FJsonValueString>(Item));
		}
		Object.SetArrayField(Name, Values);
	}

	void WriteFlagWhenSet(FJsonObject& Object, const TCHAR* Name, bool bValue)
	{
		if (bValue)
		{
			Object.SetBoolField(Name, true);
		}
		else
		{
			// False is stored as the member's absence, not as a false value.
			Object.RemoveField(Name);
		}
	}

	void WriteStringWhenSet(FJsonObject& Object, const TCHAR* Name, const FString& Value)
	{
		if (Value.IsEmpty())
		{
			Object.RemoveField(Name);
		}
		else
		{
			Object.SetStringField(Name, Value);
		}
	}

	TArray<TSharedPtr<FJsonObject>> GetObjectArray(const FJsonObject& Object, const TCHAR* Name)
	{
		TArray<TSharedPtr<FJsonObject>> Objects;
		const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
		if (!Object.TryGetArrayField(Name, Array) || Array == nullptr)
		{
			return Objects;
		}
		for (const TSharedPtr<FJsonValue>& Value : *Array)
		{
			const TSharedPtr<FJsonObject>* Entry = nullptr;
			// Null entries, non-objects and null objects are skipped silently, unlike
			// ReadEntryArray, which fails on them.
			if (Value.IsValid() && Value->TryGetObject(Entry) && Entry != nullptr && Entry->IsValid())
			{
				Objects.Add(*Entry);
			}
		}
		return Objects;
	}
}
