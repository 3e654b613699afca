#include "Install/VelumoJsonFile.h"

#include "Site/VelumoJson.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Misc/FileHelper.h"
#include "Policies/PrettyJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace
{
	TSharedPtr<FJsonObject> ParseKeepingNumbers(const FString& Text)
	{
		if (Text.IsEmpty())
		{
			return nullptr;
		}
		TSharedPtr<FJsonObject> Object;
		const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(Text);
		if (!FJsonSerializer::Deserialize(Reader, Object, FJsonSerializer::EFlags::StoreNumbersAsStrings) || !Object.IsValid())
		{
			return nullptr;
		}
		return Object;
	}

	/** Puts Original in Updated's place when both are numbers of one value; walks objects by key and arrays by index. */
	bool RestoreNumbers(TSharedPtr<FJsonValue>& Updated, const TSharedPtr<FJsonValue>& Original)
	{
		if (!Updated.IsValid() || !Original.IsValid() || Updated->Type != Original->Type)
		{
			return false;
		}
		if (Updated->Type == EJson::Number)
		{
			double UpdatedNumber = 0.0;
			double OriginalNumber = 0.0;
			FString UpdatedText;
			FString OriginalText;
			if (!Updated->TryGetNumber(UpdatedNumber) || !Original->TryGetNumber(OriginalNumber) || UpdatedNumber != OriginalNumber
				|| !Updated->TryGetString(UpdatedText) || !Original->TryGetString(OriginalText) || UpdatedText.Equals(OriginalText, ESearchCase::CaseSensitive))
			{
				return false;
			}
			Updated = Original;
			return true;
		}
		if (Updated->Type == EJson::Object)
		{
			bool bChanged = false;
			const TSharedPtr<FJsonObject>& OriginalObject = Original->AsObject();
			for (TPair<FString, TSharedPtr<FJsonValue>>& Member : Updated->AsObject()->Values)
			{
				if (const TSharedPtr<FJsonValue>* OriginalMember = OriginalObject->Values.Find(Member.Key))
				{
					bChanged |= RestoreNumbers(Member.Value, *OriginalMember);
				}
			}
			return bChanged;
		}
		if (Updated->Type == EJson::Array)
		{
			TArray<TSharedPtr<FJsonValue>> Elements = Updated->AsArray();
			const TArray<TSharedPtr<FJsonValue>>& OriginalElements = Original->AsArray();
			bool bChanged = false;
			for (int32 Index = 0; Index < FMath::Min(Elements.Num(), OriginalElements.Num()); ++Index)
			{
				bChanged |= RestoreNumbers(Elements[Index], OriginalElements[Index]);
			}
			if (bChanged)
			{
				Updated = MakeShared<FJsonValueArray>(Elements);
			}
			return bChanged;
		}
		return false;
	}
}

TSharedPtr<FJsonObject> FVelumoJsonFile::Load(const FString& Path)
{
	FString Text;
	if (!FFileHelper::LoadFileToString(Text, *Path))
	{
		return nullptr;
	}
	return FVelumoJson::Parse(Text);
}

TSharedPtr<FJsonObject> FVelumoJsonFile::LoadKeepingNumbers(const FString& Path)
{
	FString Text;
	if (!FFileHelper::LoadFileToString(Text, *Path))
	{
		return nullptr;
	}
	return ParseKeepingNumbers(Text);
}

bool FVelumoJsonFile::Save(const TSharedRef<FJsonObject>& Object, const FString& Path)
{
	FString Text;
	const TSharedRef<TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>> Writer = TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>::Create(&Text);
	if (!FJsonSerializer::Serialize(Object, Writer))
	{
		return false;
	}
	return FFileHelper::SaveStringToFile(Text, *Path, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
}

bool FVelumoJsonFile::RestoreNumberTexts(const FString& Path, const FString& OriginalText)
{
	const TSharedPtr<FJsonObject> Original = ParseKeepingNumbers(OriginalText);
	const TSharedPtr<FJsonObject> Saved = LoadKeepingNumbers(Path);
	if (!Original.IsValid() || !Saved.IsValid())
	{
		return true;
	}
	TSharedPtr<FJsonValue> SavedValue = MakeShared<FJsonValueObject>(Saved);
	if (!RestoreNumbers(SavedValue, MakeShared<FJsonValueObject>(Original)))
	{
		return true;
	}
	return Save(Saved.ToSharedRef(), Path);
}
