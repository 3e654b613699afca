#include "Download/VelumoDownloadGuard.h"

#include "Download/VelumoDownloadItem.h"
#include "Download/VelumoDownloadLock.h"
#include "Site/VelumoJson.h"

#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/FileHelper.h"

FVelumoDownloadGuard::FVelumoDownloadGuard(const FVelumoDownloadFolder& InFolder, const FGuid& InId, TUniquePtr<FVelumoDownloadLock> InLock)
	: Folder(InFolder)
	, Id(InId)
	, Lock(MoveTemp(InLock))
	, bHeld(Lock.IsValid())
{
}

FVelumoDownloadGuard::~FVelumoDownloadGuard()
{
	Lock.Reset();
	if (bDeleteLockFile)
	{
		IFileManager::Get().Delete(*Folder.LockFilePath(Id), false, true, true);
	}
}

bool FVelumoDownloadGuard::SaveRecord(const FVelumoDownloadItem& Item) const
{
	check(Item.Id == Id);
	// Written beside the record and moved over it, so that a crash mid-write never leaves half a record.
	const FString RecordPath = Folder.RecordFilePath(Id);
	const FString TempPath = Folder.TemporaryRecordPath(Id);
	const FString Text = FVelumoJson::Serialize(Item.ToRecord());
	// The save would write through a link left where its temporary file goes; deleting the link leaves what it points
	// at alone.
	if (FVelumoDownloadFolder::IsLink(TempPath))
	{
		IFileManager::Get().Delete(*TempPath, false, true, true);
	}
	if (!FFileHelper::SaveStringToFile(Text, *TempPath, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM)
		|| !IFileManager::Get().Move(*RecordPath, *TempPath, true, true))
	{
		IFileManager::Get().Delete(*TempPath, false, true, true);
		return false;
	}
	return true;
}

void FVelumoDownloadGuard::DeleteRecord() const
{
	IFileManager::Get().Delete(*Folder.RecordFilePath(Id), false, true, true);
}

void FVelumoDownloadGuard::RecoverTemporaryRecord() const
{
	const FString TempPath = Folder.TemporaryRecordPath(Id);
	IFileManager& FileManager = IFileManager::Get();
	if (FVelumoDownloadFolder::IsLink(TempPath))
	{
		// A save would write through it; deleting the link leaves what it points at alone.
		FileManager.Delete(*TempPath, false, true, true);
		return;
	}
	FVelumoDownloadItem Saved;
	// Moved over a record, a temporary file may only ever be that record's own save.
	if (!Folder.ReadRecord(TempPath, Saved) || Saved.Id != Id)
	{
		FileManager.Delete(*TempPath, false, true, true);
		return;
	}
	// A save writes its temporary file whole before it moves it over the record, and only under the lock held here,
	// so one that reads whole is the newest save, cut off before or inside the move by a crash.
	FileManager.Move(*Folder.RecordFilePath(Id), *TempPath, true, true);
}

void FVelumoDownloadGuard::ReconcileReceived(FVelumoDownloadItem& Item) const
{
	check(Item.Id == Id);
	const FString Path = Folder.PartFilePath(Id);
	const int64 Length = IFileManager::Get().FileSize(*Path);
	// A link holds none of the download's bytes, and cutting it would cut whatever it points at.
	if (Length < 0 || FVelumoDownloadFolder::IsLink(Path))
	{
		Item.Received = 0;
		return;
	}
	if (Length < Item.Received)
	{
		Item.Received = Length;
		return;
	}
	if (Length == Item.Received)
	{
		return;
	}
	TUniquePtr<IFileHandle> Handle(FPlatformFileManager::Get().GetPlatformFile().OpenWrite(*Path, true, true));
	if (Handle.IsValid())
	{
		Handle->Truncate(Item.Received);
	}
}

TUniquePtr<IFileHandle> FVelumoDownloadGuard::OpenPartFile() const
{
	const FString Path = Folder.PartFilePath(Id);
	// Its writes would land wherever the link points.
	if (FVelumoDownloadFolder::IsLink(Path))
	{
		return nullptr;
	}
	// Readers stay allowed: the range hasher reads what earlier ranges wrote while this one arrives, and Windows
	// refuses a reader of a file whose writer does not share reading.
	return TUniquePtr<IFileHandle>(FPlatformFileManager::Get().GetPlatformFile().OpenWrite(*Path, true, true));
}

void FVelumoDownloadGuard::DeletePartFile() const
{
	const FString Path = Folder.PartFilePath(Id);
	if (!FVelumoDownloadFolder::IsLink(Path))
	{
		IFileManager::Get().Delete(*Path, false, true, true);
	}
}

bool FVelumoDownloadGuard::MoveIntoPlace(const FVelumoDownloadItem& Item) const
{
	check(Item.Id == Id);
	return IFileManager::Get().Move(*Folder.FinishedFilePath(Item), *Folder.PartFilePath(Id), true, true);
}

bool FVelumoDownloadGuard::MoveBackToPart(const FVelumoDownloadItem& Item) const
{
	check(Item.Id == Id);
	return IFileManager::Get().Move(*Folder.PartFilePath(Id), *Folder.FinishedFilePath(Item), true, true);
}

void FVelumoDownloadGuard::DeleteFiles(const FVelumoDownloadItem& Item) const
{
	check(Item.Id == Id);
	IFileManager& FileManager = IFileManager::Get();
	FileManager.Delete(*Folder.PartFilePath(Id), false, true, true);
	FileManager.Delete(*Folder.RecordFilePath(Id), false, true, true);
	// Only this download's own finished file: the path came from a record, which anybody may have edited.
	if (!Item.File.IsEmpty() && FVelumoDownloadFolder::NormalizedFull(Item.File).Equals(Folder.FinishedFilePath(Item), ESearchCase::CaseSensitive))
	{
		FileManager.Delete(*Item.File, false, true, true);
	}
}
