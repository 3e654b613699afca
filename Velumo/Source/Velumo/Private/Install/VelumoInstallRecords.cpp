#include "Install/VelumoInstallRecords.h"

#include "Site/VelumoJson.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/DateTime.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "Policies/PrettyJsonPrintPolicy.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace
{
	const TCHAR* const InstallsKey = TEXT("installs");
	const TCHAR* const TempSuffix = TEXT(".tmp");
	const TCHAR* const SetAsideSuffix = TEXT(".velumo-old");
	/** installed.json.velumo-old, then .velumo-old1 and on; a set-aside record is never overwritten. */
	constexpr int32 MaxSetAsideNumber = 10000;
	/** A reader holds the record for a moment; Windows refuses to rename or replace it until it closes. */
	constexpr int32 MoveAttempts = 10;
	constexpr float MoveRetrySeconds = 0.1f;
	const TCHAR* const BackupsFolder = TEXT("Saved/Velumo/Backups");
	constexpr int32 BackupTagLength = 6;
	/** New tags to try before a number is added to the name; only a tag source that repeats itself runs out. */
	constexpr int32 BackupTagAttempts = 16;

	enum class EVelumoRecordFileState : uint8
	{
		Missing,
		Unreadable,
		Read,
	};

	/** CR LF on every platform, as on Windows: the pretty writer ends its lines as the platform it runs on does. */
	void UseCrLfLineEnds(FString& Text)
	{
		// The writer escapes line breaks inside strings, so every raw LF here ends a line.
		Text.ReplaceInline(TEXT("\r\n"), TEXT("\n"), ESearchCase::CaseSensitive);
		Text.ReplaceInline(TEXT("\n"), TEXT("\r\n"), ESearchCase::CaseSensitive);
	}

	EVelumoRecordFileState LoadInstalls(const FString& Path, TArray<TSharedPtr<FJsonValue>>& OutInstalls)
	{
		if (!IFileManager::Get().FileExists(*Path))
		{
			return EVelumoRecordFileState::Missing;
		}
		FString Text;
		if (!FFileHelper::LoadFileToString(Text, *Path))
		{
			return EVelumoRecordFileState::Unreadable;
		}
		const TSharedPtr<FJsonObject> Root = FVelumoJson::Parse(Text);
		const TArray<TSharedPtr<FJsonValue>>* Installs = nullptr;
		if (!Root.IsValid() || !Root->TryGetArrayField(InstallsKey, Installs))
		{
			return EVelumoRecordFileState::Unreadable;
		}
		OutInstalls = *Installs;
		return EVelumoRecordFileState::Read;
	}

	/**
	 * The record file, or, when it is missing, a complete temporary file: where a move replaces by deleting
	 * first, an interruption between the two steps leaves only the temporary file with the whole history.
	 */
	EVelumoRecordFileState LoadWithRecovery(const FString& Path, TArray<TSharedPtr<FJsonValue>>& OutInstalls)
	{
		const EVelumoRecordFileState State = LoadInstalls(Path, OutInstalls);
		if (State != EVelumoRecordFileState::Missing)
		{
			return State;
		}
		return LoadInstalls(Path + TempSuffix, OutInstalls) == EVelumoRecordFileState::Read ? EVelumoRecordFileState::Read : EVelumoRecordFileState::Missing;
	}

	/** The page's project information reads the record on the game thread, maybe just as it is replaced. */
	bool MoveRetrying(const FString& To, const FString& From, bool bReplace, bool bEvenIfReadOnly)
	{
		for (int32 Attempt = 1;; ++Attempt)
		{
			if (IFileManager::Get().Move(*To, *From, bReplace, bEvenIfReadOnly, false, true))
			{
				return true;
			}
			if (Attempt >= MoveAttempts)
			{
				return false;
			}
			FPlatformProcess::Sleep(MoveRetrySeconds);
		}
	}

	/** The first free set-aside name beside Path; empty when every numbered one is taken. */
	FString FreeSetAsideName(const FString& Path)
	{
		FString Candidate = Path + SetAsideSuffix;
		for (int32 Number = 1; IFileManager::Get().FileExists(*Candidate) || IFileManager::Get().DirectoryExists(*Candidate); ++Number)
		{
			if (Number > MaxSetAsideNumber)
			{
				return FString();
			}
			Candidate = FString::Printf(TEXT("%s%s%d"), *Path, SetAsideSuffix, Number);
		}
		return Candidate;
	}

	TSharedRef<FJsonObject> ToJson(const FVelumoInstallRecord& Record)
	{
		TArray<TSharedPtr<FJsonValue>> Files;
		for (const FString& File : Record.Files)
		{
			Files.Add(MakeShared<FJsonValueString>(File));
		}
		const TSharedRef<FJsonObject> Object = MakeShared<FJsonObject>();
		Object->SetStringField(TEXT("resourceId"), Record.ResourceId);
		Object->SetStringField(TEXT("version"), Record.Version);
		Object->SetStringField(TEXT("installedAt"), Record.InstalledAt.ToIso8601());
		Object->SetStringField(TEXT("backupDir"), Record.BackupDir);
		Object->SetArrayField(TEXT("files"), Files);
		return Object;
	}

	/** The field when it holds a string; numbers and booleans would otherwise convert to text. */
	FString StringField(const FJsonObject& Object, const TCHAR* Name)
	{
		const TSharedPtr<FJsonValue> Value = Object.TryGetField(Name);
		return Value.IsValid() && Value->Type == EJson::String ? Value->AsString() : FString();
	}

	/** The field when it is an array of strings only; else empty. */
	TArray<FString> StringArrayField(const FJsonObject& Object, const TCHAR* Name)
	{
		TArray<FString> Result;
		const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
		if (!Object.TryGetArrayField(Name, Values))
		{
			return Result;
		}
		for (const TSharedPtr<FJsonValue>& Value : *Values)
		{
			if (!Value.IsValid() || Value->Type != EJson::String)
			{
				return TArray<FString>();
			}
			Result.Add(Value->AsString());
		}
		return Result;
	}

	FVelumoInstallRecord FromJson(const FJsonObject& Object)
	{
		FVelumoInstallRecord Record;
		Record.ResourceId = StringField(Object, TEXT("resourceId"));
		Record.Version = StringField(Object, TEXT("version"));
		Record.BackupDir = StringField(Object, TEXT("backupDir"));
		const FString InstalledAt = StringField(Object, TEXT("installedAt"));
		if (!FDateTime::ParseIso8601(*InstalledAt, Record.InstalledAt))
		{
			Record.InstalledAt = FDateTime();
		}
		Record.Files = StringArrayField(Object, TEXT("files"));
		return Record;
	}
}

FString FVelumoInstallRecords::GetFilePath(const FString& ProjectDir)
{
	return FPaths::Combine(ProjectDir, TEXT("Saved/Velumo/installed.json"));
}

TArray<TSharedPtr<FJsonValue>> FVelumoInstallRecords::Load(const FString& ProjectDir)
{
	TArray<TSharedPtr<FJsonValue>> Installs;
	LoadWithRecovery(GetFilePath(ProjectDir), Installs);
	return Installs;
}

bool FVelumoInstallRecords::Append(const FString& ProjectDir, const FVelumoInstallRecord& Record)
{
	const FString Path = GetFilePath(ProjectDir);
	const FString TempPath = Path + TempSuffix;
	TArray<TSharedPtr<FJsonValue>> Installs;
	const EVelumoRecordFileState State = LoadWithRecovery(Path, Installs);
	Installs.Add(MakeShared<FJsonValueObject>(ToJson(Record)));

	const TSharedRef<FJsonObject> Root = MakeShared<FJsonObject>();
	Root->SetArrayField(InstallsKey, Installs);
	FString Text;
	if (!FJsonSerializer::Serialize(Root, TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>::Create(&Text)))
	{
		return false;
	}
	UseCrLfLineEnds(Text);
	if (!FFileHelper::SaveStringToFile(Text, *TempPath, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM))
	{
		IFileManager::Get().Delete(*TempPath, false, true, true);
		return false;
	}
	// A file that could not be read keeps whatever it held for a person to look at, beside the new one; one that
	// cannot be set aside is not written over.
	FString SetAside;
	if (State == EVelumoRecordFileState::Unreadable)
	{
		SetAside = FreeSetAsideName(Path);
		if (SetAside.IsEmpty() || !MoveRetrying(SetAside, Path, false, true))
		{
			IFileManager::Get().Delete(*TempPath, false, true, true);
			return false;
		}
	}
	if (!MoveRetrying(Path, TempPath, true, false))
	{
		IFileManager::Get().Delete(*TempPath, false, true, true);
		if (!SetAside.IsEmpty())
		{
			MoveRetrying(Path, SetAside, false, true);
		}
		return false;
	}
	return true;
}

TArray<FVelumoInstallRecord> FVelumoInstallRecords::ReadAll(const FString& ProjectDir)
{
	TArray<FVelumoInstallRecord> Records;
	for (const TSharedPtr<FJsonValue>& Value : Load(ProjectDir))
	{
		if (Value.IsValid() && Value->Type == EJson::Object && Value->AsObject().IsValid())
		{
			Records.Add(FromJson(*Value->AsObject()));
		}
	}
	return Records;
}

FString FVelumoInstallRecords::MakeBackupDir(const FString& ProjectDir)
{
	return MakeBackupDir(ProjectDir, []() { return FGuid::NewGuid().ToString(EGuidFormats::Short); });
}

FString FVelumoInstallRecords::MakeBackupDir(const FString& ProjectDir, TFunctionRef<FString()> NewTag)
{
	const FString Parent = FPaths::Combine(ProjectDir, BackupsFolder);
	// A set of FString ignores case, as Windows does: AbCdEf and abcdef name one folder there.
	TSet<FString> Taken;
	IFileManager::Get().IterateDirectory(*Parent, [&Taken](const TCHAR* Entry, bool)
	{
		Taken.Add(FPaths::GetCleanFilename(FString(Entry)));
		return true;
	});
	const FString Stamp = FDateTime::Now().ToString(TEXT("%Y%m%d-%H%M%S-"));
	FString Name;
	for (int32 Attempt = 0; Attempt < BackupTagAttempts; ++Attempt)
	{
		Name = Stamp + NewTag().Left(BackupTagLength);
		if (!Taken.Contains(Name))
		{
			return FPaths::Combine(Parent, Name);
		}
	}
	// The folder lists only so many names, so counting up finds a free one.
	const FString Base = Name;
	for (int32 Number = 1; Taken.Contains(Name); ++Number)
	{
		Name = FString::Printf(TEXT("%s-%d"), *Base, Number);
	}
	return FPaths::Combine(Parent, Name);
}
