#include "Download/VelumoDownloadManager.h"

#include "Download/VelumoDownloadLock.h"
#include "Download/VelumoPartFileArchive.h"
#include "Download/VelumoPartFileHold.h"
#include "Download/VelumoRangeHasher.h"
#include "Platform/VelumoCrypto.h"
#include "Site/VelumoHttp.h"
#include "Site/VelumoJson.h"
#include "VelumoLog.h"

#include "Async/Async.h"
#include "Dom/JsonObject.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"
#include "HttpModule.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

namespace
{
	const TCHAR* const PartExtension = TEXT(".part");
	const TCHAR* const RecordExtension = TEXT(".json");
	const TCHAR* const LockExtension = TEXT(".lock");
	const TCHAR* const TempSuffix = TEXT(".tmp");
	/** More digits than any byte offset has: a longer number in a header is refused rather than overflowing. */
	constexpr int32 MaxOffsetDigits = 18;
	/** Far more than any record this manager writes; a longer file in the folder is no record of it, and is not read. */
	constexpr int64 MaxRecordBytes = 1024 * 1024;

	bool IsDigits(const FString& Text)
	{
		if (Text.IsEmpty() || Text.Len() > MaxOffsetDigits)
		{
			return false;
		}
		for (const TCHAR Character : Text)
		{
			if (Character < TEXT('0') || Character > TEXT('9'))
			{
				return false;
			}
		}
		return true;
	}

	/** A weak validator may match another version of the file: only a strong one may make a server splice ranges. */
	bool IsWeakETag(const FString& ETag)
	{
		return ETag.StartsWith(TEXT("W/"), ESearchCase::IgnoreCase);
	}

	/** The tag without its weak mark: two tags name the same file when these are equal. */
	FString OpaqueTag(const FString& ETag)
	{
		return IsWeakETag(ETag) ? ETag.Mid(2) : ETag;
	}

	bool IsTicketRefusal(int32 Status)
	{
		return Status == 401 || Status == 403 || Status == 404 || Status == 410;
	}

	bool SystemFreeSpace(const FString& Folder, int64& OutFreeBytes)
	{
		uint64 TotalBytes = 0;
		uint64 FreeBytes = 0;
		if (!FPlatformMisc::GetDiskTotalAndFreeSpace(Folder, TotalBytes, FreeBytes))
		{
			return false;
		}
		OutFreeBytes = static_cast<int64>(FMath::Min<uint64>(FreeBytes, static_cast<uint64>(MAX_int64)));
		return true;
	}

	FString NormalizedFull(const FString& Path)
	{
		FString Full = FPaths::ConvertRelativePathToFull(Path);
		FPaths::NormalizeFilename(Full);
		return Full;
	}

	/**
	 * Whether a download's file is a link. The manager never opens, cuts or deletes through one: it could point
	 * anywhere outside the download folder.
	 */
	bool IsLink(const FString& Path)
	{
		return FPlatformFileManager::Get().GetPlatformFile().IsSymlink(*Path) == ESymlinkResult::Symlink;
	}
}

FVelumoDownloadManager::FVelumoDownloadManager(const FString& InDownloadDirectory, FTicketProvider InTicketProvider)
	: FreeSpaceQuery(&SystemFreeSpace)
	, DownloadDirectory(NormalizedFull(InDownloadDirectory))
	, TicketProvider(MoveTemp(InTicketProvider))
{
	IFileManager::Get().MakeDirectory(*DownloadDirectory, true);
	// The ticker is removed in the destructor, so it may hold the manager plainly.
	TickerHandle = FTSTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateLambda([this](float DeltaTime)
	{
		return Tick(DeltaTime);
	}), TickSeconds);
}

FVelumoDownloadManager::~FVelumoDownloadManager()
{
	FTSTicker::GetCoreTicker().RemoveTicker(TickerHandle);
	for (TPair<FGuid, FVelumoInFlight>& Entry : InFlight)
	{
		if (Entry.Value.Request.IsValid())
		{
			Entry.Value.Request->OnProcessRequestComplete().Unbind();
			Entry.Value.Request->CancelRequest();
		}
		if (Entry.Value.Archive.IsValid())
		{
			Entry.Value.Archive->Close();
		}
		// A download cancelled while its request ran would otherwise come back at the next start.
		const FVelumoDownloadItem* Item = ItemsById.Find(Entry.Key);
		if (Item != nullptr && Item->State == EVelumoDownloadState::Cancelled)
		{
			DeleteItemFiles(*Item, MoveTemp(Entry.Value.Lock));
		}
	}
	InFlight.Empty();
}

FGuid FVelumoDownloadManager::Enqueue(const FString& Slug, const FString& DeviceId)
{
	FVelumoDownloadItem Item;
	Item.Id = FGuid::NewGuid();
	Item.Slug = Slug;
	Item.AccountId = AccountId;
	Item.DeviceId = DeviceId;
	ItemsById.Add(Item.Id, Item);
	Order.Add(Item.Id);
	SaveItem(Item);
	Pump();
	return Item.Id;
}

TArray<FVelumoDownloadItem> FVelumoDownloadManager::GetItems() const
{
	TArray<FVelumoDownloadItem> Items;
	Items.Reserve(Order.Num());
	for (const FGuid& Id : Order)
	{
		FVelumoDownloadItem Copy = ItemsById.FindChecked(Id);
		const FVelumoInFlight* Entry = InFlight.Find(Id);
		if (Entry != nullptr && Entry->Archive.IsValid())
		{
			Copy.Received = FMath::Max(Copy.Received, Entry->ChunkStart + Entry->Archive->GetBytesWritten());
		}
		Items.Add(MoveTemp(Copy));
	}
	return Items;
}

const FVelumoDownloadItem* FVelumoDownloadManager::FindItem(const FGuid& Id) const
{
	return ItemsById.Find(Id);
}

bool FVelumoDownloadManager::HasPendingRetries() const
{
	return RetryAt.Num() > 0;
}

bool FVelumoDownloadManager::IsMoveWaitingForReaders(const FGuid& Id) const
{
	const uint32* Waiting = MovesWaiting.Find(Id);
	const FVelumoInFlight* Entry = InFlight.Find(Id);
	return Waiting != nullptr && Entry != nullptr && Entry->Attempt == *Waiting && !Entry->Request.IsValid();
}

void FVelumoDownloadManager::Pause(const FGuid& Id)
{
	FVelumoDownloadItem* Item = ItemsById.Find(Id);
	if (Item == nullptr || (Item->State != EVelumoDownloadState::Queued && Item->State != EVelumoDownloadState::Downloading))
	{
		return;
	}
	TSharedPtr<FVelumoDownloadLock> Lock;
	if (!LockIdleItem(*Item, Lock))
	{
		// It waits here no longer; its record stays that of the editor that transfers it.
		Item->State = EVelumoDownloadState::Paused;
		RetryAt.Remove(Id);
		WaitingForLock.Remove(Id);
		return;
	}
	if (ReloadUnderLock(Id, Lock))
	{
		PauseItem(*Item);
	}
}

void FVelumoDownloadManager::PauseItem(FVelumoDownloadItem& Item)
{
	const FGuid Id = Item.Id;
	Item.State = EVelumoDownloadState::Paused;
	RetryAt.Remove(Id);
	WaitingForLock.Remove(Id);
	SaveItem(Item);
	FVelumoInFlight* Entry = InFlight.Find(Id);
	if (Entry != nullptr && Entry->Request.IsValid())
	{
		// A tick cancels the request; its completion settles Received, saves, reports progress and pumps. Until
		// then an answer that has already arrived whole completes and keeps its bytes.
		if (Entry->StopAt == 0.0)
		{
			Entry->StopAt = FPlatformTime::Seconds() + TickSeconds;
		}
		return;
	}
	InFlight.Remove(Id);
	Pump();
}

void FVelumoDownloadManager::Resume(const FGuid& Id)
{
	FVelumoDownloadItem* Item = ItemsById.Find(Id);
	if (Item == nullptr || (Item->State != EVelumoDownloadState::Paused && Item->State != EVelumoDownloadState::Failed))
	{
		return;
	}
	// The last press counts: a Cancel or Remove that still waits is taken back.
	ActionsWaiting.Remove(Id);
	// A continued download starts its counts afresh, whether it goes on now or waits for the lock.
	NetworkRetries.Remove(Id);
	TicketRetries.Remove(Id);
	Restarts.Remove(Id);
	TSharedPtr<FVelumoDownloadLock> Lock;
	if (!LockIdleItem(*Item, Lock))
	{
		// Another editor holds the lock, for a moment or for its own transfer. The item waits for it, as a start does,
		// rather than ignoring the press; its record stays that editor's until the lock is taken here.
		Item->State = EVelumoDownloadState::Queued;
		Item->Error.Empty();
		WaitForLock(Id);
		return;
	}
	if (!ReloadUnderLock(Id, Lock))
	{
		return;
	}
	FVelumoInFlight* Entry = InFlight.Find(Id);
	const bool bStillRunning = Entry != nullptr && Entry->Request.IsValid() && !Entry->bStopped;
	Item->State = bStillRunning ? EVelumoDownloadState::Downloading : EVelumoDownloadState::Queued;
	Item->Error.Empty();
	if (bStillRunning)
	{
		// Paused so shortly before that the request was not cancelled yet: it simply goes on.
		Entry->StopAt = 0.0;
	}
	RetryAt.Remove(Id);
	SaveItem(*Item);
	// The start takes the lock anew.
	Lock.Reset();
	Pump();
}

void FVelumoDownloadManager::Cancel(const FGuid& Id)
{
	FVelumoDownloadItem* Item = ItemsById.Find(Id);
	TSharedPtr<FVelumoDownloadLock> Lock;
	if (Item == nullptr || Item->State == EVelumoDownloadState::Cancelled)
	{
		return;
	}
	if (!LockIdleItem(*Item, Lock))
	{
		// Another editor holds the lock, for a moment or for its own transfer: the press waits for it.
		WaitToAct(Id, false);
		return;
	}
	ActionsWaiting.Remove(Id);
	if (!ReloadUnderLock(Id, Lock))
	{
		return;
	}
	Item->State = EVelumoDownloadState::Cancelled;
	DropTransferState(Id);
	FVelumoInFlight* Entry = InFlight.Find(Id);
	if (Entry != nullptr && Entry->Request.IsValid())
	{
		// The part file is still open for the request; the record goes now, so that an editor closed before the
		// completion does not bring the download back.
		IFileManager::Get().Delete(*RecordFilePath(Id), false, true, true);
		Entry->Request->CancelRequest();
		return;
	}
	if (Entry != nullptr)
	{
		Lock = MoveTemp(Entry->Lock);
		InFlight.Remove(Id);
	}
	DeleteItemFiles(*Item, MoveTemp(Lock));
	Pump();
}

void FVelumoDownloadManager::Remove(const FGuid& Id)
{
	const FVelumoDownloadItem* Item = ItemsById.Find(Id);
	TSharedPtr<FVelumoDownloadLock> Lock;
	if (Item == nullptr || InFlight.Contains(Id) || Item->State == EVelumoDownloadState::Downloading)
	{
		return;
	}
	if (!LockIdleItem(*Item, Lock))
	{
		WaitToAct(Id, true);
		return;
	}
	ActionsWaiting.Remove(Id);
	// A download that another editor completed meanwhile is now shown completed here; its files stay.
	if (!ReloadUnderLock(Id, Lock))
	{
		return;
	}
	// The hasher goes first: once it lets go of the part file, nothing holds the deletion up.
	Hashers.Remove(Id);
	DeleteItemFiles(*Item, MoveTemp(Lock));
	Forget(Id);
}

void FVelumoDownloadManager::Forget(const FGuid& Id)
{
	ItemsById.Remove(Id);
	Order.Remove(Id);
	DropTransferState(Id);
	Restored.Remove(Id);
	ActionsWaiting.Remove(Id);
}

void FVelumoDownloadManager::DropTransferState(const FGuid& Id)
{
	CachedTickets.Remove(Id);
	Hashers.Remove(Id);
	RetryAt.Remove(Id);
	NetworkRetries.Remove(Id);
	TicketRetries.Remove(Id);
	Restarts.Remove(Id);
	WaitingForLock.Remove(Id);
}

void FVelumoDownloadManager::WaitForLock(const FGuid& Id)
{
	if (!WaitingForLock.Contains(Id))
	{
		WaitingForLock.Add(Id);
		const FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
		UE_LOG(LogVelumo, Display, TEXT("Download %s of %s waits for another editor to let go of it"), *FVelumoDownloadItem::IdText(Id), *Item.Slug);
	}
	RetryAt.Add(Id, FPlatformTime::Seconds() + LockRetrySeconds);
}

void FVelumoDownloadManager::WaitToAct(const FGuid& Id, bool bRemove)
{
	if (!ActionsWaiting.Contains(Id))
	{
		UE_LOG(LogVelumo, Display, TEXT("%s of download %s of %s waits for another editor to let go of it"), bRemove ? TEXT("Remove") : TEXT("Cancel"),
			*FVelumoDownloadItem::IdText(Id), *ItemsById.FindChecked(Id).Slug);
	}
	FActionWaiting& Waiting = ActionsWaiting.FindOrAdd(Id);
	Waiting.bRemove = bRemove;
	Waiting.At = FPlatformTime::Seconds() + LockRetrySeconds;
}

void FVelumoDownloadManager::ActAfterWaits(double Now)
{
	TArray<TPair<FGuid, bool>> Due;
	for (const TPair<FGuid, FActionWaiting>& Pair : ActionsWaiting)
	{
		if (Pair.Value.At <= Now)
		{
			Due.Add(TPair<FGuid, bool>(Pair.Key, Pair.Value.bRemove));
		}
	}
	// Each press finds the lock free and drops its wait, or finds it held and waits again; a press that no longer
	// applies (the item gone, cancelled, or running here) drops it too.
	for (const TPair<FGuid, bool>& Action : Due)
	{
		if (Action.Value)
		{
			Remove(Action.Key);
		}
		else
		{
			Cancel(Action.Key);
		}
		const FActionWaiting* Waiting = ActionsWaiting.Find(Action.Key);
		if (Waiting != nullptr && Waiting->At <= Now)
		{
			ActionsWaiting.Remove(Action.Key);
		}
	}
}

bool FVelumoDownloadManager::ReloadRecord(const FGuid& Id)
{
	FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
	if (InFlight.Contains(Id) || Item.State == EVelumoDownloadState::Completed || Item.State == EVelumoDownloadState::Cancelled)
	{
		return true;
	}
	const FString RecordPath = RecordFilePath(Id);
	FVelumoDownloadItem OnDisk;
	if (!ReadRecord(RecordPath, OnDisk) || OnDisk.Id != Id)
	{
		if (!Restored.Contains(Id) || IFileManager::Get().FileExists(*RecordPath))
		{
			return true;
		}
		// Another editor is done with it (installed and removed, or cancelled); what is left is its to clean up.
		Forget(Id);
		return false;
	}
	if (OnDisk.State != EVelumoDownloadState::Completed && !AdoptFinishedFile(OnDisk))
	{
		TakeProgress(OnDisk, Item);
		return true;
	}
	// Another editor completed it: its record and its finished file stay as that editor wrote them.
	OnDisk.File = TrustedFinishedFile(OnDisk);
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

bool FVelumoDownloadManager::ReloadUnderLock(const FGuid& Id, TSharedPtr<FVelumoDownloadLock>& Lock)
{
	if (ReloadRecord(Id))
	{
		return true;
	}
	// Completed or given up elsewhere: the lock file opened here belongs to no running download.
	if (Lock.IsValid())
	{
		Lock.Reset();
		IFileManager::Get().Delete(*LockFilePath(Id), false, true, true);
	}
	return false;
}

int32 FVelumoDownloadManager::RestoreUnfinished()
{
	RecoverTemporaryRecords();
	TArray<FString> RecordNames;
	IFileManager::Get().FindFiles(RecordNames, *FPaths::Combine(DownloadDirectory, TEXT("*.json")), true, false);
	for (const FString& RecordName : RecordNames)
	{
		FVelumoDownloadItem Item;
		if (!RestoreRecord(FPaths::Combine(DownloadDirectory, RecordName), Item))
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
	if (!ReadRecord(RecordPath, OutItem) || !RecordPath.Equals(RecordFilePath(OutItem.Id), ESearchCase::CaseSensitive)
		|| ItemsById.Contains(OutItem.Id))
	{
		return false;
	}
	TSharedPtr<FVelumoDownloadLock> Lock;
	if (IsUnfinished(OutItem) && !LockIdleItem(OutItem, Lock))
	{
		OutItem.State = EVelumoDownloadState::Paused;
	}
	else if (IsUnfinished(OutItem))
	{
		// Read again under the lock: an editor that finished the download meanwhile saved its completed record
		// before it let go, and that record must not be overwritten with the unfinished one read before.
		const FGuid Id = OutItem.Id;
		if (!ReadRecord(RecordPath, OutItem) || OutItem.Id != Id)
		{
			return false;
		}
		if (IsUnfinished(OutItem) && !AdoptFinishedFile(OutItem))
		{
			ReconcileReceived(OutItem);
			SaveItem(OutItem);
		}
	}
	OutItem.File = TrustedFinishedFile(OutItem);
	return true;
}

bool FVelumoDownloadManager::IsUnfinished(const FVelumoDownloadItem& Item)
{
	return Item.State == EVelumoDownloadState::Paused || Item.State == EVelumoDownloadState::Failed;
}

void FVelumoDownloadManager::SetAccount(const FString& InAccountId, bool bInMember)
{
	AccountId = InAccountId;
	bMember = bInMember;
	const TArray<FGuid> OrderNow = Order;
	for (const FGuid& Id : OrderNow)
	{
		FVelumoDownloadItem* Item = ItemsById.Find(Id);
		if (Item != nullptr && Item->State == EVelumoDownloadState::Downloading && Item->DeviceId.IsEmpty()
			&& !Item->AccountId.Equals(AccountId, ESearchCase::IgnoreCase))
		{
			PauseItem(*Item);
		}
	}
	Pump();
}

void FVelumoDownloadManager::RecoverTemporaryRecords()
{
	const FString Suffix = FString(RecordExtension) + TempSuffix;
	TArray<FString> TempNames;
	IFileManager::Get().FindFiles(TempNames, *FPaths::Combine(DownloadDirectory, TEXT("*") + Suffix), true, false);
	for (const FString& TempName : TempNames)
	{
		const FString TempPath = FPaths::Combine(DownloadDirectory, TempName);
		const FString RecordPath = TempPath.LeftChop(FCString::Strlen(TempSuffix));
		if (IsLink(TempPath))
		{
			// A save would write through it; deleting the link leaves what it points at alone.
			IFileManager::Get().Delete(*TempPath, false, true, true);
			continue;
		}
		FVelumoDownloadItem Item;
		// Moved over a record, a temporary file may only ever be that record's own save.
		const bool bWhole = ReadRecord(TempPath, Item)
			&& RecordPath.Equals(RecordFilePath(Item.Id), ESearchCase::CaseSensitive);
		if (bWhole && ItemsById.Contains(Item.Id))
		{
			continue;
		}
		if (!bWhole)
		{
			IFileManager::Get().Delete(*TempPath, false, true, true);
			continue;
		}
		// A save writes its temporary file whole before it moves it over the record, so one that reads whole is
		// the newest save, cut off before or inside the move: the record it was to replace is older, or damaged.
		IFileManager::Get().Move(*RecordPath, *TempPath, true, true);
	}
}

void FVelumoDownloadManager::DeleteOrphans() const
{
	TSet<FGuid> Ids;
	for (const TCHAR* Extension : { PartExtension, LockExtension })
	{
		TArray<FString> Names;
		IFileManager::Get().FindFiles(Names, *FPaths::Combine(DownloadDirectory, FString(TEXT("*")) + Extension), true, false);
		for (const FString& Name : Names)
		{
			// Only the names the manager gives its own files: anything else in the folder is not its to delete.
			const FString Base = Name.LeftChop(FCString::Strlen(Extension));
			FGuid Id;
			if (Name.EndsWith(Extension, ESearchCase::CaseSensitive) && FGuid::ParseExact(Base, EGuidFormats::Digits, Id)
				&& FVelumoDownloadItem::IdText(Id).Equals(Base, ESearchCase::CaseSensitive))
			{
				Ids.Add(Id);
			}
		}
	}
	IPlatformFile& PlatformFile = FPlatformFileManager::Get().GetPlatformFile();
	// Any record file, even one that does not read, or its temporary save, keeps the download's files: they are its.
	const auto HasRecord = [this, &PlatformFile](const FGuid& Id)
	{
		for (const FString& Path : { RecordFilePath(Id), RecordFilePath(Id) + TempSuffix })
		{
			if (PlatformFile.FileExists(*Path) || PlatformFile.DirectoryExists(*Path) || IsLink(Path))
			{
				return true;
			}
		}
		return false;
	};
	for (const FGuid& Id : Ids)
	{
		if (ItemsById.Contains(Id) || HasRecord(Id))
		{
			continue;
		}
		// Another editor that holds the lock is inside its own cancel or remove, or has only just made the download;
		// its record may come yet. Under the lock, a record that is still missing never comes: a download's record
		// is saved before its lock is first taken.
		TUniquePtr<FVelumoDownloadLock> Lock = FVelumoDownloadLock::TryAcquire(LockFilePath(Id));
		if (!Lock.IsValid() || HasRecord(Id))
		{
			continue;
		}
		const FString PartPath = PartFilePath(Id);
		if (!IsLink(PartPath) && PlatformFile.FileExists(*PartPath))
		{
			PlatformFile.DeleteFile(*PartPath);
		}
		Lock.Reset();
		PlatformFile.DeleteFile(*LockFilePath(Id));
	}
}

int64 FVelumoDownloadManager::ChunkSizeForTier(const FString& Tier)
{
	return Tier.Equals(TEXT("premium"), ESearchCase::IgnoreCase) ? PremiumChunkSize : FreeChunkSize;
}

FString FVelumoDownloadManager::RangeHeader(int64 Received, int64 Size, const FString& Tier)
{
	return FString::Printf(TEXT("bytes=%lld-%lld"), Received, FMath::Min(Received + ChunkSizeForTier(Tier), Size) - 1);
}

bool FVelumoDownloadManager::ParseContentRange(const FString& Text, int64& OutStart, int64& OutTotal)
{
	const FString Prefix = TEXT("bytes ");
	if (!Text.StartsWith(Prefix, ESearchCase::IgnoreCase))
	{
		return false;
	}
	FString Range;
	FString Total;
	if (!Text.Mid(Prefix.Len()).Split(TEXT("/"), &Range, &Total))
	{
		return false;
	}
	FString StartText;
	FString EndText;
	if (!Range.Split(TEXT("-"), &StartText, &EndText))
	{
		return false;
	}
	StartText.TrimStartAndEndInline();
	Total.TrimStartAndEndInline();
	OutTotal = Total.Equals(TEXT("*"), ESearchCase::IgnoreCase) || !IsDigits(Total) ? -1 : FCString::Atoi64(*Total);
	if (!IsDigits(StartText))
	{
		return false;
	}
	OutStart = FCString::Atoi64(*StartText);
	return true;
}

FString FVelumoDownloadManager::PartFilePath(const FGuid& Id) const
{
	return FPaths::Combine(DownloadDirectory, FVelumoDownloadItem::IdText(Id) + PartExtension);
}

FString FVelumoDownloadManager::RecordFilePath(const FGuid& Id) const
{
	return FPaths::Combine(DownloadDirectory, FVelumoDownloadItem::IdText(Id) + RecordExtension);
}

FString FVelumoDownloadManager::LockFilePath(const FGuid& Id) const
{
	return FPaths::Combine(DownloadDirectory, FVelumoDownloadItem::IdText(Id) + LockExtension);
}

FString FVelumoDownloadManager::FinishedFilePath(const FVelumoDownloadItem& Item) const
{
	return FPaths::Combine(DownloadDirectory,
		FVelumoDownloadItem::IdText(Item.Id) + TEXT("-") + FVelumoDownloadItem::SanitizeFileName(Item.Filename));
}

bool FVelumoDownloadManager::Tick(float)
{
	// A progress handler may release the manager's last owner; it goes when this tick is over.
	const TSharedRef<FVelumoDownloadManager> KeepAlive = AsShared();
	const double Now = FPlatformTime::Seconds();
	for (TPair<FGuid, FVelumoInFlight>& Entry : InFlight)
	{
		FVelumoInFlight& Slot = Entry.Value;
		if (Slot.StopAt > 0.0 && Slot.StopAt <= Now && !Slot.bStopped && Slot.Request.IsValid())
		{
			// Never completes inside the call, so the walk goes on over an unchanged map.
			Slot.bStopped = true;
			Slot.Request->CancelRequest();
		}
		CheckRangeSpeed(Entry.Key, Slot, Now);
	}
	struct FNoted
	{
		FGuid Id;
		int64 Received;
		int64 Size;
	};
	TArray<FNoted> Noted;
	for (const TPair<FGuid, FVelumoInFlight>& Entry : InFlight)
	{
		const FVelumoDownloadItem* Item = ItemsById.Find(Entry.Key);
		if (Entry.Value.Archive.IsValid() && Item != nullptr)
		{
			Noted.Add({ Entry.Key, Entry.Value.ChunkStart + Entry.Value.Archive->GetBytesWritten(), Item->Size });
		}
	}
	// Raised after the walk: handlers may pause or cancel.
	for (const FNoted& Note : Noted)
	{
		OnProgress.Broadcast(Note.Id, Note.Received, Note.Size);
	}
	if (ActionsWaiting.Num() > 0)
	{
		ActAfterWaits(Now);
	}
	if (RetryAt.Num() > 0)
	{
		Pump();
	}
	return true;
}

void FVelumoDownloadManager::CheckRangeSpeed(const FGuid& Id, FVelumoInFlight& Slot, double Now) const
{
	if (!Slot.Request.IsValid() || !Slot.Archive.IsValid() || Slot.StopAt > 0.0 || Slot.bTooSlow
		|| Now - Slot.WindowStart < SlowRangeWindowSeconds)
	{
		return;
	}
	const double Elapsed = Now - Slot.WindowStart;
	const int64 Received = Slot.Archive->GetBytesReceived();
	if (static_cast<double>(Received - Slot.WindowBytes) >= static_cast<double>(MinRangeBytesPerSecond) * Elapsed)
	{
		Slot.WindowStart = Now;
		Slot.WindowBytes = Received;
		return;
	}
	UE_LOG(LogVelumo, Display, TEXT("Download %s: the range from byte %lld got %lld bytes in %.0f s; retried as a failed transfer"),
		*FVelumoDownloadItem::IdText(Id), Slot.ChunkStart, Received - Slot.WindowBytes, Elapsed);
	// Never completes inside the call: the completion finds bTooSlow and the item still in its slot.
	Slot.bTooSlow = true;
	Slot.Request->CancelRequest();
}

bool FVelumoDownloadManager::LockIdleItem(const FVelumoDownloadItem& Item, TSharedPtr<FVelumoDownloadLock>& OutLock) const
{
	if (InFlight.Contains(Item.Id))
	{
		return true;
	}
	const FString LockPath = LockFilePath(Item.Id);
	OutLock = TSharedPtr<FVelumoDownloadLock>(FVelumoDownloadLock::TryAcquire(LockPath).Release());
	if (OutLock.IsValid())
	{
		return true;
	}
	if (!FVelumoDownloadLock::IsHeldElsewhere(LockPath))
	{
		// The other editor may have let go between the two looks: take the lock now, or leave the caller a refusal.
		OutLock = TSharedPtr<FVelumoDownloadLock>(FVelumoDownloadLock::TryAcquire(LockPath).Release());
		return true;
	}
	// Its part file and record belong to the other editor until that one lets go.
	LogLeftAlone(Item);
	return false;
}

void FVelumoDownloadManager::LogLeftAlone(const FVelumoDownloadItem& Item)
{
	UE_LOG(LogVelumo, Display, TEXT("Download %s of %s is running in another editor; left alone"),
		*FVelumoDownloadItem::IdText(Item.Id), *Item.Slug);
}

bool FVelumoDownloadManager::IsCurrentAccount(const FVelumoDownloadItem& Item) const
{
	return Item.AccountId.Equals(AccountId, ESearchCase::IgnoreCase) || !Item.DeviceId.IsEmpty();
}

int32 FVelumoDownloadManager::SlotCount() const
{
	return bMember ? 2 : 1;
}

void FVelumoDownloadManager::Pump()
{
	if (bPumping)
	{
		bPumpAgain = true;
		return;
	}
	bPumping = true;
	bPumpAgain = true;
	while (bPumpAgain)
	{
		bPumpAgain = false;
		const double Now = FPlatformTime::Seconds();
		const TArray<FGuid> OrderNow = Order;
		for (const FGuid& Id : OrderNow)
		{
			if (InFlight.Num() >= SlotCount())
			{
				break;
			}
			const FVelumoDownloadItem* Item = ItemsById.Find(Id);
			if (Item == nullptr || !IsCurrentAccount(*Item) || Item->State != EVelumoDownloadState::Queued || InFlight.Contains(Id))
			{
				continue;
			}
			const double* StartAfter = RetryAt.Find(Id);
			if (StartAfter != nullptr && *StartAfter > Now)
			{
				continue;
			}
			StartItem(Id);
		}
	}
	bPumping = false;
}

void FVelumoDownloadManager::StartItem(const FGuid& Id)
{
	FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
	TUniquePtr<FVelumoDownloadLock> Lock = FVelumoDownloadLock::TryAcquire(LockFilePath(Id));
	if (!Lock.IsValid() && !FVelumoDownloadLock::IsHeldElsewhere(LockFilePath(Id)))
	{
		// No other editor holds it: the download folder cannot be written.
		FailItem(Id, TEXT("write_failed"));
		return;
	}
	if (!Lock.IsValid())
	{
		// Another editor holds the lock: for a moment, while its start-up or its user's action reads the record under
		// it, or for as long as it transfers the download. Its record is that editor's, so nothing is saved here; the
		// item stays queued and tries again, and finds the record as the other editor left it.
		WaitForLock(Id);
		return;
	}
	WaitingForLock.Remove(Id);
	// Under the lock the record is this editor's to read: another editor may have finished the download.
	if (!ReloadRecord(Id))
	{
		Lock.Reset();
		IFileManager::Get().Delete(*LockFilePath(Id), false, true, true);
		return;
	}
	Item.State = EVelumoDownloadState::Downloading;
	Item.Error.Empty();
	RetryAt.Remove(Id);
	SaveItem(Item);
	FVelumoInFlight& Entry = InFlight.Add(Id);
	Entry.Attempt = ++LastAttempt;
	Entry.Lock = MakeShareable(Lock.Release());
	const uint32 Attempt = Entry.Attempt;

	if (CachedTickets.Contains(Id))
	{
		// A ticket kept from earlier in this run needs no second look, but the disk may have filled since.
		if (!HasEnoughSpace(Item))
		{
			FailItem(Id, TEXT("disk_space"));
			return;
		}
		RequestChunk(Id);
		return;
	}
	if (!TicketProvider)
	{
		FailItem(Id, TEXT("not_logged_in"));
		return;
	}
	TWeakPtr<FVelumoDownloadManager> WeakThis = AsShared();
	TicketProvider(Item.Slug, Item.DeviceId).Next([WeakThis, Id, Attempt](const FVelumoTicketResult& Result)
	{
		if (TSharedPtr<FVelumoDownloadManager> This = WeakThis.Pin())
		{
			This->Preflight(Id, Attempt, Result);
		}
	});
}

void FVelumoDownloadManager::Preflight(const FGuid& Id, uint32 Attempt, const FVelumoTicketResult& Result)
{
	FVelumoDownloadItem* Item = ItemsById.Find(Id);
	const FVelumoInFlight* Entry = InFlight.Find(Id);
	// Only the attempt that asked may use the answer: a pause and resume in between started a new one.
	if (Item == nullptr || Item->State != EVelumoDownloadState::Downloading || Entry == nullptr
		|| Entry->Request.IsValid() || Entry->Attempt != Attempt)
	{
		return;
	}
	if (!Result.bOk)
	{
		FailItem(Id, Result.Error);
		return;
	}
	const FVelumoInstallTicket& Ticket = Result.Ticket;
	if (!FVelumoHttp::IsAllowedUrl(Ticket.Url))
	{
		FailItem(Id, TEXT("insecure_url"));
		return;
	}
	if (Item->Size > 0 && Ticket.Size != Item->Size)
	{
		// The file changed on the server: the bytes on disk belong to another version.
		StartOverFromFirstByte(*Item);
		ReconcileReceived(*Item);
		if (HasRestartedTooOften(Id))
		{
			FailItem(Id, TEXT("server"));
			return;
		}
	}
	Item->Size = Ticket.Size;
	Item->Title = Ticket.Title;
	Item->Version = Ticket.Version;
	Item->Filename = Ticket.Filename;
	Item->Sha256 = Ticket.Sha256;
	Item->Tier = Ticket.Tier;
	// Kept only once it passed every check: a resume reuses a cached ticket without checking again.
	if (!HasEnoughSpace(*Item))
	{
		FailItem(Id, TEXT("disk_space"));
		return;
	}
	CachedTickets.Add(Id, Ticket);
	SaveItem(*Item);
	RequestChunk(Id);
}

bool FVelumoDownloadManager::HasEnoughSpace(const FVelumoDownloadItem& Item) const
{
	int64 FreeBytes = 0;
	if (!FreeSpaceQuery || !FreeSpaceQuery(DownloadDirectory, FreeBytes))
	{
		return true;
	}
	// The archive, its extraction and a copy being installed can all be on this volume at once. A size whose
	// triple overflows 64 bits fits on no disk.
	return Item.Size <= MAX_int64 / 3 && FreeBytes >= 3 * Item.Size - Item.Received;
}

void FVelumoDownloadManager::RequestChunk(const FGuid& Id)
{
	FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
	const FVelumoInstallTicket* Ticket = CachedTickets.Find(Id);
	FVelumoInFlight* Entry = InFlight.Find(Id);
	if (Ticket == nullptr || Entry == nullptr)
	{
		FailItem(Id, TEXT("ticket_rejected"));
		return;
	}
	ReconcileReceived(Item);
	TrackDigest(Id, Item.Received, 0, Item.Received);
	if (Item.Size >= 1 && Item.Received >= Item.Size)
	{
		// Every byte is on disk already (a resumed download that had finished its transfer): no range is left.
		SaveItem(Item);
		VerifyDownload(Id);
		return;
	}

	if (IsLink(PartFilePath(Id)))
	{
		// Its writes would land wherever the link points.
		FailWrite(Id);
		return;
	}
	// Readers stay allowed: the range hasher reads what earlier ranges wrote while this one arrives, and Windows
	// refuses a reader of a file whose writer does not share reading.
	TUniquePtr<IFileHandle> Handle(FPlatformFileManager::Get().GetPlatformFile().OpenWrite(*PartFilePath(Id), true, true));
	// A part file that could not be cut back to Received would take the next range at the wrong offset.
	if (!Handle.IsValid() || Handle->Size() != Item.Received)
	{
		FailWrite(Id);
		return;
	}
	// A range answer carries at most the rest of the file: nothing past it is written. A whole-file answer is the
	// longest a server may rightly send, so a body is read to its end up to that length (or an error page's) and
	// judged by its status; a longer one is stopped before it costs more. A short answer stays in memory until it
	// is taken, so an error page never reaches the part file.
	const TSharedRef<FVelumoPartFileArchive, ESPMode::ThreadSafe> Archive = MakeShared<FVelumoPartFileArchive, ESPMode::ThreadSafe>(
		MoveTemp(Handle), Item.Size - Item.Received, FMath::Max(Item.Size, HeldAnswerBytes), HeldAnswerBytes);

	const TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
	Request->SetVerb(TEXT("GET"));
	Request->SetURL(Ticket->Url);
	Request->SetHeader(TEXT("Range"), RangeHeader(Item.Received, Item.Size, Ticket->Tier));
	if (Item.Received > 0 && !Item.ETag.IsEmpty() && !IsWeakETag(Item.ETag) && !IgnoresTags(Id))
	{
		// If the archive changed since the part file was begun, If-Range makes the server send it whole instead of
		// the range, so two versions never get spliced together.
		Request->SetHeader(TEXT("If-Range"), Item.ETag);
	}
	Request->SetResponseBodyReceiveStream(Archive);
	TWeakPtr<FVelumoDownloadManager> WeakThis = AsShared();
	Request->OnProcessRequestComplete().BindLambda(
		[WeakThis, Id](FHttpRequestPtr Completed, FHttpResponsePtr Response, bool)
		{
			if (TSharedPtr<FVelumoDownloadManager> This = WeakThis.Pin())
			{
				This->HandleResponse(Id, Completed, Response);
			}
		});
	Entry->Request = Request;
	Entry->Archive = Archive;
	Entry->ChunkStart = Item.Received;
	// The first window also covers the connection and the wait for the answer's head.
	Entry->WindowStart = FPlatformTime::Seconds();
	Entry->WindowBytes = 0;
	Entry->bTooSlow = false;
	Request->ProcessRequest();
}

void FVelumoDownloadManager::HandleResponse(const FGuid& Id, FHttpRequestPtr Request, FHttpResponsePtr Response)
{
	FVelumoDownloadItem* Item = ItemsById.Find(Id);
	const FVelumoInFlight* Found = InFlight.Find(Id);
	if (Item == nullptr || Found == nullptr || !Found->Request.IsValid() || Found->Request != Request)
	{
		return;
	}
	FVelumoInFlight Entry = *Found;
	InFlight.Remove(Id);

	// A range cut off for its speed failed like a lost connection, whatever part of an answer came with it.
	const int32 Status = Response.IsValid() && !Entry.bTooSlow ? Response->GetResponseCode() : 0;
	EAnswer Answer = Entry.bTooSlow ? EAnswer::Refused : JudgeAnswer(*Item, Entry, Response, Status);
	// Only a taken answer's held bytes are written; the rest of any other answer never reaches the part file.
	const bool bKept = Answer != EAnswer::Taken || Entry.Archive->Keep();
	// The disk refused a write or the final flush.
	const bool bWriteFailed = !Entry.Archive->Close() || !bKept;
	const int64 Written = Entry.Archive->GetBytesWritten();
	if (bWriteFailed && Answer == EAnswer::Taken)
	{
		// The bytes on disk may not be what arrived.
		Answer = EAnswer::Refused;
	}
	if (Entry.Archive->IsCutOff())
	{
		CachedTickets.Remove(Id);
	}

	if (Answer == EAnswer::Taken)
	{
		Item->Received = Entry.ChunkStart + Written;
		const FString ETag = Response->GetHeader(TEXT("ETag"));
		if (!ETag.IsEmpty())
		{
			Item->ETag = ETag;
		}
		// Only a range that began after byte 0 shows progress that a restart from the first byte would not repeat.
		if (Written > 0 && Entry.ChunkStart > 0)
		{
			NetworkRetries.Remove(Id);
			TicketRetries.Remove(Id);
		}
	}
	else if (Answer == EAnswer::OtherFile)
	{
		StartOverFromFirstByte(*Item);
	}
	else
	{
		Item->Received = Entry.ChunkStart;
	}

	if (Item->State == EVelumoDownloadState::Cancelled)
	{
		DeleteItemFiles(*Item, MoveTemp(Entry.Lock));
		Pump();
		return;
	}
	ReconcileReceived(*Item);
	SaveItem(*Item);
	TrackDigest(Id, Entry.ChunkStart, Answer == EAnswer::Taken ? Written : 0, Item->Received);
	if (Item->State == EVelumoDownloadState::Paused)
	{
		Entry.Lock.Reset();
		OnProgress.Broadcast(Id, Item->Received, Item->Size);
		Pump();
		return;
	}
	if (Entry.bStopped)
	{
		// Resumed while the request that its pause cancelled was completing: no failure, it simply starts again.
		Entry.Lock.Reset();
		Pump();
		return;
	}
	if (bWriteFailed)
	{
		// A disk that refused bytes refuses them again: this is no network failure, and it is not retried. The slot
		// keeps the lock until the failure is saved.
		HoldSlot(Id, Entry);
		FailWrite(Id);
		return;
	}
	SettleAnswer(Id, Entry, Status, Answer == EAnswer::Taken && Written > 0, Answer == EAnswer::OtherFile);
}

FVelumoDownloadManager::EAnswer FVelumoDownloadManager::JudgeAnswer(const FVelumoDownloadItem& Item, const FVelumoInFlight& Entry,
	const FHttpResponsePtr& Response, int32 Status) const
{
	if (!Response.IsValid())
	{
		// Ended without an answer: connection lost, cancelled, a write refused, or a body longer than the whole file
		// cut off before its status could be judged. That body may be an error page as well as a larger file, so the
		// bytes on disk stay; the next attempt's ticket tells whether the file changed.
		return EAnswer::Refused;
	}
	// The status decides first: an error answer's body, however long, says nothing about the file.
	if (Status == 200)
	{
		// The whole file: what the first range may get. To a later range, the server's file changed or the server
		// ignores ranges; either way its bytes do not continue the part file. Nor does a body longer than the file.
		return Entry.ChunkStart == 0 && !Entry.Archive->IsOverLimit() ? EAnswer::Taken : EAnswer::OtherFile;
	}
	int64 RangeStart = -1;
	int64 RangeTotal = -1;
	if (Status != 206 || !ParseContentRange(Response->GetHeader(TEXT("Content-Range")), RangeStart, RangeTotal)
		|| RangeStart != Entry.ChunkStart)
	{
		return EAnswer::Refused;
	}
	// A range of this offset that runs past the end of the file is of a longer one.
	const bool bOtherSize = (RangeTotal >= 0 && RangeTotal != Item.Size) || Entry.Archive->IsOverLimit();
	return bOtherSize || HasTagChanged(Item, Entry.ChunkStart, Response->GetHeader(TEXT("ETag"))) ? EAnswer::OtherFile : EAnswer::Taken;
}

bool FVelumoDownloadManager::HasTagChanged(const FVelumoDownloadItem& Item, int64 ChunkStart, const FString& AnswerTag) const
{
	if (ChunkStart == 0 || Item.ETag.IsEmpty() || AnswerTag.IsEmpty() || IgnoresTags(Item.Id))
	{
		return false;
	}
	// A weak tag cannot ask for a range, and a server may ignore If-Range: a range under another tag, weak or
	// strong, would splice two versions of the file.
	return !OpaqueTag(Item.ETag).Equals(OpaqueTag(AnswerTag), ESearchCase::CaseSensitive);
}

bool FVelumoDownloadManager::IgnoresTags(const FGuid& Id) const
{
	const FVelumoRestarts* Restart = Restarts.Find(Id);
	return Restart != nullptr && Restart->bIgnoreTags;
}

void FVelumoDownloadManager::StartOverFromFirstByte(FVelumoDownloadItem& Item)
{
	FVelumoRestarts& Restart = Restarts.FindOrAdd(Item.Id);
	++Restart.Count;
	// Servers whose nodes tag the same file differently refuse every later range under If-Range. The expected
	// SHA-256 checks the whole file at the end, so where there is one, it alone decides from here on.
	Restart.bIgnoreTags = Restart.bIgnoreTags || !Item.Sha256.IsEmpty();
	Item.Received = 0;
	Item.ETag.Empty();
}

bool FVelumoDownloadManager::HasRestartedTooOften(const FGuid& Id) const
{
	const FVelumoRestarts* Restart = Restarts.Find(Id);
	return Restart != nullptr && Restart->Count > MaxRestarts;
}

void FVelumoDownloadManager::SettleAnswer(const FGuid& Id, FVelumoInFlight& Previous, int32 Status, bool bAddedBytes, bool bStartedOver)
{
	FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
	// The slot keeps the lock until the item's next state is saved; where the pass ends, that state's save lets go.
	const uint32 Attempt = Previous.Attempt;
	HoldSlot(Id, Previous);
	if (bStartedOver && HasRestartedTooOften(Id))
	{
		// A server whose file changes under every attempt would have it downloaded from the start forever.
		FailItem(Id, TEXT("server"));
		return;
	}
	if (IsTicketRefusal(Status))
	{
		CachedTickets.Remove(Id);
		int32& Renewals = TicketRetries.FindOrAdd(Id);
		if (Renewals++ < MaxTicketRenewals)
		{
			Requeue(Id, 0.0);
			return;
		}
		FailItem(Id, TEXT("ticket_rejected"));
		return;
	}
	if (Status == 416 && Item.Size >= 1 && Item.Received >= Item.Size)
	{
		VerifyDownload(Id);
		return;
	}
	// An answer that adds no byte would be asked again at once, forever: it fails like a broken transfer.
	if (!bAddedBytes)
	{
		RetryAfterFailure(Id);
		return;
	}
	// The item keeps its slot and lock while the handlers run: one that enqueues or resumes cannot start a transfer
	// beyond the slots, and one that pauses or cancels finds the item as its own, not as another editor's.
	OnProgress.Broadcast(Id, Item.Received, Item.Size);
	const FVelumoDownloadItem* Now = ItemsById.Find(Id);
	const FVelumoInFlight* Slot = InFlight.Find(Id);
	if (Now == nullptr || Now->State != EVelumoDownloadState::Downloading || Slot == nullptr || Slot->Attempt != Attempt
		|| Slot->Request.IsValid())
	{
		// A handler paused or cancelled it (dropping the slot), or paused and resumed it into an attempt of its own.
		if (Slot != nullptr && Slot->Attempt == Attempt && !Slot->Request.IsValid())
		{
			InFlight.Remove(Id);
		}
		Pump();
		return;
	}
	if (Now->Size >= 1 && Now->Received >= Now->Size)
	{
		VerifyDownload(Id);
		return;
	}
	RequestChunk(Id);
}

void FVelumoDownloadManager::RetryAfterFailure(const FGuid& Id)
{
	int32& Failures = NetworkRetries.FindOrAdd(Id);
	const int32 Previous = Failures++;
	if (Previous < MaxNetworkRetries)
	{
		Requeue(Id, FirstRetryDelay * static_cast<double>(1 << Previous));
		return;
	}
	FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
	Item.State = EVelumoDownloadState::Paused;
	Item.Error = TEXT("network");
	SaveItem(Item);
	InFlight.Remove(Id);
	OnProgress.Broadcast(Id, Item.Received, Item.Size);
	Pump();
}

void FVelumoDownloadManager::Requeue(const FGuid& Id, double DelaySeconds)
{
	FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
	Item.State = EVelumoDownloadState::Queued;
	SaveItem(Item);
	InFlight.Remove(Id);
	if (DelaySeconds > 0.0)
	{
		RetryAt.Add(Id, FPlatformTime::Seconds() + DelaySeconds);
	}
	Pump();
}

void FVelumoDownloadManager::HoldSlot(const FGuid& Id, FVelumoInFlight& Previous)
{
	FVelumoInFlight& Entry = InFlight.Add(Id);
	Entry.Attempt = Previous.Attempt;
	Entry.Lock = MoveTemp(Previous.Lock);
}

void FVelumoDownloadManager::VerifyDownload(const FGuid& Id)
{
	FVelumoInFlight* Entry = InFlight.Find(Id);
	const FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
	if (Entry == nullptr)
	{
		return;
	}
	Entry->Request.Reset();
	Entry->Archive.Reset();
	const uint32 Attempt = Entry->Attempt;
	const FString Path = PartFilePath(Id);
	const bool bHashed = !Item.Sha256.IsEmpty();
	TSharedPtr<FVelumoRangeHasher, ESPMode::ThreadSafe> Hasher;
	Hashers.RemoveAndCopyValue(Id, Hasher);
	TWeakPtr<FVelumoDownloadManager> WeakThis = AsShared();
	const auto Report = [WeakThis, Id, Attempt](const FString& Hash)
	{
		AsyncTask(ENamedThreads::GameThread, [WeakThis, Id, Attempt, Hash]()
		{
			if (TSharedPtr<FVelumoDownloadManager> This = WeakThis.Pin())
			{
				This->OnVerified(Id, Attempt, Hash);
			}
		});
	};
	const TSharedRef<FVelumoPartFileHold, ESPMode::ThreadSafe> Hold = HoldPartFile(Id);
	const auto HashWholeFile = [Report, Path, bHashed, Hold]()
	{
		Async(EAsyncExecution::ThreadPool, [Report, Path, bHashed, Hold]()
		{
			Report(bHashed ? FVelumoCrypto::Sha256FileHex(Path) : FString());
		});
	};
	if (!bHashed || !Hasher.IsValid() || Hasher->GetAddedEnd() != Item.Size)
	{
		HashWholeFile();
		return;
	}
	// The ranges of this run were hashed while later ones arrived; only a digest that failed reads the file again.
	Hasher->Finish(Item.Size).Next([Report, HashWholeFile](const FString& Hash)
	{
		if (Hash.IsEmpty())
		{
			HashWholeFile();
			return;
		}
		Report(Hash);
	});
}

void FVelumoDownloadManager::TrackDigest(const FGuid& Id, int64 ChunkStart, int64 Written, int64 Received)
{
	// Without an expected digest nothing waits for the hash: a reader still at work would only keep the finished
	// file from being moved into place.
	const FVelumoDownloadItem* Item = ItemsById.Find(Id);
	if (Item == nullptr || Item->Sha256.IsEmpty())
	{
		Hashers.Remove(Id);
		return;
	}
	TSharedPtr<FVelumoRangeHasher, ESPMode::ThreadSafe> Hasher = Hashers.FindRef(Id);
	if (Written > 0 && ChunkStart == 0 && (!Hasher.IsValid() || Hasher->GetAddedEnd() != 0))
	{
		Hasher = MakeShared<FVelumoRangeHasher, ESPMode::ThreadSafe>(PartFilePath(Id), HoldPartFile(Id));
		Hashers.Add(Id, Hasher);
	}
	if (Hasher.IsValid() && Written > 0 && Hasher->GetAddedEnd() == ChunkStart)
	{
		Hasher->AddRange(ChunkStart, Written);
	}
	// Bytes cut off or never seen in this run: the digest no longer describes the part file.
	if (Hasher.IsValid() && Hasher->GetAddedEnd() != Received)
	{
		Hashers.Remove(Id);
	}
}

void FVelumoDownloadManager::OnVerified(const FGuid& Id, uint32 Attempt, const FString& Hash)
{
	const FVelumoInFlight* Entry = InFlight.Find(Id);
	// A pause during hashing dropped the slot; a resume since then runs an attempt of its own.
	if (Entry == nullptr || Entry->Attempt != Attempt || Entry->Request.IsValid())
	{
		// A cancel during hashing could not delete a part file that the hash still had open.
		const FVelumoDownloadItem* Cancelled = ItemsById.Find(Id);
		if (Entry == nullptr && Cancelled != nullptr && Cancelled->State == EVelumoDownloadState::Cancelled)
		{
			DeleteItemFiles(*Cancelled, nullptr);
		}
		return;
	}
	// The slot and its lock stay until the outcome is saved: FinishDownload, Requeue or FailItem let go.
	FVelumoDownloadItem* Item = ItemsById.Find(Id);
	if (Item == nullptr || Item->State != EVelumoDownloadState::Downloading)
	{
		FVelumoInFlight Slot;
		InFlight.RemoveAndCopyValue(Id, Slot);
		if (Item != nullptr && Item->State == EVelumoDownloadState::Cancelled)
		{
			DeleteItemFiles(*Item, MoveTemp(Slot.Lock));
		}
		if (Item != nullptr)
		{
			Pump();
		}
		return;
	}
	const int64 Length = IFileManager::Get().FileSize(*PartFilePath(Id));
	const bool bHashMatches = Item->Sha256.IsEmpty() || (!Hash.IsEmpty() && Hash.Equals(Item->Sha256, ESearchCase::IgnoreCase));
	if (Length == Item->Size && bHashMatches)
	{
		FinishDownload(Id);
		return;
	}
	Item->Received = 0;
	Item->ETag.Empty();
	ReconcileReceived(*Item);
	if (!RestartedOnce.Contains(Id))
	{
		RestartedOnce.Add(Id);
		Requeue(Id, 0.0);
		return;
	}
	IFileManager::Get().Delete(*PartFilePath(Id), false, true, true);
	FailItem(Id, TEXT("corrupt"));
}

void FVelumoDownloadManager::FinishDownload(const FGuid& Id)
{
	FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
	MovesWaiting.Remove(Id);
	if (const TSharedPtr<FVelumoPartFileHold, ESPMode::ThreadSafe> Readers = PartFileHolds.FindRef(Id).Pin())
	{
		// Windows refuses to move a file that is open, and a pool task may still read this one: the hash of a range
		// dropped after a failed write, or the task that just reported. Every reader ends, so the move waits for the
		// last; the slot and its lock stay meanwhile.
		const FVelumoInFlight& Entry = InFlight.FindChecked(Id);
		const uint32 Attempt = Entry.Attempt;
		MovesWaiting.Add(Id, Attempt);
		TWeakPtr<FVelumoDownloadManager> WeakThis = AsShared();
		Readers->WhenReleased([WeakThis, Id, Attempt]()
		{
			AsyncTask(ENamedThreads::GameThread, [WeakThis, Id, Attempt]()
			{
				if (TSharedPtr<FVelumoDownloadManager> This = WeakThis.Pin())
				{
					This->OnReadersGone(Id, Attempt);
				}
			});
		});
		return;
	}
	const FString FinishedPath = FinishedFilePath(Item);
	if (!IFileManager::Get().Move(*FinishedPath, *PartFilePath(Id), true, true))
	{
		FailWrite(Id);
		return;
	}
	Item.File = FinishedPath;
	Item.State = EVelumoDownloadState::Completed;
	if (!SaveItem(Item))
	{
		// Done only once the record says so: another editor, or the next start, would otherwise find a record that says
		// downloading beside no part file, and download it all again. The bytes become the part file again, so that a
		// Continue once the record can be written verifies them and finishes without downloading anything.
		UE_LOG(LogVelumo, Warning, TEXT("Download %s of %s: the completed record could not be saved"), *FVelumoDownloadItem::IdText(Id), *Item.Slug);
		Item.File.Empty();
		IFileManager::Get().Move(*PartFilePath(Id), *FinishedPath, true, true);
		FailItem(Id, TEXT("write_failed"));
		return;
	}
	CachedTickets.Remove(Id);
	// Only now does the slot let go of the lock: another editor that takes it finds the completed record and the
	// finished file, never a download to start again.
	InFlight.Remove(Id);
	IFileManager::Get().Delete(*LockFilePath(Id), false, true, true);
	OnCompleted.Broadcast(Id, FinishedPath);
	Pump();
}

void FVelumoDownloadManager::OnReadersGone(const FGuid& Id, uint32 Attempt)
{
	const uint32* Waiting = MovesWaiting.Find(Id);
	if (Waiting == nullptr || *Waiting != Attempt)
	{
		return;
	}
	MovesWaiting.Remove(Id);
	// Paused or cancelled meanwhile, the attempt lost its slot; a resume verifies again.
	const FVelumoInFlight* Entry = InFlight.Find(Id);
	const FVelumoDownloadItem* Item = ItemsById.Find(Id);
	if (Entry == nullptr || Entry->Attempt != Attempt || Entry->Request.IsValid() || Item == nullptr
		|| Item->State != EVelumoDownloadState::Downloading)
	{
		return;
	}
	FinishDownload(Id);
}

void FVelumoDownloadManager::FailWrite(const FGuid& Id)
{
	const FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
	// Short of room by the same measure as the check before the transfer, so that a resume gets the same answer.
	FailItem(Id, HasEnoughSpace(Item) ? TEXT("write_failed") : TEXT("disk_space"));
}

void FVelumoDownloadManager::FailItem(const FGuid& Id, const FString& Code)
{
	Hashers.Remove(Id);
	// The ticket may describe a file the server no longer has: a Continue that kept it would ask for the old size or
	// digest again and fail the same way for ever, so it asks for a new one.
	if (Code == TEXT("server") || Code == TEXT("corrupt"))
	{
		CachedTickets.Remove(Id);
	}
	FString Reported = Code;
	if (FVelumoDownloadItem* Item = ItemsById.Find(Id))
	{
		Item->State = EVelumoDownloadState::Failed;
		Item->Error = Code;
		if (!SaveItem(*Item))
		{
			// A record that still says how it was going would bring the download back as if it had not failed: the
			// item tells that its record cannot be written, where a disk fault does not tell it already.
			UE_LOG(LogVelumo, Warning, TEXT("Download %s of %s failed (%s), and the failed record could not be saved"),
				*FVelumoDownloadItem::IdText(Id), *Item->Slug, *Code);
			if (Code != TEXT("disk_space"))
			{
				Item->Error = TEXT("write_failed");
			}
			Reported = Item->Error;
		}
	}
	InFlight.Remove(Id);
	OnFailed.Broadcast(Id, Reported);
	Pump();
}

bool FVelumoDownloadManager::SaveItem(const FVelumoDownloadItem& Item) const
{
	// Written beside the record and moved over it, so that a crash mid-write never leaves half a record.
	const FString RecordPath = RecordFilePath(Item.Id);
	const FString TempPath = RecordPath + TempSuffix;
	const FString Text = FVelumoJson::Serialize(Item.ToRecord());
	if (!FFileHelper::SaveStringToFile(Text, *TempPath, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM)
		|| !IFileManager::Get().Move(*RecordPath, *TempPath, true, true))
	{
		IFileManager::Get().Delete(*TempPath, false, true, true);
		return false;
	}
	return true;
}

TSharedRef<FVelumoPartFileHold, ESPMode::ThreadSafe> FVelumoDownloadManager::HoldPartFile(const FGuid& Id)
{
	if (TSharedPtr<FVelumoPartFileHold, ESPMode::ThreadSafe> Held = PartFileHolds.FindRef(Id).Pin())
	{
		return Held.ToSharedRef();
	}
	const TSharedRef<FVelumoPartFileHold, ESPMode::ThreadSafe> Hold = MakeShared<FVelumoPartFileHold, ESPMode::ThreadSafe>(PartFilePath(Id));
	PartFileHolds.Add(Id, Hold);
	return Hold;
}

void FVelumoDownloadManager::DeleteItemFiles(const FVelumoDownloadItem& Item, TSharedPtr<FVelumoDownloadLock> Lock)
{
	// A hash that still reads the part file keeps Windows from deleting it: it goes when the last reader lets go.
	TWeakPtr<FVelumoPartFileHold, ESPMode::ThreadSafe> WeakHold;
	PartFileHolds.RemoveAndCopyValue(Item.Id, WeakHold);
	if (const TSharedPtr<FVelumoPartFileHold, ESPMode::ThreadSafe> Hold = WeakHold.Pin())
	{
		Hold->DeleteWhenReleased();
	}
	IFileManager& FileManager = IFileManager::Get();
	FileManager.Delete(*PartFilePath(Item.Id), false, true, true);
	FileManager.Delete(*RecordFilePath(Item.Id), false, true, true);
	if (!Item.File.IsEmpty())
	{
		FileManager.Delete(*Item.File, false, true, true);
	}
	// The lock goes last: an editor that takes it from here on finds nothing of the download to start again.
	Lock.Reset();
	FileManager.Delete(*LockFilePath(Item.Id), false, true, true);
}

void FVelumoDownloadManager::ReconcileReceived(FVelumoDownloadItem& Item) const
{
	const FString Path = PartFilePath(Item.Id);
	const int64 Length = IFileManager::Get().FileSize(*Path);
	// A link holds none of the download's bytes, and cutting it would cut whatever it points at.
	if (Length < 0 || IsLink(Path))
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

bool FVelumoDownloadManager::ReadRecord(const FString& RecordPath, FVelumoDownloadItem& OutItem) const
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

FString FVelumoDownloadManager::TrustedFinishedFile(const FVelumoDownloadItem& Item) const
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

bool FVelumoDownloadManager::AdoptFinishedFile(FVelumoDownloadItem& Item) const
{
	// A crash between moving the verified part file into place and saving the completed record leaves the finished
	// file beside a record that still says the download runs. Where there is still a part file, that is the
	// download's truth.
	const FString PartPath = PartFilePath(Item.Id);
	const FString FinishedPath = FinishedFilePath(Item);
	if (!IsUnfinished(Item) || Item.Size < 1 || IFileManager::Get().FileExists(*PartPath) || IsLink(PartPath) || IsLink(FinishedPath)
		|| IFileManager::Get().FileSize(*FinishedPath) != Item.Size)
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
	if (!SaveItem(Completed))
	{
		return false;
	}
	Item = Completed;
	return true;
}
