#include "Download/VelumoDownloadItem.h"

#include "Text/VelumoStrings.h"

#include "Dom/JsonObject.h"

namespace
{
	constexpr int32 MaxFileNameLength = 100;
	constexpr int32 StateCount = 6;

	const TCHAR* const StateNames[StateCount] =
	{
		TEXT("queued"), TEXT("downloading"), TEXT("paused"), TEXT("completed"), TEXT("failed"), TEXT("cancelled"),
	};

	FString ReadString(const FJsonObject& Record, const TCHAR* Key)
	{
		FString Value;
		Record.TryGetStringField(Key, Value);
		return Value;
	}

	int64 ReadCount(const FJsonObject& Record, const TCHAR* Key)
	{
		double Value = 0.0;
		if (!Record.TryGetNumberField(Key, Value) || !(Value >= 0.0) || Value >= 9.0e18)
		{
			return 0;
		}
		return static_cast<int64>(Value);
	}

	/** An unfinished download comes back paused: nothing transfers until the user says so. */
	EVelumoDownloadState StateFromRecord(const FString& Word)
	{
		for (int32 Index = 0; Index < StateCount; ++Index)
		{
			if (!Word.Equals(StateNames[Index], ESearchCase::IgnoreCase))
			{
				continue;
			}
			const EVelumoDownloadState State = static_cast<EVelumoDownloadState>(Index);
			const bool bUnfinished = State == EVelumoDownloadState::Queued || State == EVelumoDownloadState::Downloading;
			return bUnfinished ? EVelumoDownloadState::Paused : State;
		}
		return EVelumoDownloadState::Failed;
	}

	bool IsCleanCharacter(TCHAR Character)
	{
		return (Character >= TEXT('a') && Character <= TEXT('z')) || (Character >= TEXT('A') && Character <= TEXT('Z'))
			|| (Character >= TEXT('0') && Character <= TEXT('9')) || Character == TEXT('-') || Character == TEXT('.')
			|| Character == TEXT('_');
	}
}

bool FVelumoDownloadItem::IsLimited(bool bMember) const
{
	if (!Tier.IsEmpty())
	{
		return !Tier.Equals(TEXT("premium"), ESearchCase::IgnoreCase);
	}
	return !bMember;
}

TSharedRef<FJsonObject> FVelumoDownloadItem::ToRecord() const
{
	const TSharedRef<FJsonObject> Record = MakeShared<FJsonObject>();
	Record->SetStringField(TEXT("id"), IdText(Id));
	Record->SetStringField(TEXT("slug"), Slug);
	Record->SetStringField(TEXT("accountId"), AccountId);
	Record->SetStringField(TEXT("deviceId"), DeviceId);
	Record->SetStringField(TEXT("state"), StateName(State));
	Record->SetNumberField(TEXT("size"), static_cast<double>(Size));
	Record->SetNumberField(TEXT("received"), static_cast<double>(Received));
	Record->SetStringField(TEXT("title"), Title);
	Record->SetStringField(TEXT("version"), Version);
	Record->SetStringField(TEXT("filename"), Filename);
	Record->SetStringField(TEXT("sha256"), Sha256);
	Record->SetStringField(TEXT("etag"), ETag);
	Record->SetStringField(TEXT("tier"), Tier);
	Record->SetStringField(TEXT("error"), Error);
	Record->SetStringField(TEXT("file"), File);
	return Record;
}

bool FVelumoDownloadItem::FromRecord(const FJsonObject& Record, FVelumoDownloadItem& OutItem)
{
	FString IdString;
	FGuid ParsedId;
	if (!Record.TryGetStringField(TEXT("id"), IdString) || !FGuid::Parse(IdString, ParsedId))
	{
		return false;
	}
	OutItem = FVelumoDownloadItem();
	OutItem.Id = ParsedId;
	OutItem.Slug = ReadString(Record, TEXT("slug"));
	OutItem.AccountId = ReadString(Record, TEXT("accountId"));
	OutItem.DeviceId = ReadString(Record, TEXT("deviceId"));
	OutItem.State = StateFromRecord(ReadString(Record, TEXT("state")));
	OutItem.Size = ReadCount(Record, TEXT("size"));
	OutItem.Received = ReadCount(Record, TEXT("received"));
	OutItem.Title = ReadString(Record, TEXT("title"));
	OutItem.Version = ReadString(Record, TEXT("version"));
	OutItem.Filename = ReadString(Record, TEXT("filename"));
	OutItem.Sha256 = ReadString(Record, TEXT("sha256"));
	OutItem.ETag = ReadString(Record, TEXT("etag"));
	OutItem.Tier = ReadString(Record, TEXT("tier"));
	OutItem.Error = ReadString(Record, TEXT("error"));
	OutItem.File = ReadString(Record, TEXT("file"));
	return true;
}

FString FVelumoDownloadItem::StateName(EVelumoDownloadState State)
{
	const int32 Index = static_cast<int32>(State);
	return Index >= 0 && Index < StateCount ? StateNames[Index] : TEXT("failed");
}

FString FVelumoDownloadItem::SanitizeFileName(const FString& TicketName)
{
	int32 LastSlash = INDEX_NONE;
	int32 LastBackslash = INDEX_NONE;
	TicketName.FindLastChar(TEXT('/'), LastSlash);
	TicketName.FindLastChar(TEXT('\\'), LastBackslash);
	FString Name = TicketName.Mid(FMath::Max(LastSlash, LastBackslash) + 1).Left(MaxFileNameLength);
	for (TCHAR& Character : Name)
	{
		if (!IsCleanCharacter(Character))
		{
			Character = TEXT('_');
		}
	}
	FVelumoStrings::TrimCharBothEnds(Name, TEXT('.'));
	return Name.IsEmpty() ? FString(TEXT("download")) : Name;
}

FString FVelumoDownloadItem::IdText(const FGuid& Id)
{
	return Id.ToString(EGuidFormats::Digits);
}
