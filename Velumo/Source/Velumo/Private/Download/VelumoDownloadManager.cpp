#include "Download/VelumoDownloadManager.h"

#include "Download/VelumoPartFileArchive.h"
#include "Download/VelumoPartFileHold.h"
#include "Download/VelumoRangeHasher.h"
#include "VelumoLog.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformMisc.h"
#include "HAL/PlatformTime.h"

namespace
{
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
}

FVelumoDownloadManager::FVelumoDownloadManager(const FString& InDownloadDirectory, FTicketProvider InTicketProvider)
	: FreeSpaceQuery(&SystemFreeSpace)
	, DownloadDirectory(FVelumoDownloadFolder::NormalizedFull(InDownloadDirectory))
	, Folder(DownloadDirectory)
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
			DeleteItemFiles(*Item, MoveTemp(Entry.Value.Guard));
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
	// Even a new download's record is made under its lock: another editor's sweep then never takes the lock of a
	// download whose record is still to come.
	FVelumoDownloadGuardPtr Guard;
	if (Folder.TakeLock(Item.Id, Guard) != EVelumoLockTake::HeldElsewhere)
	{
		Guard->SaveRecord(Item);
	}
	Guard.Reset();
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
	FVelumoDownloadGuardPtr Guard;
	if (TakeItemLock(*Item, Guard) == EVelumoLockTake::HeldElsewhere)
	{
		// It waits here no longer; its record stays that of the editor that transfers it.
		PauseItem(*Item, nullptr);
		return;
	}
	if (ReloadUnderLock(Id, Guard))
	{
		PauseItem(*Item, Guard);
	}
}

void FVelumoDownloadManager::PauseItem(FVelumoDownloadItem& Item, const FVelumoDownloadGuardPtr& Guard)
{
	const FGuid Id = Item.Id;
	Item.State = EVelumoDownloadState::Paused;
	RetryAt.Remove(Id);
	WaitingForLock.Remove(Id);
	if (!Guard.IsValid())
	{
		return;
	}
	Guard->SaveRecord(Item);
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
	WaitedActions.Remove(Id);
	// A continued download starts its counts afresh, whether it goes on now or waits for the lock.
	NetworkRetries.Remove(Id);
	TicketRetries.Remove(Id);
	Restarts.Remove(Id);
	FVelumoDownloadGuardPtr Guard;
	if (TakeItemLock(*Item, Guard) == EVelumoLockTake::HeldElsewhere)
	{
		// Another editor holds the lock, for a moment or for its own transfer. The item waits for it, as a start does,
		// rather than ignoring the press; its record stays that editor's until the lock is taken here.
		Item->State = EVelumoDownloadState::Queued;
		Item->Error.Empty();
		WaitForLock(Id);
		return;
	}
	if (!ReloadUnderLock(Id, Guard))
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
	Guard->SaveRecord(*Item);
	// The start takes the lock anew.
	Guard.Reset();
	Pump();
}

void FVelumoDownloadManager::Cancel(const FGuid& Id)
{
	FVelumoDownloadItem* Item = ItemsById.Find(Id);
	if (Item == nullptr || Item->State == EVelumoDownloadState::Cancelled)
	{
		return;
	}
	FVelumoDownloadGuardPtr Guard;
	if (TakeItemLock(*Item, Guard) == EVelumoLockTake::HeldElsewhere)
	{
		// Another editor holds the lock, for a moment or for its own transfer: the press waits for it.
		WaitToAct(Id, false);
		return;
	}
	const bool bWaited = ActionsWaiting.Remove(Id) > 0;
	if (!ReloadUnderLock(Id, Guard))
	{
		NoteWaitedAction(Id, false, bWaited, FVelumoWaitedAction::EStage::Dropped);
		return;
	}
	Item->State = EVelumoDownloadState::Cancelled;
	DropTransferState(Id);
	NoteWaitedAction(Id, false, bWaited, FVelumoWaitedAction::EStage::Done);
	FVelumoInFlight* Entry = InFlight.Find(Id);
	if (Entry != nullptr && Entry->Request.IsValid())
	{
		// The part file is still open for the request; the record goes now, so that an editor closed before the
		// completion does not bring the download back.
		Guard->DeleteRecord();
		Entry->Request->CancelRequest();
		return;
	}
	InFlight.Remove(Id);
	DeleteItemFiles(*Item, MoveTemp(Guard));
	Pump();
}

void FVelumoDownloadManager::Remove(const FGuid& Id)
{
	const FVelumoDownloadItem* Item = ItemsById.Find(Id);
	if (Item == nullptr || InFlight.Contains(Id) || Item->State == EVelumoDownloadState::Downloading)
	{
		return;
	}
	FVelumoDownloadGuardPtr Guard;
	if (TakeItemLock(*Item, Guard) == EVelumoLockTake::HeldElsewhere)
	{
		WaitToAct(Id, true);
		return;
	}
	const bool bWaited = ActionsWaiting.Remove(Id) > 0;
	// A download that another editor completed meanwhile is now shown completed here; its files stay.
	if (!ReloadUnderLock(Id, Guard))
	{
		NoteWaitedAction(Id, true, bWaited, FVelumoWaitedAction::EStage::Dropped);
		return;
	}
	// The hasher goes first: once it lets go of the part file, nothing holds the deletion up.
	Hashers.Remove(Id);
	DeleteItemFiles(*Item, MoveTemp(Guard));
	Forget(Id);
}

void FVelumoDownloadManager::Forget(const FGuid& Id)
{
	ItemsById.Remove(Id);
	Order.Remove(Id);
	DropTransferState(Id);
	Restored.Remove(Id);
	ActionsWaiting.Remove(Id);
	WaitedActions.Remove(Id);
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
	FVelumoWaitedAction& Shown = WaitedActions.FindOrAdd(Id);
	Shown.bRemove = bRemove;
	Shown.Stage = FVelumoWaitedAction::EStage::Waiting;
}

void FVelumoDownloadManager::NoteWaitedAction(const FGuid& Id, bool bRemove, bool bWaited, FVelumoWaitedAction::EStage Stage)
{
	// A press that never waited tells nothing beyond the item's own state; it also ends what an earlier one told.
	if (!bWaited || !ItemsById.Contains(Id))
	{
		WaitedActions.Remove(Id);
		return;
	}
	UE_LOG(LogVelumo, Display, TEXT("%s of download %s %s"), bRemove ? TEXT("Remove") : TEXT("Cancel"), *FVelumoDownloadItem::IdText(Id),
		Stage == FVelumoWaitedAction::EStage::Done ? TEXT("done once the other editor let go") : TEXT("dropped: another editor finished it"));
	FVelumoWaitedAction& Shown = WaitedActions.FindOrAdd(Id);
	Shown.bRemove = bRemove;
	Shown.Stage = Stage;
}

const FVelumoWaitedAction* FVelumoDownloadManager::FindWaitedAction(const FGuid& Id) const
{
	return WaitedActions.Find(Id);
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
	// applies (the item gone, cancelled, or running here) drops it too, and the row stops telling of it.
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
			WaitedActions.Remove(Action.Key);
		}
	}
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
			const FVelumoInFlight* Entry = InFlight.Find(Id);
			PauseItem(*Item, Entry != nullptr ? Entry->Guard : FVelumoDownloadGuardPtr());
		}
	}
	Pump();
}

FString FVelumoDownloadManager::PartFilePath(const FGuid& Id) const
{
	return Folder.PartFilePath(Id);
}

FString FVelumoDownloadManager::RecordFilePath(const FGuid& Id) const
{
	return Folder.RecordFilePath(Id);
}

FString FVelumoDownloadManager::LockFilePath(const FGuid& Id) const
{
	return Folder.LockFilePath(Id);
}

FString FVelumoDownloadManager::FinishedFilePath(const FVelumoDownloadItem& Item) const
{
	return Folder.FinishedFilePath(Item);
}

EVelumoLockTake FVelumoDownloadManager::TakeItemLock(const FVelumoDownloadItem& Item, FVelumoDownloadGuardPtr& OutGuard) const
{
	if (const FVelumoInFlight* Entry = InFlight.Find(Item.Id))
	{
		OutGuard = Entry->Guard;
		return EVelumoLockTake::Taken;
	}
	const EVelumoLockTake Take = Folder.TakeLock(Item.Id, OutGuard);
	if (Take == EVelumoLockTake::HeldElsewhere)
	{
		// Its part file and record belong to the other editor until that one lets go.
		LogLeftAlone(Item);
	}
	return Take;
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
