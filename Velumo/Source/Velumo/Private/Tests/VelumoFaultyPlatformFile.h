#pragma once

#include "CoreMinimal.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/PlatformFileManager.h"

#if WITH_DEV_AUTOMATION_TESTS

/**
 * A platform file layer for tests that passes every call down and fails chosen ones, as a disk that fills up or a
 * file another program holds would: the k-th copy or move under a folder, every one from the k-th on, or each
 * opening for writing of a file whose name contains a text. Only calls on paths under the folder are counted or
 * failed, so the rest of the editor is not disturbed. Installed on top of the chain for its lifetime; game thread.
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
		FPlatformFileManager::Get().SetPlatformFile(*Lower);
	}

	FVelumoFaultyPlatformFile(const FVelumoFaultyPlatformFile&) = delete;
	FVelumoFaultyPlatformFile& operator=(const FVelumoFaultyPlatformFile&) = delete;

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

	virtual bool FileExists(const TCHAR* Filename) override { return Lower->FileExists(Filename); }
	virtual int64 FileSize(const TCHAR* Filename) override { return Lower->FileSize(Filename); }
	virtual bool DeleteFile(const TCHAR* Filename) override { return Lower->DeleteFile(Filename); }
	virtual bool IsReadOnly(const TCHAR* Filename) override { return Lower->IsReadOnly(Filename); }
	virtual bool MoveFile(const TCHAR* To, const TCHAR* From) override
	{
		return !ShouldFail(EOperation::Move, Moves, To, From) && Lower->MoveFile(To, From);
	}
	virtual bool SetReadOnly(const TCHAR* Filename, bool bNewReadOnlyValue) override { return Lower->SetReadOnly(Filename, bNewReadOnlyValue); }
	virtual FDateTime GetTimeStamp(const TCHAR* Filename) override { return Lower->GetTimeStamp(Filename); }
	virtual void SetTimeStamp(const TCHAR* Filename, FDateTime DateTime) override { Lower->SetTimeStamp(Filename, DateTime); }
	virtual FDateTime GetAccessTimeStamp(const TCHAR* Filename) override { return Lower->GetAccessTimeStamp(Filename); }
	virtual FString GetFilenameOnDisk(const TCHAR* Filename) override { return Lower->GetFilenameOnDisk(Filename); }
	virtual IFileHandle* OpenRead(const TCHAR* Filename, bool bAllowWrite = false) override { return Lower->OpenRead(Filename, bAllowWrite); }
	virtual IFileHandle* OpenWrite(const TCHAR* Filename, bool bAppend = false, bool bAllowRead = false) override
	{
		if (IsWatched(Filename) && !FailWriteText.IsEmpty() && FString(Filename).Contains(FailWriteText))
		{
			++Failures;
			return nullptr;
		}
		return Lower->OpenWrite(Filename, bAppend, bAllowRead);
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
	virtual bool DeleteDirectoryRecursively(const TCHAR* Directory) override { return Lower->DeleteDirectoryRecursively(Directory); }
	virtual bool CreateDirectoryTree(const TCHAR* Directory) override { return Lower->CreateDirectoryTree(Directory); }
	virtual bool CopyFile(const TCHAR* To, const TCHAR* From, EPlatformFileRead ReadFlags = EPlatformFileRead::None,
		EPlatformFileWrite WriteFlags = EPlatformFileWrite::None) override
	{
		return !ShouldFail(EOperation::Copy, Copies, To, From) && Lower->CopyFile(To, From, ReadFlags, WriteFlags);
	}

private:
	/** Other threads may call in too; they only ever read Folder, which never changes. */
	bool IsWatched(const TCHAR* Path) const
	{
		return FString(Path).StartsWith(Folder + TEXT("/"));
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

	IPlatformFile* Lower = nullptr;
	FString Folder;
	FString FailWriteText;
	EOperation FailOperation = EOperation::None;
	int32 FailNumber = 0;
	bool bFromThenOn = false;
	int32 Copies = 0;
	int32 Moves = 0;
	int32 Failures = 0;
};

#endif
