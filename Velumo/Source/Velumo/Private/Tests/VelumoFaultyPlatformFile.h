#pragma once

#include "CoreMinimal.h"
#include "CoreGlobals.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/Paths.h"

#if WITH_DEV_AUTOMATION_TESTS

#include <atomic>

/**
 * What the handles of a disk that fills share with the layer that opened them: the bytes they may still write and
 * whether a flush fails. Shared, since an HTTP thread may hold a handle after the layer is gone.
 */
struct FVelumoWriteFaults
{
	/** Bytes the watched files may still take in all; below 0 without a limit. */
	std::atomic<int64> BytesLeft{ -1 };
	std::atomic<bool> bFailFlushes{ false };
	/** Set by the first write or flush that was refused. */
	std::atomic<bool> bRefused{ false };
	/** Writes and flushes refused so far. */
	std::atomic<int32> Refusals{ 0 };
};

/** Passes everything to the file it wraps and closes it when destroyed; a test's handle overrides what it watches. */
class FVelumoForwardingFileHandle : public IFileHandle
{
public:
	explicit FVelumoForwardingFileHandle(IFileHandle* InInner)
		: Inner(InInner)
	{
	}

	virtual int64 Tell() override { return Inner->Tell(); }
	virtual bool Seek(int64 NewPosition) override { return Inner->Seek(NewPosition); }
	virtual bool SeekFromEnd(int64 NewPositionRelativeToEnd) override { return Inner->SeekFromEnd(NewPositionRelativeToEnd); }
	virtual bool Read(uint8* Destination, int64 BytesToRead) override { return Inner->Read(Destination, BytesToRead); }
	virtual bool Write(const uint8* Source, int64 BytesToWrite) override { return Inner->Write(Source, BytesToWrite); }
	virtual bool Flush(const bool bFullFlush) override { return Inner->Flush(bFullFlush); }
	virtual bool Truncate(int64 NewSize) override { return Inner->Truncate(NewSize); }
	virtual int64 Size() override { return Inner->Size(); }

protected:
	TUniquePtr<IFileHandle> Inner;
};

/** Passes everything to the file it wraps; writes past the shared limit, and flushes when told, fail. */
class FVelumoLimitedFileHandle : public IFileHandle
{
public:
	FVelumoLimitedFileHandle(IFileHandle* InInner, TSharedRef<FVelumoWriteFaults, ESPMode::ThreadSafe> InFaults)
		: Inner(InInner), Faults(MoveTemp(InFaults))
	{
	}

	virtual int64 Tell() override { return Inner->Tell(); }
	virtual bool Seek(int64 NewPosition) override { return Inner->Seek(NewPosition); }
	virtual bool SeekFromEnd(int64 NewPositionRelativeToEnd) override { return Inner->SeekFromEnd(NewPositionRelativeToEnd); }
	virtual bool Read(uint8* Destination, int64 BytesToRead) override { return Inner->Read(Destination, BytesToRead); }
	virtual bool Truncate(int64 NewSize) override { return Inner->Truncate(NewSize); }
	virtual int64 Size() override { return Inner->Size(); }
	virtual bool Write(const uint8* Source, int64 BytesToWrite) override
	{
		int64 Left = Faults->BytesLeft.load();
		while (Left >= 0)
		{
			if (Left < BytesToWrite)
			{
				// Whatever fits goes to disk, as on a volume that fills up mid-write.
				Inner->Write(Source, Left);
				Faults->BytesLeft = 0;
				Faults->bRefused = true;
				++Faults->Refusals;
				return false;
			}
			if (Faults->BytesLeft.compare_exchange_weak(Left, Left - BytesToWrite))
			{
				break;
			}
		}
		return Inner->Write(Source, BytesToWrite);
	}
	virtual bool Flush(const bool bFullFlush) override
	{
		if (Faults->bFailFlushes)
		{
			Faults->bRefused = true;
			++Faults->Refusals;
			return false;
		}
		return Inner->Flush(bFullFlush);
	}

private:
	TUniquePtr<IFileHandle> Inner;
	TSharedRef<FVelumoWriteFaults, ESPMode::ThreadSafe> Faults;
};

/** A step of a file operation, as a test that interleaves another editor's work with it sees it. */
enum class EVelumoFileStep : uint8
{
	Open,
	Write,
	Flush,
	Close,
	/** A look at a file: whether it exists, its size, whether it is read-only. A move over a file looks first. */
	Look,
	Move,
	Delete,
};

/**
 * The hook that runs at the steps of file operations, shared with the handles the layer opened. Only the game
 * thread calls it, and never from inside itself: what it runs may use the platform file again without being seen.
 */
struct FVelumoInterleave
{
	using FHook = TFunction<void(EVelumoFileStep /*Step*/, bool /*bAfter*/, const FString& /*Path*/)>;

	void Run(EVelumoFileStep Step, bool bAfter, const TCHAR* Path)
	{
		if (!IsInGameThread() || !Hook || bRunning || QuietScopes > 0)
		{
			return;
		}
		bRunning = true;
		Hook(Step, bAfter, FString(Path));
		bRunning = false;
	}

	FHook Hook;
	/** The test's own looks at the folder are not the editor's operations. */
	int32 QuietScopes = 0;
	bool bRunning = false;
};

/** Runs the interleave hook around each write, flush and the close of the file it wraps. */
class FVelumoInterleavedFileHandle : public IFileHandle
{
public:
	FVelumoInterleavedFileHandle(IFileHandle* InInner, FString InPath, TSharedRef<FVelumoInterleave, ESPMode::ThreadSafe> InInterleave)
		: Inner(InInner), Path(MoveTemp(InPath)), Interleave(MoveTemp(InInterleave))
	{
	}

	virtual ~FVelumoInterleavedFileHandle() override
	{
		Interleave->Run(EVelumoFileStep::Close, false, *Path);
		Inner.Reset();
		Interleave->Run(EVelumoFileStep::Close, true, *Path);
	}

	virtual int64 Tell() override { return Inner->Tell(); }
	virtual bool Seek(int64 NewPosition) override { return Inner->Seek(NewPosition); }
	virtual bool SeekFromEnd(int64 NewPositionRelativeToEnd) override { return Inner->SeekFromEnd(NewPositionRelativeToEnd); }
	virtual bool Read(uint8* Destination, int64 BytesToRead) override { return Inner->Read(Destination, BytesToRead); }
	virtual bool Truncate(int64 NewSize) override { return Inner->Truncate(NewSize); }
	virtual int64 Size() override { return Inner->Size(); }
	virtual bool Write(const uint8* Source, int64 BytesToWrite) override
	{
		Interleave->Run(EVelumoFileStep::Write, false, *Path);
		const bool bWritten = Inner->Write(Source, BytesToWrite);
		Interleave->Run(EVelumoFileStep::Write, true, *Path);
		return bWritten;
	}
	virtual bool Flush(const bool bFullFlush) override
	{
		Interleave->Run(EVelumoFileStep::Flush, false, *Path);
		const bool bFlushed = Inner->Flush(bFullFlush);
		Interleave->Run(EVelumoFileStep::Flush, true, *Path);
		return bFlushed;
	}

private:
	TUniquePtr<IFileHandle> Inner;
	FString Path;
	TSharedRef<FVelumoInterleave, ESPMode::ThreadSafe> Interleave;
};

/**
 * A platform file layer for tests that passes every call down and fails chosen ones, as a disk that fills up or a
 * file another program holds would: the k-th copy or move under a folder, every one from the k-th on, each opening
 * for writing of a file whose name contains a text, the writes to such a file past a number of bytes or its
 * flushes, the first n deletions of such a file, or each move out of a path that contains a text. A failing move of
 * a folder can also be cut short as a move to another volume is when a file cannot be deleted, and a reader can
 * hold a file open until its first refused delete or move. Only calls on paths under the folder are counted or
 * failed, so the rest of the editor is not disturbed. A hook may run before and after each step of an operation on
 * the game thread (opens, writes, flushes, closes, looks, moves and deletions), where a test lets another editor
 * over the same folder act inside this one's operation, as a second process may. Installed on top of the chain for
 * its lifetime by the game thread; the code under test may call in from one other thread at a time.
 */
class FVelumoFaultyPlatformFile : public IPlatformFile
{
public:
	enum class EOperation : uint8
	{
		None,
		Copy,
		Move,
	};

	explicit FVelumoFaultyPlatformFile(const FString& InFolder)
		: Folder(InFolder)
	{
		IPlatformFile& Current = FPlatformFileManager::Get().GetPlatformFile();
		Initialize(&Current, TEXT(""));
		FPlatformFileManager::Get().SetPlatformFile(*this);
	}

	virtual ~FVelumoFaultyPlatformFile() override
	{
		// Handles opened here may outlive the layer; their hook must not.
		Interleave->Hook = nullptr;
		FPlatformFileManager::Get().SetPlatformFile(*Lower);
	}

	FVelumoFaultyPlatformFile(const FVelumoFaultyPlatformFile&) = delete;
	FVelumoFaultyPlatformFile& operator=(const FVelumoFaultyPlatformFile&) = delete;

	/**
	 * Runs Hook before and after each step of an operation on a file under the folder that the game thread makes,
	 * outside quiet scopes; an empty hook ends it. Steps on other threads (the HTTP thread writing a part file, a
	 * pool thread hashing it) pass unseen: what the hook runs is game-thread code.
	 */
	void InterleaveWith(FVelumoInterleave::FHook Hook)
	{
		Interleave->Hook = MoveTemp(Hook);
	}

	/** While one lives, the game thread's operations are the test's own: the hook does not see them. */
	class FQuiet
	{
	public:
		explicit FQuiet(FVelumoFaultyPlatformFile& InLayer)
			: Interleave(InLayer.Interleave)
		{
			++Interleave->QuietScopes;
		}
		~FQuiet()
		{
			--Interleave->QuietScopes;
		}
		FQuiet(const FQuiet&) = delete;
		FQuiet& operator=(const FQuiet&) = delete;

	private:
		TSharedRef<FVelumoInterleave, ESPMode::ThreadSafe> Interleave;
	};

	/** Fails the k-th (from 1) operation of that kind; with bFromThenOn every later one too. */
	void FailAt(EOperation InOperation, int32 InNumber, bool bInFromThenOn)
	{
		FailOperation = InOperation;
		FailNumber = InNumber;
		bFromThenOn = bInFromThenOn;
	}

	/** Refuses to open for writing any file under the folder whose path contains Text. */
	void FailWritesTo(const FString& Text)
	{
		FailWriteText = Text;
	}

	/**
	 * Plays a disk that fills or fails while files whose path contains Text are written: they take Bytes bytes in all
	 * (fewer than 0: no limit), and every later write fails; with bFailFlushes every flush of them fails too.
	 */
	void LimitWritesTo(const FString& Text, int64 Bytes, bool bFailFlushes)
	{
		LimitedText = Text;
		WriteFaults->BytesLeft = Bytes;
		WriteFaults->bFailFlushes = bFailFlushes;
	}

	/** Whether a write or flush that LimitWritesTo governs was refused; any thread may have done it. */
	bool HasRefusedWrites() const
	{
		return WriteFaults->bRefused;
	}

	/** Refuses the first Times deletions of any file under the folder whose path contains Text; every one when Times < 0. */
	void FailDeletesOf(const FString& Text, int32 Times)
	{
		FailDeleteText = Text;
		FailDeletesLeft = Times;
	}

	/** Refuses every move out of a path under the folder that contains Text. */
	void FailMovesFrom(const FString& Text)
	{
		FailMoveText = Text;
	}

	/**
	 * A folder whose move FailAt fails is first copied whole to the target, and then every file of it but the last
	 * is deleted: what a copying move across volumes leaves when one file cannot be deleted.
	 */
	void CutMovesShort()
	{
		bCutShort = true;
	}

	/**
	 * Opens File for reading now, as the editor reading it on another thread would, and closes it right after the
	 * first delete or move of it that the lower layer refused. False when it cannot be opened.
	 */
	bool HoldOpenUntilRefused(const FString& File)
	{
		HeldPath = File;
		Held.Reset(Lower->OpenRead(*File));
		return Held.IsValid();
	}

	bool IsHeld() const
	{
		return Held.IsValid();
	}

	/**
	 * Plays a folder that takes no more changes, as a read-only one or the disk of an editor killed at that moment:
	 * every opening for writing, move and deletion under it fails until Thaw. Files already open still write.
	 */
	void Freeze()
	{
		bFrozen = true;
	}

	void Thaw()
	{
		bFrozen = false;
		ChangesBeforeFreeze = -1;
		FreezeAfterMoveText.Empty();
	}

	bool IsFrozen() const
	{
		return bFrozen;
	}

	/** Every call this layer failed so far, frozen ones and refused writes included; any thread may have added one. */
	int32 GetRefusals() const
	{
		return Failures + FrozenRefusals.load() + WriteFaults->Refusals.load();
	}

	/** Freezes the folder once Count more changes under it (openings for writing, moves, deletions) went through. */
	void FreezeAfterChanges(int32 Count)
	{
		ChangesBeforeFreeze = Count;
	}

	/** Freezes the folder right after a move out of a path that contains Text went through. */
	void FreezeAfterMoveFrom(const FString& Text)
	{
		FreezeAfterMoveText = Text;
	}

	int32 GetCopies() const
	{
		return Copies;
	}
	int32 GetMoves() const
	{
		return Moves;
	}
	int32 GetFailures() const
	{
		return Failures;
	}

	using IPlatformFile::IterateDirectory;
	using IPlatformFile::IterateDirectoryRecursively;
	using IPlatformFile::IterateDirectoryStat;
	using IPlatformFile::IterateDirectoryStatRecursively;

	virtual bool Initialize(IPlatformFile* Inner, const TCHAR* /*CmdLine*/) override
	{
		Lower = Inner;
		return Lower != nullptr;
	}
	virtual IPlatformFile* GetLowerLevel() override { return Lower; }
	virtual void SetLowerLevel(IPlatformFile* NewLowerLevel) override { Lower = NewLowerLevel; }
	virtual const TCHAR* GetName() const override { return TEXT("VelumoFaulty"); }

	virtual bool FileExists(const TCHAR* Filename) override
	{
		return Around(EVelumoFileStep::Look, Filename, Filename, [&]() { return Lower->FileExists(Filename); });
	}
	virtual int64 FileSize(const TCHAR* Filename) override
	{
		return Around(EVelumoFileStep::Look, Filename, Filename, [&]() { return Lower->FileSize(Filename); });
	}
	virtual bool DeleteFile(const TCHAR* Filename) override
	{
		return Around(EVelumoFileStep::Delete, Filename, Filename, [&]() { return DeleteFileNow(Filename); });
	}
	virtual bool IsReadOnly(const TCHAR* Filename) override
	{
		return Around(EVelumoFileStep::Look, Filename, Filename, [&]() { return Lower->IsReadOnly(Filename); });
	}
	virtual ESymlinkResult IsSymlink(const TCHAR* Filename) override { return Lower->IsSymlink(Filename); }
	virtual bool MoveFile(const TCHAR* To, const TCHAR* From) override
	{
		return Around(EVelumoFileStep::Move, From, To, [&]() { return MoveFileNow(To, From); });
	}
	virtual bool SetReadOnly(const TCHAR* Filename, bool bNewReadOnlyValue) override { return Lower->SetReadOnly(Filename, bNewReadOnlyValue); }
	virtual FDateTime GetTimeStamp(const TCHAR* Filename) override { return Lower->GetTimeStamp(Filename); }
	virtual void SetTimeStamp(const TCHAR* Filename, FDateTime DateTime) override { Lower->SetTimeStamp(Filename, DateTime); }
	virtual FDateTime GetAccessTimeStamp(const TCHAR* Filename) override { return Lower->GetAccessTimeStamp(Filename); }
	virtual FString GetFilenameOnDisk(const TCHAR* Filename) override { return Lower->GetFilenameOnDisk(Filename); }
	virtual IFileHandle* OpenRead(const TCHAR* Filename, bool bAllowWrite = false) override
	{
		return Around(EVelumoFileStep::Open, Filename, Filename, [&]() { return ForInterleave(Lower->OpenRead(Filename, bAllowWrite), Filename); });
	}
	virtual IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend = false, bool bAllowRead = false) override
	{
		return Around(EVelumoFileStep::Open, Filename, Filename, [&]() { return ForInterleave(OpenWriteNow(Filename, bAppend, bAllowRead), Filename); });
	}
	virtual bool DirectoryExists(const TCHAR* Directory) override { return Lower->DirectoryExists(Directory); }
	virtual bool CreateDirectory(const TCHAR* Directory) override { return Lower->CreateDirectory(Directory); }
	virtual bool DeleteDirectory(const TCHAR* Directory) override { return Lower->DeleteDirectory(Directory); }
	virtual FFileStatData GetStatData(const TCHAR* FilenameOrDirectory) override { return Lower->GetStatData(FilenameOrDirectory); }
	virtual bool IterateDirectory(const TCHAR* Directory, FDirectoryVisitor& Visitor) override { return Lower->IterateDirectory(Directory, Visitor); }
	virtual bool IterateDirectoryStat(const TCHAR* Directory, FDirectoryStatVisitor& Visitor) override
	{
		return Lower->IterateDirectoryStat(Directory, Visitor);
	}
	virtual bool IterateDirectoryRecursively(const TCHAR* Directory, FDirectoryVisitor& Visitor) override
	{
		return Lower->IterateDirectoryRecursively(Directory, Visitor);
	}
	virtual bool DeleteDirectoryRecursively(const TCHAR* Directory) override
	{
		// File by file through this layer while deletions may fail, so that a refused file keeps its folder.
		return FailDeleteText.IsEmpty() || !IsWatched(Directory) ? Lower->DeleteDirectoryRecursively(Directory)
			: IPlatformFile::DeleteDirectoryRecursively(Directory);
	}
	virtual bool CreateDirectoryTree(const TCHAR* Directory) override { return Lower->CreateDirectoryTree(Directory); }
	virtual bool CopyFile(const TCHAR* To, const TCHAR* From, EPlatformFileRead ReadFlags = EPlatformFileRead::None,
		EPlatformFileWrite WriteFlags = EPlatformFileWrite::None) override
	{
		return !ShouldFail(EOperation::Copy, Copies, To, From) && Lower->CopyFile(To, From, ReadFlags, WriteFlags);
	}

private:
	bool DeleteFileNow(const TCHAR* Filename)
	{
		if (IsFrozenAt(Filename))
		{
			return false;
		}
		if (IsWatched(Filename) && !FailDeleteText.IsEmpty() && FailDeletesLeft != 0 && FString(Filename).Contains(FailDeleteText))
		{
			FailDeletesLeft -= FailDeletesLeft > 0 ? 1 : 0;
			++Failures;
			return false;
		}
		const bool bDeleted = Lower->DeleteFile(Filename);
		ReleaseHeldIfRefused(Filename, bDeleted);
		CountChange(Filename, bDeleted);
		return bDeleted;
	}
	bool MoveFileNow(const TCHAR* To, const TCHAR* From)
	{
		if (IsFrozenAt(To) || IsFrozenAt(From))
		{
			return false;
		}
		if (IsWatched(From) && !FailMoveText.IsEmpty() && FString(From).Contains(FailMoveText))
		{
			++Failures;
			return false;
		}
		if (ShouldFail(EOperation::Move, Moves, To, From))
		{
			if (bCutShort && Lower->DirectoryExists(From))
			{
				CutShort(To, From);
			}
			return false;
		}
		const bool bMoved = Lower->MoveFile(To, From);
		ReleaseHeldIfRefused(From, bMoved);
		ReleaseHeldIfRefused(To, bMoved);
		CountChange(From, bMoved);
		if (bMoved && IsWatched(From) && !FreezeAfterMoveText.IsEmpty() && FString(From).Contains(FreezeAfterMoveText))
		{
			bFrozen = true;
		}
		return bMoved;
	}

	IFileHandle* OpenWriteNow(const TCHAR* Filename, bool bAppend, bool bAllowRead)
	{
		if (IsFrozenAt(Filename))
		{
			return nullptr;
		}
		if (IsWatched(Filename) && !FailWriteText.IsEmpty() && FString(Filename).Contains(FailWriteText))
		{
			++Failures;
			return nullptr;
		}
		IFileHandle* Handle = Lower->OpenWrite(Filename, bAppend, bAllowRead);
		CountChange(Filename, Handle != nullptr);
		if (Handle != nullptr && IsWatched(Filename) && !LimitedText.IsEmpty() && FString(Filename).Contains(LimitedText))
		{
			return new FVelumoLimitedFileHandle(Handle, WriteFaults);
		}
		return Handle;
	}

	/** Runs the hook before and after an operation on a file under the folder. */
	template <typename FunctionType>
	auto Around(EVelumoFileStep Step, const TCHAR* Path, const TCHAR* OtherPath, FunctionType&& Function) -> decltype(Function())
	{
		const bool bSeen = IsInGameThread() && Interleave->Hook && (IsWatched(Path) || IsWatched(OtherPath));
		if (bSeen)
		{
			Interleave->Run(Step, false, Path);
		}
		auto Result = Function();
		if (bSeen)
		{
			Interleave->Run(Step, true, Path);
		}
		return Result;
	}

	/** A handle the game thread opened under the folder runs the hook around its writes, flushes and close. */
	IFileHandle* ForInterleave(IFileHandle* Handle, const TCHAR* Path)
	{
		if (Handle == nullptr || !IsInGameThread() || !Interleave->Hook || !IsWatched(Path))
		{
			return Handle;
		}
		return new FVelumoInterleavedFileHandle(Handle, FString(Path), Interleave);
	}

	/** Other threads may call in too; they only ever read Folder, which never changes. */
	bool IsWatched(const TCHAR* Path) const
	{
		return FString(Path).StartsWith(Folder + TEXT("/"));
	}

	bool IsFrozenAt(const TCHAR* Path)
	{
		const bool bRefused = bFrozen && IsWatched(Path);
		FrozenRefusals += bRefused ? 1 : 0;
		return bRefused;
	}

	/** A change that went through under the folder brings a freeze that waits for a number of them closer. */
	void CountChange(const TCHAR* Path, bool bDone)
	{
		if (bDone && IsWatched(Path) && ChangesBeforeFreeze.load() > 0 && --ChangesBeforeFreeze == 0)
		{
			bFrozen = true;
		}
	}

	/** Counts an operation on the folder and tells whether this one fails. */
	bool ShouldFail(EOperation Operation, int32& Count, const TCHAR* To, const TCHAR* From)
	{
		if (!IsWatched(To) && !IsWatched(From))
		{
			return false;
		}
		++Count;
		const bool bFail = Operation == FailOperation && (Count == FailNumber || (bFromThenOn && Count > FailNumber));
		Failures += bFail ? 1 : 0;
		return bFail;
	}

	void ReleaseHeldIfRefused(const TCHAR* Path, bool bDone)
	{
		if (!bDone && Held.IsValid() && HeldPath.Equals(Path, ESearchCase::CaseSensitive))
		{
			Held.Reset();
		}
	}

	void CutShort(const TCHAR* To, const TCHAR* From)
	{
		const FString Source(From);
		const FString Target(To);
		TArray<FString> Files;
		Lower->CreateDirectoryTree(To);
		Lower->IterateDirectoryRecursively(From, [this, &Source, &Target, &Files](const TCHAR* Entry, bool bIsDirectory)
		{
			const FString Copy = Target + FString(Entry).Mid(Source.Len());
			Lower->CreateDirectoryTree(*(bIsDirectory ? Copy : FPaths::GetPath(Copy)));
			if (!bIsDirectory && Lower->CopyFile(*Copy, Entry))
			{
				Files.Add(Entry);
			}
			return true;
		});
		for (int32 Index = 0; Index + 1 < Files.Num(); ++Index)
		{
			Lower->DeleteFile(*Files[Index]);
		}
	}

	IPlatformFile* Lower = nullptr;
	FString Folder;
	FString FailWriteText;
	FString LimitedText;
	TSharedRef<FVelumoWriteFaults, ESPMode::ThreadSafe> WriteFaults = MakeShared<FVelumoWriteFaults, ESPMode::ThreadSafe>();
	TSharedRef<FVelumoInterleave, ESPMode::ThreadSafe> Interleave = MakeShared<FVelumoInterleave, ESPMode::ThreadSafe>();
	FString FailDeleteText;
	int32 FailDeletesLeft = 0;
	FString FailMoveText;
	FString HeldPath;
	TUniquePtr<IFileHandle> Held;
	bool bCutShort = false;
	std::atomic<bool> bFrozen{ false };
	std::atomic<int32> FrozenRefusals{ 0 };
	/** Below 1 while no freeze waits for changes. */
	std::atomic<int32> ChangesBeforeFreeze{ -1 };
	FString FreezeAfterMoveText;
	EOperation FailOperation = EOperation::None;
	int32 FailNumber = 0;
	bool bFromThenOn = false;
	int32 Copies = 0;
	int32 Moves = 0;
	int32 Failures = 0;
};

#endif
