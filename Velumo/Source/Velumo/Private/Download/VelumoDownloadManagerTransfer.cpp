#include "Download/VelumoDownloadManager.h"

#include "Download/VelumoPartFileArchive.h"
#include "Download/VelumoPartFileHold.h"
#include "Download/VelumoRangeHasher.h"
#include "Platform/VelumoCrypto.h"
#include "Site/VelumoHttp.h"
#include "VelumoLog.h"

#include "Async/Async.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformTime.h"
#include "HttpModule.h"
#include "Interfaces/IHttpResponse.h"

namespace
{
	/** More digits than any byte offset has: a longer number in a header is refused rather than overflowing. */
	constexpr int32 MaxOffsetDigits = 18;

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

void FVelumoDownloadManager::StartItem(const FGuid& Id)
{
	FVelumoDownloadItem& Item = ItemsById.FindChecked(Id);
	FVelumoDownloadGuardPtr Guard;
	const EVelumoLockTake Take = Folder.TakeLock(Id, Guard);
	if (Take == EVelumoLockTake::HeldElsewhere)
	{
		// Another editor holds the lock: for a moment, while its start-up or its user's action reads the record under
		// it, or for as long as it transfers the download. Its record is that editor's, so nothing is saved here; the
		// item stays queued and tries again, and finds the record as the other editor left it.
		WaitForLock(Id);
		return;
	}
	if (Take == EVelumoLockTake::Unusable)
	{
		// No editor can hold the lock: the download folder, or the lock file, cannot be written.
		FailItem(Id, TEXT("write_failed"), Guard.Get());
		return;
	}
	WaitingForLock.Remove(Id);
	// Under the lock the record is this editor's to read: another editor may have finished the download.
	if (!ReloadRecord(Id, *Guard))
	{
		Guard->DeleteLockFileWhenLetGo();
		return;
	}
	Item.State = EVelumoDownloadState::Downloading;
	Item.Error.Empty();
	RetryAt.Remove(Id);
	Guard->SaveRecord(Item);
	FVelumoInFlight& Entry = InFlight.Add(Id);
	Entry.Attempt = ++LastAttempt;
	Entry.Guard = MoveTemp(Guard);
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
		Entry->Guard->ReconcileReceived(*Item);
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
	Entry->Guard->ReconcileReceived(Item);
	TrackDigest(Id, Item.Received, 0, Item.Received);
	if (Item.Size >= 1 && Item.Received >= Item.Size)
	{
		// Every byte is on disk already (a resumed download that had finished its transfer): no range is left.
		SaveItem(Item);
		VerifyDownload(Id);
		return;
	}

	TUniquePtr<IFileHandle> Handle = Entry->Guard->OpenPartFile();
	// A part file that could not be cut back to Received would take the next range at the wrong offset, and a link's
	// writes would land wherever it points.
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
		DeleteItemFiles(*Item, MoveTemp(Entry.Guard));
		Pump();
		return;
	}
	Entry.Guard->ReconcileReceived(*Item);
	Entry.Guard->SaveRecord(*Item);
	TrackDigest(Id, Entry.ChunkStart, Answer == EAnswer::Taken ? Written : 0, Item->Received);
	if (Item->State == EVelumoDownloadState::Paused)
	{
		Entry.Guard.Reset();
		OnProgress.Broadcast(Id, Item->Received, Item->Size);
		Pump();
		return;
	}
	if (Entry.bStopped)
	{
		// Resumed while the request that its pause cancelled was completing: no failure, it simply starts again.
		Entry.Guard.Reset();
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
	Entry.Guard = MoveTemp(Previous.Guard);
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
		FVelumoDownloadGuardPtr Guard;
		if (Entry == nullptr && Cancelled != nullptr && Cancelled->State == EVelumoDownloadState::Cancelled
			&& Folder.TakeLock(Id, Guard) != EVelumoLockTake::HeldElsewhere)
		{
			DeleteItemFiles(*Cancelled, MoveTemp(Guard));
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
			DeleteItemFiles(*Item, MoveTemp(Slot.Guard));
		}
		Slot.Guard.Reset();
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
	Entry->Guard->ReconcileReceived(*Item);
	if (!RestartedOnce.Contains(Id))
	{
		RestartedOnce.Add(Id);
		Requeue(Id, 0.0);
		return;
	}
	Entry->Guard->DeletePartFile();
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
	FVelumoDownloadGuardPtr Guard = InFlight.FindChecked(Id).Guard;
	const FString FinishedPath = FinishedFilePath(Item);
	if (!Guard->MoveIntoPlace(Item))
	{
		FailWrite(Id);
		return;
	}
	Item.File = FinishedPath;
	Item.State = EVelumoDownloadState::Completed;
	if (!Guard->SaveRecord(Item))
	{
		// Done only once the record says so: another editor, or the next start, would otherwise find a record that says
		// downloading beside no part file, and download it all again. The bytes become the part file again, so that a
		// Continue once the record can be written verifies them and finishes without downloading anything.
		UE_LOG(LogVelumo, Warning, TEXT("Download %s of %s: the completed record could not be saved"), *FVelumoDownloadItem::IdText(Id), *Item.Slug);
		Item.File.Empty();
		Guard->MoveBackToPart(Item);
		FailItem(Id, TEXT("write_failed"));
		return;
	}
	CachedTickets.Remove(Id);
	// Only now does the slot let go of the lock: another editor that takes it finds the completed record and the
	// finished file, never a download to start again.
	Guard->DeleteLockFileWhenLetGo();
	Guard.Reset();
	InFlight.Remove(Id);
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

void FVelumoDownloadManager::FailItem(const FGuid& Id, const FString& Code, const FVelumoDownloadGuard* Guard)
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
		const FVelumoInFlight* Entry = InFlight.Find(Id);
		if (Guard == nullptr && Entry != nullptr)
		{
			Guard = Entry->Guard.Get();
		}
		// Without a guard the record is another editor's: it is left as that editor saved it.
		if (Guard != nullptr && !Guard->SaveRecord(*Item))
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

TSharedRef<FVelumoPartFileHold, ESPMode::ThreadSafe> FVelumoDownloadManager::HoldPartFile(const FGuid& Id)
{
	if (TSharedPtr<FVelumoPartFileHold, ESPMode::ThreadSafe> Held = PartFileHolds.FindRef(Id).Pin())
	{
		return Held.ToSharedRef();
	}
	const TSharedRef<FVelumoPartFileHold, ESPMode::ThreadSafe> Hold = MakeShared<FVelumoPartFileHold, ESPMode::ThreadSafe>();
	PartFileHolds.Add(Id, Hold);
	return Hold;
}
