#include "Archive/VelumoArchiveExtractor.h"

#include "Archive/VelumoArchiveReader.h"
#include "Archive/VelumoMacMetadata.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformAtomics.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/Crc.h"
#include "Misc/Paths.h"
#include "Templates/UniquePtr.h"

namespace
{
	/** An archive may always expand to 32 MiB, whatever its size. */
	constexpr int64 MinimumExpansionLimit = 33554432;
	constexpr int64 ExpansionFactor = 20;
	/**
	 * The expansion limit counts data only, while every entry, empty or not, costs a file or a folder on disk
	 * and work in the planner and the installer, and so does every folder a file's path implies. One entry or
	 * folder per 4 KiB that the archive may expand to (8,192 at the 32 MiB floor) is far more than real packages
	 * use: their files are rarely that small on average, and their folders far fewer than their files.
	 */
	constexpr int64 ExpansionBytesPerEntry = 4096;
	/**
	 * Folders are bounded apart as well, at one per 16 KiB (2,048 at the floor): each costs a system call to make
	 * and another to delete whatever its depth, and a failed or finished extraction deletes them all, so a small
	 * archive of deep empty paths must not leave thousands to delete. Real packages hold a few folders per many
	 * files.
	 */
	constexpr int64 ExpansionBytesPerFolder = 16384;

	const TCHAR* const CancelledMessage = TEXT("cancelled");

	/**
	 * The longest entry path, and the longest path a file or folder is written to. Windows paths reach 32,767
	 * characters only through the long-path prefix; this is four times the classic 260, far beyond real
	 * packages, and it bounds the work of every folder an entry makes.
	 */
	constexpr int32 MaxPathLength = 1024;
	/** The longest name of one file or folder on NTFS (and on the usual Linux file systems). */
	constexpr int32 MaxSegmentLength = 255;

	const TCHAR* const ForbiddenNameChars = TEXT("\"*:<>?|");

	const TSet<FString>& GetDeviceNames()
	{
		static const TSet<FString> Names = []()
		{
			TSet<FString> Result = { TEXT("CON"), TEXT("PRN"), TEXT("AUX"), TEXT("NUL"), TEXT("CONIN$"), TEXT("CONOUT$") };
			for (int32 Digit = 1; Digit <= 9; ++Digit)
			{
				Result.Add(FString::Printf(TEXT("COM%d"), Digit));
				Result.Add(FString::Printf(TEXT("LPT%d"), Digit));
			}
			// Windows also takes the superscript digits one, two and three for port numbers.
			for (const TCHAR* Superscript : { TEXT("\u00B9"), TEXT("\u00B2"), TEXT("\u00B3") })
			{
				Result.Add(FString(TEXT("COM")) + Superscript);
				Result.Add(FString(TEXT("LPT")) + Superscript);
			}
			return Result;
		}();
		return Names;
	}

	/** A single top folder of one of these names is part of the package's layout, not a wrapper. */
	const TSet<FString>& GetKeptFolderNames()
	{
		static const TSet<FString> Names = { TEXT("Content"), TEXT("Plugins"), TEXT("Config"), TEXT("Source"), TEXT("Binaries") };
		return Names;
	}

	int64 ExpansionLimitFor(int64 Size)
	{
		const int64 Scaled = Size > MAX_int64 / ExpansionFactor ? MAX_int64 : Size * ExpansionFactor;
		return FMath::Max(Scaled, MinimumExpansionLimit);
	}

	bool IsCancelled(const int32* CancelFlag)
	{
		return CancelFlag != nullptr && FPlatformAtomics::AtomicRead(CancelFlag) != 0;
	}

	/**
	 * The byte limit and the cancel flag of one level, applied to every piece of data an entry yields, whatever
	 * the entry's type and whether or not it is written.
	 */
	class FDataBudget
	{
	public:
		FDataBudget(int64 InLimit, const int32* InCancelFlag)
			: Limit(InLimit)
			, CancelFlag(InCancelFlag)
		{
		}

		/** False when the piece must not be used: the flag is set, or the piece takes the count past the limit. */
		bool Take(int64 Size)
		{
			if (IsCancelled(CancelFlag))
			{
				bCancelled = true;
				return false;
			}
			Used += Size;
			bOverLimit = Used > Limit;
			return !bOverLimit;
		}

		/** For data read a second time, counted already: only the flag is looked at. */
		bool TakeAgain()
		{
			bCancelled = IsCancelled(CancelFlag);
			return !bCancelled;
		}

		bool WasCancelled() const { return bCancelled; }
		bool IsOverLimit() const { return bOverLimit; }

	private:
		int64 Limit = 0;
		const int32* CancelFlag = nullptr;
		int64 Used = 0;
		bool bCancelled = false;
		bool bOverLimit = false;
	};

	FString NormalizeFolder(const FString& Folder)
	{
		FString Full = FPaths::ConvertRelativePathToFull(Folder);
		FPaths::NormalizeFilename(Full);
		FPaths::RemoveDuplicateSlashes(Full);
		while (Full.Len() > 1 && Full.EndsWith(TEXT("/")))
		{
			Full.LeftChopInline(1);
		}
		return Full;
	}

	/**
	 * A path that names the folder it is read in and nothing else: "." or "./" in any spelling, as tools write the
	 * first entry of an archive made from a folder's contents.
	 */
	bool NamesItsOwnFolder(const FString& Path)
	{
		const FString Slashed = Path.Replace(TEXT("\\"), TEXT("/"));
		TArray<FString> Segments;
		Slashed.ParseIntoArray(Segments, TEXT("/"), true);
		return !Slashed.StartsWith(TEXT("/")) && !Segments.IsEmpty()
			&& Segments.FilterByPredicate([](const FString& Segment) { return Segment != TEXT("."); }).IsEmpty();
	}

	bool HasUnsafeChar(const FString& Segment)
	{
		for (const TCHAR Char : Segment)
		{
			if (Char < 32 || FCString::Strchr(ForbiddenNameChars, Char) != nullptr)
			{
				return true;
			}
		}
		return false;
	}

	/**
	 * The files and folders directly inside Folder, without the __MACOSX mirror that Finder's Compress adds beside
	 * what it packs and the twin that macOS tar or ditto puts beside the packed folder: a pack compressed on a Mac
	 * has the same single folder, or single archive, as the same pack zipped elsewhere.
	 */
	void ListTopLevel(const FString& Folder, TArray<FString>& OutFiles, TArray<FString>& OutFolders)
	{
		IFileManager::Get().IterateDirectory(*Folder, [&OutFiles, &OutFolders](const TCHAR* Path, bool bIsDirectory)
		{
			FString Entry(Path);
			if (bIsDirectory || !FVelumoMacMetadata::IsTwin(Entry))
			{
				(bIsDirectory ? OutFolders : OutFiles).Add(MoveTemp(Entry));
			}
			return true;
		});
		OutFolders.RemoveAll([&Folder](const FString& Path)
		{
			return FVelumoMacMetadata::IsMirrorFolder(Folder, FPaths::GetCleanFilename(Path));
		});
	}

	void DeleteTree(const FString& Folder)
	{
		IFileManager::Get().DeleteDirectory(*Folder, false, true);
	}

	/**
	 * Deletes a folder of a failed extraction. A file another program holds open (a virus scanner reading what
	 * was just written) keeps it on Windows; the result then names the folder instead of leaving it unseen.
	 */
	void RemoveFailedFolder(const FString& Folder, FVelumoExtractResult& Result)
	{
		DeleteTree(Folder);
		if (IFileManager::Get().DirectoryExists(*Folder))
		{
			Result.Message += FString::Printf(TEXT(" (%s could not be removed: a file in it is in use)"), *Folder);
		}
	}

	bool Fail(FVelumoExtractResult& Result, EVelumoExtractStatus Status, const FString& Message)
	{
		Result.Status = Status;
		Result.Message = Message;
		return false;
	}

	bool FailRead(FVelumoExtractResult& Result, EVelumoArchiveStatus ArchiveStatus, const FString& Message)
	{
		Result.ArchiveStatus = ArchiveStatus;
		return Fail(Result, EVelumoExtractStatus::ReadFailed, Message);
	}

	/** A set of volumes gives no entry when its first volume is not the first, or the set is damaged. */
	FString NoEntryInVolumes(const TArray<FString>& Volumes)
	{
		return FString::Printf(TEXT("the %d volumes hold no entry: the set is damaged, or %s is not its first volume"),
			Volumes.Num(), *FPaths::GetCleanFilename(Volumes[0]));
	}

	int32 FindMissingVolume(const TArray<FString>& Volumes)
	{
		return Volumes.IndexOfByPredicate([](const FString& Volume) { return !IFileManager::Get().FileExists(*Volume); });
	}

	/** Folder names as the disk of a case-sensitive system tells them apart: "Trees" and "trees" are two folders. */
	struct FExactNameKeyFuncs : BaseKeyFuncs<TPair<FString, int32>, FString, false>
	{
		static const FString& GetSetKey(const TPair<FString, int32>& Element)
		{
			return Element.Key;
		}

		static bool Matches(const FString& A, const FString& B)
		{
			return A.Equals(B, ESearchCase::CaseSensitive);
		}

		static uint32 GetKeyHash(const FString& Key)
		{
			return FCrc::StrCrc32(*Key);
		}
	};

	/**
	 * Makes the folders of one extraction, each at most once, and counts them. The destination is new and only
	 * this extraction writes into it, so a folder made (or tried) once needs no second look.
	 */
	class FExtractionFolders
	{
	public:
		explicit FExtractionFolders(const FString& InRoot)
			: Root(InRoot)
			, PlatformFile(FPlatformFileManager::Get().GetPlatformFile())
		{
		}

		/**
		 * Folder is Root, "/" and a cleaned relative path. False, with nothing more made, when it would take the
		 * number of folders made past MaxFolders.
		 */
		bool Make(const FString& Folder, int64 MaxFolders)
		{
			// Each known folder is keyed by its parent's number and its own name, so a path is looked up one
			// segment at a time and never copied or hashed prefix by prefix: the work is linear in its length.
			// Names are told apart with case, as a case-sensitive disk does; where the disk ignores case, two
			// spellings of one folder are merely counted twice.
			TArray<TCHAR> Path(*Folder, Folder.Len() + 1);
			int32 Parent = 0;
			for (int32 Start = Root.Len() + 1; Start < Folder.Len();)
			{
				int32 End = Start;
				while (End < Folder.Len() && Folder[End] != TEXT('/'))
				{
					++End;
				}
				const FString Key = FString::FromInt(Parent) + TEXT("/") + Folder.Mid(Start, End - Start);
				if (const int32* Known = Children.Find(Key))
				{
					Parent = *Known;
				}
				else
				{
					if (Children.Num() >= MaxFolders)
					{
						return false;
					}
					// A failure is not reported here: a file in the folder's place makes the later write fail.
					Path[End] = 0;
					PlatformFile.CreateDirectory(Path.GetData());
					Path[End] = TEXT('/');
					Parent = Children.Num() + 1;
					Children.Add(Key, Parent);
				}
				Start = End + 1;
			}
			return true;
		}

		/** Folders made (or tried) so far. */
		int64 Num() const
		{
			return Children.Num();
		}

		/** Opens Target, whose folder is made, for writing, replacing an earlier file of the same path; null when it cannot be. */
		IFileHandle* OpenFile(const FString& Target)
		{
			return PlatformFile.OpenWrite(*Target);
		}

	private:
		FString Root;
		IPlatformFile& PlatformFile;
		/** "<parent number>/<name>" to the folder's own number; the root is 0. */
		TMap<FString, int32, FDefaultSetAllocator, FExactNameKeyFuncs> Children;
	};

	/** Ends the entry whose data the budget stopped or libarchive could not read; true when neither happened. */
	bool CheckDataRead(const FDataBudget& Budget, bool bReadOk, FVelumoArchiveReader& Reader, const FString& RawPath,
		FVelumoExtractResult& Result)
	{
		if (Budget.WasCancelled())
		{
			return Fail(Result, EVelumoExtractStatus::Cancelled, CancelledMessage);
		}
		if (Budget.IsOverLimit())
		{
			return Fail(Result, EVelumoExtractStatus::TooLarge, RawPath);
		}
		if (!bReadOk)
		{
			Result.UnsupportedMethod = Reader.GetUnsupportedMethod();
			return FailRead(Result, Reader.ClassifyError(), Reader.GetErrorText());
		}
		return true;
	}

	/** Streams the reader's current entry into Target, counting every byte against the limit before it is written. */
	bool WriteEntry(FVelumoArchiveReader& Reader, FExtractionFolders& Folders, const FString& Target, const FString& RawPath,
		FDataBudget& Budget, FVelumoExtractResult& Result)
	{
		TUniquePtr<IFileHandle> File(Folders.OpenFile(Target));
		if (!File.IsValid())
		{
			return Fail(Result, EVelumoExtractStatus::WriteFailed, RawPath);
		}
		bool bWriteFailed = false;
		const bool bReadOk = Reader.ReadData([&Result, &File, &bWriteFailed, &Budget](const uint8* Data, int64 Size)
		{
			if (!Budget.Take(Size))
			{
				return false;
			}
			Result.TotalBytes += Size;
			bWriteFailed = !File->Write(Data, Size);
			return !bWriteFailed;
		});
		File.Reset();
		if (!CheckDataRead(Budget, bReadOk, Reader, RawPath, Result))
		{
			return false;
		}
		if (bWriteFailed)
		{
			return Fail(Result, EVelumoExtractStatus::WriteFailed, RawPath);
		}
		++Result.FileCount;
		return true;
	}

	/** Checks and writes the reader's current entry; false with Result filled when the extraction must stop. */
	bool ExtractEntry(FVelumoArchiveReader& Reader, FExtractionFolders& Folders, const FString& Dest, int64 EntryLimit,
		int64 FolderLimit, FDataBudget& Budget, FVelumoExtractResult& Result)
	{
		const FString RawPath = Reader.GetEntryPath();
		// A folder costs what an entry costs, and one entry's path can make hundreds: entries and the folders
		// they make share the entry limit, and the folders have a limit of their own besides.
		const int64 FolderRoom = FMath::Min(EntryLimit - Reader.GetEntryCount(), FolderLimit);
		if (Folders.Num() > FolderRoom)
		{
			return Fail(Result, EVelumoExtractStatus::TooLarge, RawPath);
		}
		if (Reader.IsEncrypted())
		{
			return FailRead(Result, EVelumoArchiveStatus::Encrypted, RawPath);
		}
		if (Reader.IsLink())
		{
			return Fail(Result, EVelumoExtractStatus::LinkEntry, RawPath);
		}
		if (RawPath.IsEmpty())
		{
			const FString Unreadable = Reader.DescribeUnreadableName([&Budget](int64) { return Budget.TakeAgain(); });
			return Budget.WasCancelled() ? Fail(Result, EVelumoExtractStatus::Cancelled, CancelledMessage)
				: Fail(Result, EVelumoExtractStatus::UnsafePath, Unreadable);
		}
		const bool bDirectory = Reader.IsDirectory();
		const FString Clean = FVelumoArchiveExtractor::SanitizeEntryPath(RawPath);
		if (Clean.IsEmpty() && bDirectory && NamesItsOwnFolder(RawPath))
		{
			// The destination itself: nothing to make, and nothing it names can escape. Its data, should it declare
			// any, still counts.
			const bool bReadOk = Reader.SkipData([&Budget](int64 Size) { return Budget.Take(Size); });
			return CheckDataRead(Budget, bReadOk, Reader, RawPath, Result);
		}
		if (Clean.IsEmpty())
		{
			return Fail(Result, EVelumoExtractStatus::UnsafePath, RawPath);
		}
		// The cleaned path can no longer climb, but the containment rule is checked on the final path anyway.
		const FString Target = Dest + TEXT("/") + Clean;
		if (Target.Len() > MaxPathLength || !Target.StartsWith(Dest + TEXT("/"), ESearchCase::IgnoreCase))
		{
			return Fail(Result, EVelumoExtractStatus::UnsafePath, RawPath);
		}
		if (!bDirectory && !Reader.IsRegularFile())
		{
			return Fail(Result, EVelumoExtractStatus::UnsafePath, RawPath + TEXT(" (not a regular file)"));
		}
		if (!Folders.Make(bDirectory ? Target : FPaths::GetPath(Target), FolderRoom))
		{
			return Fail(Result, EVelumoExtractStatus::TooLarge, RawPath);
		}
		if (bDirectory)
		{
			// A folder writes no data, but whatever data it declares is read here, where it counts and can be
			// stopped, rather than skipped by libarchive on the way to the next entry.
			const bool bReadOk = Reader.SkipData([&Budget](int64 Size) { return Budget.Take(Size); });
			return CheckDataRead(Budget, bReadOk, Reader, RawPath, Result);
		}
		return WriteEntry(Reader, Folders, Target, RawPath, Budget, Result);
	}
}

FVelumoArchiveExtractor::FLimits FVelumoArchiveExtractor::LimitsFor(int64 ArchiveSize, const int32* CancelFlag)
{
	FLimits Limits;
	Limits.Bytes = ExpansionLimitFor(ArchiveSize);
	Limits.Entries = Limits.Bytes / ExpansionBytesPerEntry;
	Limits.Folders = Limits.Bytes / ExpansionBytesPerFolder;
	Limits.CancelFlag = CancelFlag;
	return Limits;
}

FVelumoArchiveListing FVelumoArchiveExtractor::ListEntries(const TArray<FString>& Volumes, const int32* CancelFlag)
{
	FLimits Limits;
	Limits.CancelFlag = CancelFlag;
	bool bOverLimit = false;
	return ListWithin(Volumes, Limits, bOverLimit);
}

FVelumoArchiveListing FVelumoArchiveExtractor::ListWithin(const TArray<FString>& Volumes, const FLimits& Limits, bool& bOutOverLimit)
{
	bOutOverLimit = false;
	FVelumoArchiveListing Listing;
	auto FailListing = [&Listing](EVelumoArchiveStatus Status, const FString& Message)
	{
		Listing.Status = Status;
		Listing.Message = Message;
		Listing.Entries.Empty();
		return Listing;
	};
	auto FailReading = [&Listing, &FailListing](const FVelumoArchiveReader& Reader)
	{
		Listing.UnsupportedMethod = Reader.GetUnsupportedMethod();
		return FailListing(Reader.ClassifyError(), Reader.GetErrorText());
	};

	const int32 MissingIndex = Volumes.IsEmpty() ? 0 : FindMissingVolume(Volumes);
	if (MissingIndex != INDEX_NONE)
	{
		return FailListing(EVelumoArchiveStatus::Missing, Volumes.IsValidIndex(MissingIndex) ? Volumes[MissingIndex] : FString());
	}
	FVelumoArchiveReader Reader(Volumes, true, Limits.CancelFlag);
	if (Reader.GetOpenStatus() != EVelumoArchiveStatus::Ok)
	{
		return FailListing(Reader.GetOpenStatus(), Reader.GetErrorText());
	}
	// Holes of sparse files count like data: handing them on is the work that a hostile archive multiplies.
	FDataBudget Budget(Limits.Bytes, Limits.CancelFlag);
	for (;;)
	{
		if (IsCancelled(Limits.CancelFlag))
		{
			return FailListing(EVelumoArchiveStatus::Cancelled, CancelledMessage);
		}
		const EVelumoArchiveNext Next = Reader.NextEntry();
		if (Next == EVelumoArchiveNext::End && Reader.GetEntryCount() == 0 && Volumes.Num() > 1)
		{
			return FailListing(EVelumoArchiveStatus::Corrupt, NoEntryInVolumes(Volumes));
		}
		if (Next == EVelumoArchiveNext::End)
		{
			return Listing;
		}
		if (Next == EVelumoArchiveNext::Error)
		{
			// An archive whose decoders cannot be vouched for is no file to keep as it is: the look refuses it.
			bOutOverLimit = Reader.IsRefusedUndecoded();
			return FailReading(Reader);
		}
		if (Listing.FormatName.IsEmpty())
		{
			Listing.FormatName = Reader.GetFormatName();
		}
		if (Reader.IsEncrypted())
		{
			return FailListing(EVelumoArchiveStatus::Encrypted, TEXT("archive entry is encrypted"));
		}
		if (Reader.GetEntryCount() > Limits.Entries)
		{
			bOutOverLimit = true;
			return FailListing(EVelumoArchiveStatus::Corrupt, Reader.GetEntryPath());
		}
		FVelumoArchiveEntry Entry;
		Entry.Path = Reader.GetEntryPath();
		Entry.Size = Reader.GetEntrySize();
		Entry.bIsDirectory = Reader.IsDirectory();
		Listing.Entries.Add(MoveTemp(Entry));
		// Every entry's data is read, a folder's or a link's too: left to libarchive, it would be skipped inside
		// the next header, decompressed where nothing counts it or can stop it.
		const bool bReadOk = Reader.IsRegularFile()
			? Reader.ReadData([&Budget](const uint8*, int64 Size) { return Budget.Take(Size); })
			: Reader.SkipData([&Budget](int64 Size) { return Budget.Take(Size); });
		if (Budget.WasCancelled())
		{
			return FailListing(EVelumoArchiveStatus::Cancelled, CancelledMessage);
		}
		bOutOverLimit = Budget.IsOverLimit();
		if (bOutOverLimit)
		{
			return FailListing(EVelumoArchiveStatus::Corrupt, Listing.Entries.Last().Path);
		}
		if (!bReadOk)
		{
			return FailReading(Reader);
		}
	}
}

FVelumoExtractResult FVelumoArchiveExtractor::Extract(const TArray<FString>& Volumes, const FString& DestDir, int64 ExpectedSize,
	const int32* CancelFlag)
{
	FVelumoExtractResult Result;
	int64 VolumeBytes = 0;
	for (const FString& Volume : Volumes)
	{
		const int64 Size = IFileManager::Get().FileSize(*Volume);
		if (Size < 0)
		{
			FailRead(Result, EVelumoArchiveStatus::Missing, Volume);
			return Result;
		}
		VolumeBytes += Size;
	}
	if (Volumes.IsEmpty())
	{
		FailRead(Result, EVelumoArchiveStatus::Missing, FString());
		return Result;
	}

	const FString Dest = NormalizeFolder(DestDir);
	const bool bDestExisted = IFileManager::Get().DirectoryExists(*Dest) || IFileManager::Get().FileExists(*Dest);
	Result = ExtractInto(Volumes, Dest, LimitsFor(ExpectedSize > 0 ? ExpectedSize : VolumeBytes, CancelFlag));
	if (Result.Status != EVelumoExtractStatus::Ok)
	{
		// A folder that was there before the call is not ours to delete.
		if (!bDestExisted)
		{
			RemoveFailedFolder(Dest, Result);
		}
		return Result;
	}
	if (!OpenNestedArchive(Dest, CancelFlag, Result))
	{
		return Result;
	}
	Result.RootDir = FindPackageRoot(Dest);
	return Result;
}

FString FVelumoArchiveExtractor::SanitizeEntryPath(const FString& Path)
{
	const FString Slashed = Path.Replace(TEXT("\\"), TEXT("/"));
	if (Slashed.IsEmpty() || Slashed.StartsWith(TEXT("/")))
	{
		return FString();
	}
	TArray<FString> Segments;
	Slashed.ParseIntoArray(Segments, TEXT("/"), true);
	TArray<FString> Kept;
	for (const FString& Segment : Segments)
	{
		if (Segment == TEXT("."))
		{
			continue;
		}
		// The colon among the forbidden characters also refuses drive letters and alternate data streams.
		if (Segment == TEXT("..") || Segment.Len() > MaxSegmentLength || HasUnsafeChar(Segment) || IsWindowsDeviceName(Segment)
			|| Segment.EndsWith(TEXT(".")) || Segment.EndsWith(TEXT(" ")))
		{
			return FString();
		}
		Kept.Add(Segment);
	}
	FString Clean = FString::Join(Kept, TEXT("/"));
	return Clean.Len() <= MaxPathLength ? Clean : FString();
}

FVelumoExtractResult FVelumoArchiveExtractor::ExtractInto(const TArray<FString>& Volumes, const FString& DestDir, const FLimits& Limits)
{
	FVelumoExtractResult Result;
	const FString Dest = NormalizeFolder(DestDir);
	IFileManager& FileManager = IFileManager::Get();
	if (FileManager.DirectoryExists(*Dest) || FileManager.FileExists(*Dest))
	{
		Fail(Result, EVelumoExtractStatus::WriteFailed, TEXT("destination already exists"));
		return Result;
	}
	if (!FileManager.MakeDirectory(*Dest, true))
	{
		Fail(Result, EVelumoExtractStatus::WriteFailed, TEXT("cannot create the staging folder"));
		return Result;
	}

	FVelumoArchiveReader Reader(Volumes, true, Limits.CancelFlag);
	if (Reader.GetOpenStatus() != EVelumoArchiveStatus::Ok)
	{
		FailRead(Result, Reader.GetOpenStatus(), Reader.GetErrorText());
		return Result;
	}
	// No entry's time stamp, attributes or permissions are applied: files and folders get defaults.
	FExtractionFolders Folders(Dest);
	FDataBudget Budget(Limits.Bytes, Limits.CancelFlag);
	for (;;)
	{
		if (IsCancelled(Limits.CancelFlag))
		{
			Fail(Result, EVelumoExtractStatus::Cancelled, CancelledMessage);
			return Result;
		}
		const EVelumoArchiveNext Next = Reader.NextEntry();
		if (Next == EVelumoArchiveNext::End && Reader.GetEntryCount() == 0 && Volumes.Num() > 1)
		{
			FailRead(Result, EVelumoArchiveStatus::Corrupt, NoEntryInVolumes(Volumes));
			return Result;
		}
		if (Next == EVelumoArchiveNext::End)
		{
			Result.RootDir = Dest;
			return Result;
		}
		if (Next == EVelumoArchiveNext::Error && !Reader.GetDecoderRefusal().IsEmpty())
		{
			Fail(Result, EVelumoExtractStatus::TooLarge, Reader.GetDecoderRefusal());
			return Result;
		}
		if (Next == EVelumoArchiveNext::Error)
		{
			Result.UnsupportedMethod = Reader.GetUnsupportedMethod();
			FailRead(Result, Reader.ClassifyError(), Reader.GetErrorText());
			return Result;
		}
		if (!ExtractEntry(Reader, Folders, Dest, Limits.Entries, Limits.Folders, Budget, Result))
		{
			return Result;
		}
	}
}

bool FVelumoArchiveExtractor::IsWindowsDeviceName(const FString& Segment)
{
	int32 DotIndex = INDEX_NONE;
	FString Stem = Segment.FindChar(TEXT('.'), DotIndex) ? Segment.Left(DotIndex) : Segment;
	// Windows drops the extension, then trailing spaces and dots, before it looks for a device: "CON .txt"
	// and "CON . .txt" open the console. Cutting at the first dot has already taken every dot.
	while (Stem.EndsWith(TEXT(" ")))
	{
		Stem.LeftChopInline(1);
	}
	return GetDeviceNames().Contains(Stem.ToUpper());
}

bool FVelumoArchiveExtractor::OpenNestedArchive(const FString& Dest, const int32* CancelFlag, FVelumoExtractResult& Result)
{
	// One file and nothing else at the top means one file in the whole tree.
	TArray<FString> Files;
	TArray<FString> Folders;
	ListTopLevel(Dest, Files, Folders);
	if (Files.Num() != 1 || Folders.Num() != 0)
	{
		return true;
	}
	IFileManager& FileManager = IFileManager::Get();
	const FString Nested = Files[0];
	const FLimits InnerLimits = LimitsFor(FileManager.FileSize(*Nested), CancelFlag);

	// The look into the file is held to the inner extraction's own limits: past them, that extraction would
	// stop anyway, and a tiny file can declare terabytes of holes or of repeated compressed zeros.
	bool bOverLimit = false;
	const FVelumoArchiveListing Listing = ListWithin({ Nested }, InnerLimits, bOverLimit);
	if (Listing.Status == EVelumoArchiveStatus::Cancelled || bOverLimit)
	{
		FVelumoExtractResult Refused;
		Refused.TotalBytes = Result.TotalBytes;
		Fail(Refused, bOverLimit ? EVelumoExtractStatus::TooLarge : EVelumoExtractStatus::Cancelled, Listing.Message);
		Result = Refused;
		RemoveFailedFolder(Dest, Result);
		return false;
	}
	if (!Listing.UnsupportedMethod.IsEmpty())
	{
		// An archive, plainly, but one this build cannot read: saying so beats handing on the archive file as the package.
		FVelumoExtractResult Refused;
		Refused.TotalBytes = Result.TotalBytes;
		Refused.UnsupportedMethod = Listing.UnsupportedMethod;
		FailRead(Refused, Listing.Status, Listing.Message);
		Result = Refused;
		RemoveFailedFolder(Dest, Result);
		return false;
	}
	if (Listing.Status != EVelumoArchiveStatus::Ok || Listing.Entries.IsEmpty())
	{
		return true;
	}

	const FString Inner = Dest + TEXT(".inner");
	DeleteTree(Inner);
	FileManager.Delete(*Inner, false, true, true);
	FVelumoExtractResult InnerResult = ExtractInto({ Nested }, Inner, InnerLimits);
	DeleteTree(Dest);
	if (InnerResult.Status != EVelumoExtractStatus::Ok)
	{
		Result = InnerResult;
		RemoveFailedFolder(Inner, Result);
		RemoveFailedFolder(Dest, Result);
		return false;
	}
	if (!FileManager.Move(*Dest, *Inner))
	{
		Result = InnerResult;
		Result.RootDir.Empty();
		Fail(Result, EVelumoExtractStatus::WriteFailed, TEXT("cannot move the nested archive's contents into place"));
		// The outer folder could not be emptied (a file in it held open); it goes now, or is named.
		RemoveFailedFolder(Inner, Result);
		RemoveFailedFolder(Dest, Result);
		return false;
	}
	Result.FileCount = InnerResult.FileCount;
	Result.TotalBytes += InnerResult.TotalBytes;
	return true;
}

FString FVelumoArchiveExtractor::FindPackageRoot(const FString& Dest)
{
	TArray<FString> Files;
	TArray<FString> Folders;
	ListTopLevel(Dest, Files, Folders);
	if (Files.Num() == 0 && Folders.Num() == 1 && !GetKeptFolderNames().Contains(FPaths::GetCleanFilename(Folders[0])))
	{
		return Dest + TEXT("/") + FPaths::GetCleanFilename(Folders[0]);
	}
	return Dest;
}
