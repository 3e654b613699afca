#include "Download/VelumoDownloadManager.h"

#include "Download/VelumoPartFileHold.h"
#include "Download/VelumoRangeHasher.h"
#include "Platform/VelumoCrypto.h"

#include "HAL/FileManager.h"

bool FVelumoDownloadManager::ReloadRecord(const FGuid& Id, const FVelumoDownloadGuard& Guard)
{
	FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
	if (InFlight.Contains(Id) || Item.State == EVelumoDownloadState::Completed || Item.State == EVelumoDownloadState::Cancelled)
	{
		return true;
	}
	const FString RecordPath = RecordFilePath(Id);
	FVelumoDownloadItem OnDisk;
	if (!Folder.ReadRecord(RecordPath, OnDisk) || OnDisk.Id != Id)
	{
		if (!Restored.Contains(Id) || IFileManager::Get().FileExists(*RecordPath))
		{
			return true;
		}
		// Another editor is done with it (installed and removed, or cancelled); what is left is its to clean up.
		Forget(Id);
		return false;
	}
	if (OnDisk.State != EVelumoDownloadState::Completed && !AdoptFinishedFile(Guard, OnDisk))
	{
		TakeProgress(OnDisk, Item);
		return true;
	}
	// Another editor completed it: its record and its finished file stay as that editor wrote them.
	OnDisk.File = Folder.TrustedFinishedFile(OnDisk);
	Item = OnDisk;
	DropTransferState(Id);
	return false;
}

void FVelumoDownloadManager::TakeProgress(const FVelumoDownloadItem& OnDisk, FVelumoDownloadItem& Item)
{
	// Another editor may have gone on with the download since this one read the record: its bytes are in the part
	// file, and only its record says how many of them count and which file of the server's they belong to. The
	// count remembered here would cut them off.
	const bool bSameFile = OnDisk.Size == Item.Size && OnDisk.Sha256 == Item.Sha256;
	if (!bSameFile)
	{
		// A ticket of this run names another file than the one the part file holds bytes of.
		CachedTickets.Remove(Item.Id);
	}
	if (!bSameFile || OnDisk.Received != Item.Received || OnDisk.ETag != Item.ETag)
	{
		// A digest of this run describes bytes another editor may have written over since.
		Hashers.Remove(Item.Id);
	}
	Item.Size = OnDisk.Size;
	Item.Sha256 = OnDisk.Sha256;
	Item.Received = OnDisk.Received;
	Item.ETag = OnDisk.ETag;
}

bool FVelumoDownloadManager::ReloadUnderLock(const FGuid& Id, FVelumoDownloadGuardPtr& Guard)
{
	if (ReloadRecord(Id, *Guard))
	{
		return true;
	}
	// Completed or given up elsewhere: the lock file opened here belongs to no running download.
	if (!InFlight.Contains(Id))
	{
		Guard->DeleteLockFileWhenLetGo();
	}
	Guard.Reset();
	return false;
}

int32 FVelumoDownloadManager::RestoreUnfinished()
{
	RecoverTemporaryRecords();
	for (const FString& RecordPath : Folder.FindRecordPaths())
	{
		FVelumoDownloadItem Item;
		if (!RestoreRecord(RecordPath, Item))
		{
			continue;
		}
		ItemsById.Add(Item.Id, Item);
		Order.Add(Item.Id);
		Restored.Add(Item.Id);
	}
	DeleteOrphans();

	int32 Continuable = 0;
	for (const TPair<FGuid, FVelumoDownloadItem>& Pair : ItemsById)
	{
		const FVelumoDownloadItem& Item = Pair.Value;
		const bool bOwned = Item.AccountId.Equals(AccountId, ESearchCase::IgnoreCase) || !Item.DeviceId.IsEmpty();
		if (Item.State == EVelumoDownloadState::Paused && bOwned)
		{
			++Continuable;
		}
	}
	return Continuable;
}

bool FVelumoDownloadManager::RestoreRecord(const FString& RecordPath, FVelumoDownloadItem& OutItem) const
{
	// A record under another name than its id's would have restore cut and save the files of a download it is not.
	if (!Folder.ReadRecord(RecordPath, OutItem) || !RecordPath.Equals(RecordFilePath(OutItem.Id), ESearchCase::CaseSensitive)
		|| ItemsById.Contains(OutItem.Id))
	{
		return false;
	}
	FVelumoDownloadGuardPtr Guard;
	if (IsUnfinished(OutItem) && TakeItemLock(OutItem, Guard) == EVelumoLockTake::HeldElsewhere)
	{
		OutItem.State = EVelumoDownloadState::Paused;
	}
	else if (IsUnfinished(OutItem))
	{
		// Read again under the lock: an editor that finished the download meanwhile saved its completed record
		// before it let go, and that record must not be overwritten with the unfinished one read before.
		const FGuid Id = OutItem.Id;
		if (!Folder.ReadRecord(RecordPath, OutItem) || OutItem.Id != Id)
		{
			return false;
		}
		if (IsUnfinished(OutItem) && !AdoptFinishedFile(*Guard, OutItem))
		{
			Guard->ReconcileReceived(OutItem);
			Guard->SaveRecord(OutItem);
		}
	}
	OutItem.File = Folder.TrustedFinishedFile(OutItem);
	return true;
}

bool FVelumoDownloadManager::IsUnfinished(const FVelumoDownloadItem& Item)
{
	return Item.State == EVelumoDownloadState::Paused || Item.State == EVelumoDownloadState::Failed;
}

void FVelumoDownloadManager::RecoverTemporaryRecords()
{
	for (const FGuid& Id : Folder.FindIdsOf(FVelumoDownloadFolder::TemporaryRecordExtension))
	{
		// An editor saves a record only under its lock, so while another editor holds the lock its temporary file may
		// be the save it is making right now: moving it would undo or fail that save. A download known here is this
		// editor's own, whose saves went through whole.
		FVelumoDownloadGuardPtr Guard;
		if (ItemsById.Contains(Id) || Folder.TakeLock(Id, Guard) != EVelumoLockTake::Taken)
		{
			continue;
		}
		Guard->RecoverTemporaryRecord();
	}
}

void FVelumoDownloadManager::DeleteOrphans() const
{
	TSet<FGuid> Ids;
	for (const TCHAR* Extension : { FVelumoDownloadFolder::PartExtension, FVelumoDownloadFolder::LockExtension })
	{
		for (const FGuid& Id : Folder.FindIdsOf(Extension))
		{
			Ids.Add(Id);
		}
	}
	for (const FGuid& Id : Ids)
	{
		if (ItemsById.Contains(Id) || Folder.HasRecord(Id))
		{
			continue;
		}
		// Another editor that holds the lock is inside its own cancel or remove, or has only just made the download;
		// its record may come yet. Under the lock, a record that is still missing never comes: a download's record
		// is first saved under its lock.
		FVelumoDownloadGuardPtr Guard;
		if (Folder.TakeLock(Id, Guard) != EVelumoLockTake::Taken || Folder.HasRecord(Id))
		{
			continue;
		}
		Guard->DeletePartFile();
		Guard->DeleteLockFileWhenLetGo();
	}
}

bool FVelumoDownloadManager::SaveItem(const FVelumoDownloadItem& Item) const
{
	const FVelumoInFlight* Entry = InFlight.Find(Item.Id);
	return Entry != nullptr && Entry->Guard.IsValid() && Entry->Guard->SaveRecord(Item);
}

void FVelumoDownloadManager::DeleteItemFiles(const FVelumoDownloadItem& Item, FVelumoDownloadGuardPtr Guard)
{
	// Never without the download's lock: without it, the files are another editor's.
	if (!Guard.IsValid())
	{
		return;
	}
	// The lock file goes last, once the lock is let go: an editor that takes it from then on finds nothing of the
	// download to start again.
	Guard->DeleteLockFileWhenLetGo();
	TWeakPtr<FVelumoPartFileHold, ESPMode::ThreadSafe> WeakHold;
	PartFileHolds.RemoveAndCopyValue(Item.Id, WeakHold);
	if (const TSharedPtr<FVelumoPartFileHold, ESPMode::ThreadSafe> Hold = WeakHold.Pin())
	{
		// A hash that still reads the part file keeps Windows from deleting it: it goes when the last reader lets go,
		// and the hold keeps the lock until then.
		Hold->DeleteWhenReleased(Guard);
	}
	Guard->DeleteFiles(Item);
}

bool FVelumoDownloadManager::AdoptFinishedFile(const FVelumoDownloadGuard& Guard, FVelumoDownloadItem& Item) const
{
	// A crash between moving the verified part file into place and saving the completed record leaves the finished
	// file beside a record that still says the download runs. Where there is still a part file, that is the
	// download's truth.
	const FString PartPath = PartFilePath(Item.Id);
	const FString FinishedPath = FinishedFilePath(Item);
	if (!IsUnfinished(Item) || Item.Size < 1 || IFileManager::Get().FileExists(*PartPath) || FVelumoDownloadFolder::IsLink(PartPath)
		|| FVelumoDownloadFolder::IsLink(FinishedPath) || IFileManager::Get().FileSize(*FinishedPath) != Item.Size)
	{
		return false;
	}
	if (!Item.Sha256.IsEmpty() && !FVelumoCrypto::Sha256FileHex(FinishedPath).Equals(Item.Sha256, ESearchCase::IgnoreCase))
	{
		return false;
	}
	FVelumoDownloadItem Completed = Item;
	Completed.State = EVelumoDownloadState::Completed;
	Completed.Received = Item.Size;
	Completed.Error.Empty();
	Completed.File = FinishedPath;
	if (!Guard.SaveRecord(Completed))
	{
		return false;
	}
	Item = Completed;
	return true;
}
