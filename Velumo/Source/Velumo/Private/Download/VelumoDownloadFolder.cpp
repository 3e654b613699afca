#include "Download/VelumoDownloadFolder.h"

#include "Download/VelumoDownloadGuard.h"
#include "Download/VelumoDownloadItem.h"
#include "Site/VelumoJson.h"

#include "Dom/JsonObject.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

namespace
{
	/** Far more than any record the manager writes; a longer file in the folder is no record of it, and is not read. */
	constexpr int64 MaxRecordBytes = 1024 * 1024;
}

const TCHAR* const FVelumoDownloadFolder::PartExtension = TEXT(".part");
const TCHAR* const FVelumoDownloadFolder::RecordExtension = TEXT(".json");
const TCHAR* const FVelumoDownloadFolder::TemporaryRecordExtension = TEXT(".json.tmp");
const TCHAR* const FVelumoDownloadFolder::LockExtension = TEXT(".lock");

FVelumoDownloadFolder::FVelumoDownloadFolder(const FString& InDirectory)
	: Directory(NormalizedFull(InDirectory))
{
}

FString FVelumoDownloadFolder::NormalizedFull(const FString& Path)
{
	FString Full = FPaths::ConvertRelativePathToFull(Path);
	FPaths::NormalizeFilename(Full);
	return Full;
}

bool FVelumoDownloadFolder::IsLink(const FString& Path)
{
	return FPlatformFileManager::Get().GetPlatformFile().IsSymlink(*Path) == ESymlinkResult::Symlink;
}

FString FVelumoDownloadFolder::PartFilePath(const FGuid& Id) const
{
	return FPaths::Combine(Directory, FVelumoDownloadItem::IdText(Id) + PartExtension);
}

FString FVelumoDownloadFolder::RecordFilePath(const FGuid& Id) const
{
	return FPaths::Combine(Directory, FVelumoDownloadItem::IdText(Id) + RecordExtension);
}

FString FVelumoDownloadFolder::TemporaryRecordPath(const FGuid& Id) const
{
	return FPaths::Combine(Directory, FVelumoDownloadItem::IdText(Id) + TemporaryRecordExtension);
}

FString FVelumoDownloadFolder::LockFilePath(const FGuid& Id) const
{
	return FPaths::Combine(Directory, FVelumoDownloadItem::IdText(Id) + LockExtension);
}

FString FVelumoDownloadFolder::FinishedFilePath(const FVelumoDownloadItem& Item) const
{
	return FPaths::Combine(Directory, FVelumoDownloadItem::IdText(Item.Id) + TEXT("-") + FVelumoDownloadItem::SanitizeFileName(Item.Filename));
}

EVelumoLockTake FVelumoDownloadFolder::TakeLock(const FGuid& Id, FVelumoDownloadGuardPtr& OutGuard) const
{
	OutGuard.Reset();
	TUniquePtr<FVelumoDownloadLock> Lock;
	const EVelumoLockTake Take = FVelumoDownloadLock::Take(LockFilePath(Id), Lock);
	if (Take != EVelumoLockTake::HeldElsewhere)
	{
		OutGuard = FVelumoDownloadGuardPtr(new FVelumoDownloadGuard(*this, Id, MoveTemp(Lock)));
	}
	return Take;
}

TArray<FString> FVelumoDownloadFolder::FindRecordPaths() const
{
	TArray<FString> Names;
	IFileManager::Get().FindFiles(Names, *FPaths::Combine(Directory, FString(TEXT("*")) + RecordExtension), true, false);
	TArray<FString> Paths;
	Paths.Reserve(Names.Num());
	for (const FString& Name : Names)
	{
		Paths.Add(FPaths::Combine(Directory, Name));
	}
	return Paths;
}

TArray<FGuid> FVelumoDownloadFolder::FindIdsOf(const TCHAR* Extension) const
{
	TArray<FString> Names;
	IFileManager::Get().FindFiles(Names, *FPaths::Combine(Directory, FString(TEXT("*")) + Extension), true, false);
	TArray<FGuid> Ids;
	for (const FString& Name : Names)
	{
		// Only the names the manager gives its own files: anything else in the folder is not its to change.
		const FString Base = Name.LeftChop(FCString::Strlen(Extension));
		FGuid Id;
		if (Name.EndsWith(Extension, ESearchCase::CaseSensitive) && FGuid::ParseExact(Base, EGuidFormats::Digits, Id)
			&& FVelumoDownloadItem::IdText(Id).Equals(Base, ESearchCase::CaseSensitive))
		{
			Ids.Add(Id);
		}
	}
	return Ids;
}

bool FVelumoDownloadFolder::HasRecord(const FGuid& Id) const
{
	IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
	for (const FString& Path : { RecordFilePath(Id), TemporaryRecordPath(Id) })
	{
		if (PlatformFile.FileExists(*Path) || PlatformFile.DirectoryExists(*Path) || IsLink(Path))
		{
			return true;
		}
	}
	return false;
}

bool FVelumoDownloadFolder::ReadRecord(const FString& RecordPath, FVelumoDownloadItem& OutItem) const
{
	// Only the folder's own files are records: a link is read as no record, and so is a file no record grows to.
	const int64 Length = IFileManager::Get().FileSize(*RecordPath);
	FString Text;
	if (Length < 0 || Length > MaxRecordBytes || IsLink(RecordPath) || !FFileHelper::LoadFileToString(Text, *RecordPath))
	{
		return false;
	}
	const TSharedPtr<FJsonObject> Record = FVelumoJson::Parse(Text);
	return Record.IsValid() && FVelumoDownloadItem::FromRecord(*Record, OutItem);
}

FString FVelumoDownloadFolder::TrustedFinishedFile(const FVelumoDownloadItem& Item) const
{
	if (Item.File.IsEmpty())
	{
		return FString();
	}
	// Remove deletes this file and the installer reads it: an edited record must not point it at anything but the
	// item's own download, nor may a link stand in its place.
	const FString Expected = FinishedFilePath(Item);
	return NormalizedFull(Item.File).Equals(Expected, ESearchCase::CaseSensitive) && !IsLink(Expected) ? Expected : FString();
}
