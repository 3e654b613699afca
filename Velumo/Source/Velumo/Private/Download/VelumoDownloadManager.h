#pragma once

#include "CoreMinimal.h"
#include "Async/Future.h"
#include "Containers/Ticker.h"
#include "Delegates/Delegate.h"
#include "Download/VelumoDownloadFolder.h"
#include "Download/VelumoDownloadGuard.h"
#include "Download/VelumoDownloadItem.h"
#include "Interfaces/IHttpRequest.h"
#include "Site/VelumoApiClient.h"
#include "Templates/UniquePtr.h"

class FVelumoPartFileArchive;
class FVelumoPartFileHold;
class FVelumoRangeHasher;

DECLARE_MULTICAST_DELEGATE_ThreeParams(FVelumoDownloadProgressEvent, const FGuid& /*Id*/, int64 /*Received*/, int64 /*Size*/);
DECLARE_MULTICAST_DELEGATE_TwoParams(FVelumoDownloadCompletedEvent, const FGuid& /*Id*/, const FString& /*Path*/);
DECLARE_MULTICAST_DELEGATE_TwoParams(FVelumoDownloadFailedEvent, const FGuid& /*Id*/, const FString& /*Code*/);

/** An item that holds a transfer slot. */
struct FVelumoInFlight
{
	/** The running range request; null while the slot waits for a ticket or a verification. */
	FHttpRequestPtr Request;
	/** Receives that request's body; null likewise. */
	TSharedPtr<FVelumoPartFileArchive, ESPMode::ThreadSafe> Archive;
	/** Byte offset at which the running request's range starts. */
	int64 ChunkStart = 0;
	/** The attempt this slot belongs to; a late ticket or hash counts only for the attempt that asked for it. */
	uint32 Attempt = 0;
	/** Keeps other editors off this download's files while this slot transfers it; every change to them goes through it. */
	FVelumoDownloadGuardPtr Guard;
	/**
	 * When a pause cancels the running request, in platform seconds; 0 without a pause. The cancel waits a tick so
	 * that an answer whose bytes have all arrived completes and is kept.
	 */
	double StopAt = 0.0;
	/** The pause has cancelled the request; its completion is on its way. */
	bool bStopped = false;
	/** Where the running range's speed is measured from: platform seconds, and the body bytes received by then. */
	double WindowStart = 0.0;
	int64 WindowBytes = 0;
	/** The range moved too slowly and was cancelled: its completion is a failed transfer. */
	bool bTooSlow = false;
};

/** What the server's changing file cost an item in this run. */
struct FVelumoRestarts
{
	/** Starts from the first byte after the server's file proved to be another than the part file's; no success clears it. */
	int32 Count = 0;
	/** The server's tags proved unreliable: the expected SHA-256 alone guards the file. */
	bool bIgnoreTags = false;
};

/** A Cancel or Remove that found another editor holding the download's lock, as the downloads panel tells it. */
struct FVelumoWaitedAction
{
	enum class EStage : uint8
	{
		/** The press waits for the other editor to let go. */
		Waiting,
		/** The other editor finished the download meanwhile: the press was dropped. */
		Dropped,
		/** Carried out once the other editor let go. */
		Done,
	};
	bool bRemove = false;
	EStage Stage = EStage::Waiting;
};

/**
 * Owns every download: the items and their records in the download folder, the queue, the transfer slots (one,
 * two for a member), the tickets granted in this run, the retry bookkeeping and a 0.25 s ticker. Transfers go
 * in byte ranges into a part file per item, are verified on the thread pool and moved into place. Always owned
 * through a shared pointer; game thread only, except the part-file archives that the HTTP thread writes. Its work
 * reads three things, one source file each: the queue (user actions, slots, the pump), the transfer (ranges, answers,
 * verification) and the folder (records, restore, the sweep, adoption), whose changes all go through a download's
 * FVelumoDownloadGuard.
 */
class FVelumoDownloadManager : public TSharedFromThis<FVelumoDownloadManager>
{
public:
	using FTicketProvider = TFunction<TFuture<FVelumoTicketResult>(const FString& /*Slug*/, const FString& /*DeviceId*/)>;
	/** Free bytes of the volume that holds a folder; false when they cannot be had. */
	using FFreeSpaceQuery = TFunction<bool(const FString& /*Folder*/, int64& /*OutFreeBytes*/)>;

	static constexpr int64 FreeChunkSize = 8 * 1024 * 1024;
	static constexpr int64 PremiumChunkSize = 64 * 1024 * 1024;
	static constexpr int32 MaxTicketRenewals = 3;
	static constexpr int32 MaxNetworkRetries = 3;
	/** Starts from the first byte that a changing server file may force; one more fails the item with "server". */
	static constexpr int32 MaxRestarts = 2;
	static constexpr double FirstRetryDelaySeconds = 2.0;
	/**
	 * A running range that receives fewer than this many bytes a second, on average over a window of
	 * SlowRangeWindowSeconds, counts as a failed transfer: a trickling or silent server would hold the slot for ever.
	 */
	static constexpr int64 DefaultMinRangeBytesPerSecond = 1024;
	static constexpr double DefaultSlowRangeWindowSeconds = 60.0;
	/** An answer up to this long (an error page) stays in memory until it is judged, and reaches the part file only when taken. */
	static constexpr int64 HeldAnswerBytes = 64 * 1024;
	/** How often an item whose lock another editor holds tries to take it again. */
	static constexpr double LockRetrySeconds = 1.0;
	static constexpr float TickSeconds = 0.25f;

	FVelumoDownloadManager(const FString& InDownloadDirectory, FTicketProvider InTicketProvider);
	~FVelumoDownloadManager();

	FVelumoDownloadManager(const FVelumoDownloadManager&) = delete;
	FVelumoDownloadManager& operator=(const FVelumoDownloadManager&) = delete;

	/** Queues a download under the current account and starts it when a slot is free. */
	FGuid Enqueue(const FString& Slug, const FString& DeviceId);

	/** Copies in queue order; a running range counts the bytes already written. */
	TArray<FVelumoDownloadItem> GetItems() const;

	/** Valid until the next call that adds or removes items. */
	const FVelumoDownloadItem* FindItem(const FGuid& Id) const;

	void Pause(const FGuid& Id);
	void Resume(const FGuid& Id);
	/** While another editor holds the download's lock, waits for it and cancels then. */
	void Cancel(const FGuid& Id);
	/** Refused while the item holds a slot or is downloading; while another editor holds its lock, waits for it. */
	void Remove(const FGuid& Id);

	/** The Cancel or Remove of the item that waits, or waited, for another editor's lock; null when there is none. */
	const FVelumoWaitedAction* FindWaitedAction(const FGuid& Id) const;

	/** Reads the folder's records; answers how many paused downloads this account may continue. */
	int32 RestoreUnfinished();

	void SetAccount(const FString& InAccountId, bool bInMember);

	/** Whether a delayed retry is waiting; the ticker pumps only then. */
	bool HasPendingRetries() const;

	/** Whether a verified download waits for the last reader of its part file before it is moved into place. */
	bool IsMoveWaitingForReaders(const FGuid& Id) const;

	static int64 ChunkSizeForTier(const FString& Tier);

	/** The Range header of the next request: from Received, at most one range size, never past Size. */
	static FString RangeHeader(int64 Received, int64 Size, const FString& Tier);

	/** The "bytes" form of a Content-Range value; Total is -1 for "*". */
	static bool ParseContentRange(const FString& Text, int64& OutStart, int64& OutTotal);

	FString PartFilePath(const FGuid& Id) const;
	FString RecordFilePath(const FGuid& Id) const;
	FString LockFilePath(const FGuid& Id) const;
	FString FinishedFilePath(const FVelumoDownloadItem& Item) const;

	FVelumoDownloadProgressEvent OnProgress;
	FVelumoDownloadCompletedEvent OnCompleted;
	FVelumoDownloadFailedEvent OnFailed;

	/** The system's answer by default; tests set it to play a full disk or a volume that cannot be asked. */
	FFreeSpaceQuery FreeSpaceQuery;
	/** The wait before the first retry after a network failure, doubled for each further one; tests shorten it. */
	double FirstRetryDelay = FirstRetryDelaySeconds;

	/** The slowest a running range may be, measured over each window; tests shorten the window. */
	int64 MinRangeBytesPerSecond = DefaultMinRangeBytesPerSecond;
	double SlowRangeWindowSeconds = DefaultSlowRangeWindowSeconds;

private:
	bool Tick(float DeltaTime);
	/** Cancels a range that moved too slowly over its last window; its completion then fails like a lost connection. */
	void CheckRangeSpeed(const FGuid& Id, FVelumoInFlight& Slot, double Now) const;
	void Pump();
	bool IsCurrentAccount(const FVelumoDownloadItem& Item) const;
	/**
	 * The guard of an item's files for a change to them: the slot's for an item in a slot here, else its lock taken
	 * now, so that no other editor starts the item meanwhile and one that takes the lock after finds the change made.
	 * While another editor holds the lock the item is left to that editor, and OutGuard stays null.
	 */
	EVelumoLockTake TakeItemLock(const FVelumoDownloadItem& Item, FVelumoDownloadGuardPtr& OutGuard) const;
	/**
	 * Reads the record of an item this editor does not transfer right now again, since another editor over the same
	 * folder may have finished it: a completed record is taken over as it is, and a restored item whose record is
	 * gone is forgotten. False when the item is to be left alone; true leaves the item as it was.
	 */
	bool ReloadRecord(const FGuid& Id, const FVelumoDownloadGuard& Guard);
	/** Takes the part file's state (received, tag, size and digest) from the item's record into the item in memory. */
	void TakeProgress(const FVelumoDownloadItem& OnDisk, FVelumoDownloadItem& Item);
	/** Keeps a queued item whose lock another editor holds waiting, and has it try again after LockRetrySeconds. */
	void WaitForLock(const FGuid& Id);
	/** Has a Cancel or Remove that found the lock held by another editor pressed again after LockRetrySeconds. */
	void WaitToAct(const FGuid& Id, bool bRemove);
	/** Presses again each Cancel or Remove whose wait is over. */
	void ActAfterWaits(double Now);
	/** ReloadRecord for an item whose guard TakeItemLock gave; when the item is to be left alone, lets go of the lock. */
	bool ReloadUnderLock(const FGuid& Id, FVelumoDownloadGuardPtr& Guard);
	/** Tells the panel how a Cancel or Remove ended; nothing when the press never waited. */
	void NoteWaitedAction(const FGuid& Id, bool bRemove, bool bWaited, FVelumoWaitedAction::EStage Stage);
	/** Drops the item and its bookkeeping; its files are left as they are. */
	void Forget(const FGuid& Id);
	/** Drops the item's ticket, hasher and retry bookkeeping; the item, its slot and its files stay. */
	void DropTransferState(const FGuid& Id);
	static void LogLeftAlone(const FVelumoDownloadItem& Item);
	int32 SlotCount() const;
	/** Saves the pause through Guard; null for an item whose lock this editor lacks, which is paused here only. */
	void PauseItem(FVelumoDownloadItem& Item, const FVelumoDownloadGuardPtr& Guard);

	// One pass of an item through its slot.
	void StartItem(const FGuid& Id);
	void Preflight(const FGuid& Id, uint32 Attempt, const FVelumoTicketResult& Result);
	bool HasEnoughSpace(const FVelumoDownloadItem& Item) const;
	void RequestChunk(const FGuid& Id);
	void HandleResponse(const FGuid& Id, FHttpRequestPtr Request, FHttpResponsePtr Response);

	/** What a range answer does to the part file. */
	enum class EAnswer : uint8
	{
		/** Its bytes continue the part file. */
		Taken,
		/** Its bytes are dropped; the range is asked for again. */
		Refused,
		/** The server's file is not the one the part file holds bytes of: it starts again from the first byte. */
		OtherFile,
	};
	EAnswer JudgeAnswer(const FVelumoDownloadItem& Item, const FVelumoInFlight& Entry, const FHttpResponsePtr& Response,
		int32 Status) const;
	bool HasTagChanged(const FVelumoDownloadItem& Item, int64 ChunkStart, const FString& AnswerTag) const;
	bool IgnoresTags(const FGuid& Id) const;
	/** Sets the item back to its first byte and counts the restart; the caller reconciles the part file. */
	void StartOverFromFirstByte(FVelumoDownloadItem& Item);
	bool HasRestartedTooOften(const FGuid& Id) const;
	void SettleAnswer(const FGuid& Id, FVelumoInFlight& Previous, int32 Status, bool bAddedBytes, bool bStartedOver);
	/** A write to the download folder failed: "disk_space" when the disk is short of room, else "write_failed". */
	void FailWrite(const FGuid& Id);
	void RetryAfterFailure(const FGuid& Id);
	void Requeue(const FGuid& Id, double DelaySeconds);
	/** Hashes a range just taken, or forgets the digest when it no longer matches the part file. */
	void TrackDigest(const FGuid& Id, int64 ChunkStart, int64 Written, int64 Received);
	void VerifyDownload(const FGuid& Id);
	void OnVerified(const FGuid& Id, uint32 Attempt, const FString& Hash);
	void FinishDownload(const FGuid& Id);
	/** The readers of a verified part file have let go: the attempt that waited for them moves it into place. */
	void OnReadersGone(const FGuid& Id, uint32 Attempt);
	/** Saves the failure through Guard, or the slot's guard when Guard is null. */
	void FailItem(const FGuid& Id, const FString& Code, const FVelumoDownloadGuard* Guard = nullptr);

	/** Puts a placeholder slot back for the attempt that held Previous, taking over its guard. */
	void HoldSlot(const FGuid& Id, FVelumoInFlight& Previous);

	// Records and files.
	/**
	 * Saves the record of an item in a slot through the slot's guard. False when the record could not be written (the
	 * record on disk is then the one saved before) and for an item in no slot here, whose record is not this editor's.
	 */
	bool SaveItem(const FVelumoDownloadItem& Item) const;
	/** Deletes the part file, the record and the finished file, then lets go of Guard's lock and deletes the lock file. */
	void DeleteItemFiles(const FVelumoDownloadItem& Item, FVelumoDownloadGuardPtr Guard);
	/** What every pool task that reads the item's part file holds. */
	TSharedRef<FVelumoPartFileHold, ESPMode::ThreadSafe> HoldPartFile(const FGuid& Id);
	/**
	 * Puts each whole temporary record over its record, as the newer save a crash cut off, and deletes damaged ones;
	 * only under the download's lock, so never the save another editor is making right now.
	 */
	void RecoverTemporaryRecords();
	/**
	 * Deletes each part file and lock that no record file stands beside, as a cancel or remove cut off by a crash
	 * leaves them; only under the lock, so never a download another editor has in hand.
	 */
	void DeleteOrphans() const;
	/**
	 * A record of the folder as restore takes it: an unfinished one is read again, brought in line with its part file
	 * and saved under its lock. False for a record to skip.
	 */
	bool RestoreRecord(const FString& RecordPath, FVelumoDownloadItem& OutItem) const;
	static bool IsUnfinished(const FVelumoDownloadItem& Item);
	/**
	 * Makes an unfinished item whose verified file was moved into place, but whose completed record was never saved,
	 * completed: its part file is gone and its finished file has the recorded size and SHA-256. False when it is not
	 * such an item, or the completed record could not be saved.
	 */
	bool AdoptFinishedFile(const FVelumoDownloadGuard& Guard, FVelumoDownloadItem& Item) const;

	FString DownloadDirectory;
	/** Where each download's files are; hands out the guards that change them. */
	FVelumoDownloadFolder Folder;
	FTicketProvider TicketProvider;
	FString AccountId;
	bool bMember = false;
	TMap<FGuid, FVelumoDownloadItem> ItemsById;
	TArray<FGuid> Order;
	TMap<FGuid, FVelumoInstallTicket> CachedTickets;
	TMap<FGuid, FVelumoInFlight> InFlight;
	TMap<FGuid, int32> TicketRetries;
	TMap<FGuid, int32> NetworkRetries;
	TSet<FGuid> RestartedOnce;
	TMap<FGuid, FVelumoRestarts> Restarts;
	TMap<FGuid, double> RetryAt;
	/** Digests of the ranges received in this run, kept while they cover the part file from byte 0. */
	TMap<FGuid, TSharedPtr<FVelumoRangeHasher, ESPMode::ThreadSafe>> Hashers;
	TMap<FGuid, TWeakPtr<FVelumoPartFileHold, ESPMode::ThreadSafe>> PartFileHolds;
	/** Verified downloads whose move waits for their part file's readers, with the attempt that waits. */
	TMap<FGuid, uint32> MovesWaiting;
	/** Items read from records, whose record another editor may change or delete. */
	TSet<FGuid> Restored;
	/** Queued items that found their lock held by another editor and wait for it. */
	TSet<FGuid> WaitingForLock;
	/** A Cancel or Remove that waits for another editor to let go of the lock, and when it tries again. */
	struct FActionWaiting
	{
		bool bRemove = false;
		double At = 0.0;
	};
	TMap<FGuid, FActionWaiting> ActionsWaiting;
	/** What the panel says about each Cancel or Remove that had to wait, until the item is forgotten or pressed again. */
	TMap<FGuid, FVelumoWaitedAction> WaitedActions;
	bool bPumping = false;
	bool bPumpAgain = false;
	uint32 LastAttempt = 0;
	FTSTicker::FDelegateHandle TickerHandle;
};
