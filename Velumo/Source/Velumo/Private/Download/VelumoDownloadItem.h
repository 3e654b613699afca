#pragma once

#include "CoreMinimal.h"
#include "Misc/Guid.h"

class FJsonObject;

enum class EVelumoDownloadState : uint8
{
	Queued = 0,
	Downloading = 1,
	Paused = 2,
	Completed = 3,
	Failed = 4,
	Cancelled = 5,
};

/**
 * One download of one resource, as the manager keeps it in memory and mirrors it into its JSON record beside
 * the part file. A plain value; the manager owns the stored items on the game thread.
 */
struct FVelumoDownloadItem
{
	FGuid Id;
	FString Slug;
	/** The account current at enqueue; empty when signed out. */
	FString AccountId;
	/** The device id the page gave; empty when none. */
	FString DeviceId;
	EVelumoDownloadState State = EVelumoDownloadState::Queued;
	/** Total bytes from the ticket; 0 until a ticket was accepted. */
	int64 Size = 0;
	/** Bytes in the part file. */
	int64 Received = 0;
	FString Title;
	FString Version;
	/** As the ticket gives it, not yet cleaned. */
	FString Filename;
	/** Lower-case hex; empty means no hash check. */
	FString Sha256;
	FString ETag;
	FString Tier;
	/** Code of the last failure; "network" for a download paused after repeated network failures. */
	FString Error;
	/** Full path of the finished file; empty until completed. */
	FString File;

	/** Whether the download runs at the limited speed: by the ticket's tier once known, else by membership. */
	bool IsLimited(bool bMember) const;

	/** The record's 15 keys in their fixed order. */
	TSharedRef<FJsonObject> ToRecord() const;

	/**
	 * The item a record describes, with the record's state word mapped as restore reads it; false when the
	 * record has no usable "id".
	 */
	static bool FromRecord(const FJsonObject& Record, FVelumoDownloadItem& OutItem);

	/** The state's record word; anything out of range is "failed". */
	static FString StateName(EVelumoDownloadState State);

	/** The clean name of the finished file: ASCII letters, digits, '-', '.' and '_' only, never empty. */
	static FString SanitizeFileName(const FString& TicketName);

	/** The 32 upper-case hex digits that name an item's files. */
	static FString IdText(const FGuid& Id);
};
