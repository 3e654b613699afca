#include "Install/VelumoInstallPlanner.h"

#include "Archive/VelumoArchiveExtractor.h"
#include "Archive/VelumoMacMetadata.h"
#include "Install/VelumoPackageHeader.h"
#include "Install/VelumoPathRules.h"

#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

namespace
{
	const TCHAR* const ContentFolderName = TEXT("Content");
	const TCHAR* const PluginsFolderName = TEXT("Plugins");
	const TCHAR* const ConfigFolderName = TEXT("Config");
	const TCHAR* const GameRoot = TEXT("Game");
	const TCHAR* const CompanionExtensions[] = { TEXT("uexp"), TEXT("ubulk"), TEXT("uptnl") };

	/** Built once, on first use from any thread; FString keys of a TSet compare without case. */
	TSet<FString> MakeNameSet(std::initializer_list<const TCHAR*> Names)
	{
		TSet<FString> Set;
		for (const TCHAR* Name : Names)
		{
			Set.Add(Name);
		}
		return Set;
	}

	const TSet<FString>& AssetExtensions()
	{
		static const TSet<FString> Set = MakeNameSet({ TEXT("uasset"), TEXT("umap") });
		return Set;
	}

	const TSet<FString>& MediaExtensions()
	{
		static const TSet<FString> Set = MakeNameSet({
			TEXT("fbx"), TEXT("obj"), TEXT("gltf"), TEXT("glb"), TEXT("usd"), TEXT("usda"), TEXT("usdc"), TEXT("usdz"),
			TEXT("abc"), TEXT("png"), TEXT("jpg"), TEXT("jpeg"), TEXT("tga"), TEXT("exr"), TEXT("hdr"), TEXT("tif"),
			TEXT("tiff"), TEXT("psd"), TEXT("bmp"), TEXT("wav"), TEXT("mp3"), TEXT("ogg"), TEXT("flac") });
		return Set;
	}

	const TSet<FString>& CacheFolders()
	{
		static const TSet<FString> Set = MakeNameSet({ TEXT("Saved"), TEXT("Intermediate"), TEXT("DerivedDataCache") });
		return Set;
	}

	const TSet<FString>& MountRoots()
	{
		static const TSet<FString> Set = MakeNameSet({
			TEXT("Game"), TEXT("Engine"), TEXT("Temp"), TEXT("Memory"), TEXT("Config"), TEXT("Extra"), TEXT("Transient") });
		return Set;
	}

	/** The text after the last "." of the file name, lower-cased; empty without one. */
	FString LowerExtension(const FString& Path)
	{
		return FPaths::GetExtension(Path).ToLower();
	}

	FString JoinRelative(const FString& Left, const FString& Right)
	{
		return Left.IsEmpty() ? Right : Left + TEXT("/") + Right;
	}

	/** The folder part of a relative path; empty at the top. */
	FString FolderOf(const FString& RelativePath)
	{
		int32 Slash = INDEX_NONE;
		return RelativePath.FindLastChar(TEXT('/'), Slash) ? RelativePath.Left(Slash) : FString();
	}

	FString NormalizeAbsolute(const FString& Path)
	{
		FString Full = FPaths::ConvertRelativePathToFull(Path);
		FPaths::NormalizeDirectoryName(Full);
		return Full;
	}

	/** Ignoring case first, then exactly: a total order, so that the listing's order never depends on the disk's. */
	bool PathLess(const FString& A, const FString& B)
	{
		const int32 IgnoringCase = A.Compare(B, ESearchCase::IgnoreCase);
		return IgnoringCase != 0 ? IgnoringCase < 0 : A.Compare(B, ESearchCase::CaseSensitive) < 0;
	}

	/** Names (not paths) of the plain files or of the folders directly inside Folder, sorted ignoring case. */
	TArray<FString> ListFolder(const FString& Folder, bool bFiles)
	{
		TArray<FString> Names;
		IFileManager::Get().FindFiles(Names, *FPaths::Combine(Folder, TEXT("*")), bFiles, !bFiles);
		Names.Sort([](const FString& A, const FString& B)
		{
			return PathLess(A, B);
		});
		return Names;
	}

	/** Every folder directly inside Parent whose name is Name ignoring case, as the disk spells it, in ListFolder order. */
	TArray<FString> ListFoldersNamed(const FString& Parent, const TCHAR* Name)
	{
		TArray<FString> Folders = ListFolder(Parent, false);
		Folders.RemoveAll([Name](const FString& Folder)
		{
			return !Folder.Equals(Name, ESearchCase::IgnoreCase);
		});
		return Folders;
	}

	/** The name of the folder Name inside Parent as the disk spells it (ignoring case); empty when there is none. */
	FString FindChildFolder(const FString& Parent, const FString& Name)
	{
		const FString Found = FVelumoPathRules::FindChildFolder(Parent, Name);
		return Found.IsEmpty() ? FString() : FPaths::GetCleanFilename(Found);
	}

	/**
	 * The package's files that no rule has taken yet, as package-relative paths sorted ignoring case. Rules take
	 * folders as the disk spells them: on Linux Content and content are two folders, and taking one must leave the
	 * other's files for the rules after it. A second index in exact order makes every folder one range, found by
	 * binary search, so a package of many files stays linear overall.
	 */
	class FVelumoRemainingFiles
	{
	public:
		void Reset(TArray<FString> SortedPaths)
		{
			Paths = MoveTemp(SortedPaths);
			Extensions.Reset(Paths.Num());
			ExactOrder.Reset(Paths.Num());
			for (int32 Index = 0; Index < Paths.Num(); ++Index)
			{
				Extensions.Add(LowerExtension(Paths[Index]));
				ExactOrder.Add(Index);
			}
			ExactOrder.Sort([this](int32 A, int32 B)
			{
				return Paths[A].Compare(Paths[B], ESearchCase::CaseSensitive) < 0;
			});
			Taken.Init(false, Paths.Num());
		}

		int32 Num() const
		{
			return Paths.Num();
		}

		bool IsTaken(int32 Index) const
		{
			return Taken[Index];
		}

		const FString& GetPath(int32 Index) const
		{
			return Paths[Index];
		}

		const FString& GetExtension(int32 Index) const
		{
			return Extensions[Index];
		}

		/** The index of the path at a position of the exact (case-sensitive) order. */
		int32 GetExactAt(int32 Position) const
		{
			return ExactOrder[Position];
		}

		void Take(int32 Index)
		{
			Taken[Index] = true;
		}

		/** The index of a remaining path equal to Path ignoring case, or INDEX_NONE. */
		int32 Find(const FString& Path) const
		{
			const int32 First = LowerBound(Path, ESearchCase::IgnoreCase);
			for (int32 Index = First; Index < Paths.Num() && Paths[Index].Equals(Path, ESearchCase::IgnoreCase); ++Index)
			{
				if (!Taken[Index])
				{
					return Index;
				}
			}
			return INDEX_NONE;
		}

		/** The positions in exact order of every path under Folder as the disk spells it, taken or not: [First, Last). */
		void FindExactRange(const FString& Folder, int32& OutFirst, int32& OutLast) const
		{
			const FString Prefix = Folder + TEXT("/");
			OutFirst = LowerBound(Prefix, ESearchCase::CaseSensitive);
			OutLast = OutFirst;
			while (OutLast < Paths.Num() && Paths[ExactOrder[OutLast]].StartsWith(Prefix, ESearchCase::CaseSensitive))
			{
				++OutLast;
			}
		}

		/** Whether any path, taken or not, lies under Folder as the disk spells it. */
		bool HasExactUnder(const FString& Folder) const
		{
			const FString Prefix = Folder + TEXT("/");
			const int32 Position = LowerBound(Prefix, ESearchCase::CaseSensitive);
			return Position < Paths.Num() && Paths[ExactOrder[Position]].StartsWith(Prefix, ESearchCase::CaseSensitive);
		}

		/** Takes the path Folder and every path under it, spelled exactly as given; an empty Folder takes everything. */
		void RemoveUnder(const FString& Folder)
		{
			if (Folder.IsEmpty())
			{
				Taken.Init(true, Paths.Num());
				return;
			}
			const int32 Exact = LowerBound(Folder, ESearchCase::CaseSensitive);
			if (Exact < Paths.Num() && Paths[ExactOrder[Exact]].Equals(Folder, ESearchCase::CaseSensitive))
			{
				Taken[ExactOrder[Exact]] = true;
			}
			int32 First = 0;
			int32 Last = 0;
			FindExactRange(Folder, First, Last);
			for (int32 Position = First; Position < Last; ++Position)
			{
				Taken[ExactOrder[Position]] = true;
			}
		}

		TArray<FString> GetRemaining() const
		{
			TArray<FString> Result;
			for (int32 Index = 0; Index < Paths.Num(); ++Index)
			{
				if (!Taken[Index])
				{
					Result.Add(Paths[Index]);
				}
			}
			return Result;
		}

	private:
		/** The path at a position of Paths' own order (ignoring case) or of the exact order (case-sensitive). */
		const FString& PathAt(int32 Position, ESearchCase::Type Order) const
		{
			return Order == ESearchCase::CaseSensitive ? Paths[ExactOrder[Position]] : Paths[Position];
		}

		/** The first position, in the order that compares as Order does, whose path is not less than Key. */
		int32 LowerBound(const FString& Key, ESearchCase::Type Order) const
		{
			int32 First = 0;
			int32 Count = Paths.Num();
			while (Count > 0)
			{
				const int32 Half = Count / 2;
				if (PathAt(First + Half, Order).Compare(Key, Order) < 0)
				{
					First += Half + 1;
					Count -= Half + 1;
				}
				else
				{
					Count = Half;
				}
			}
			return First;
		}

		TArray<FString> Paths;
		TArray<FString> Extensions;
		/** Indices into Paths, sorted exactly (case-sensitive): the paths under one folder as spelled are one range. */
		TArray<int32> ExactOrder;
		TArray<bool> Taken;
	};

	/** The working state of one ClassifyPackage call: the plan being filled and the files not yet taken. */
	class FVelumoPackageClassifier
	{
	public:
		FVelumoPackageClassifier(const FString& PackageDir, const FString& ProjectDir)
		{
			Plan.PackageRoot = NormalizeAbsolute(PackageDir);
			Plan.ProjectDir = NormalizeAbsolute(ProjectDir);
			ProjectPlugins = FindChildFolder(Plan.ProjectDir, PluginsFolderName);
			ProjectContent = FindChildFolder(Plan.ProjectDir, ContentFolderName);
			if (ProjectContent.IsEmpty())
			{
				ProjectContent = ContentFolderName;
			}
		}

		FVelumoInstallPlan Run()
		{
			ListPackage();
			if (!DetectCompleteProject())
			{
				ScanPlugins(FString());
				FindContentRoots();
				CheckLooseAssets();
			}
			FinishClassification();
			return MoveTemp(Plan);
		}

	private:
		FString PackagePath(const FString& RelativePath) const
		{
			return RelativePath.IsEmpty() ? Plan.PackageRoot : Plan.PackageRoot + TEXT("/") + RelativePath;
		}

		/** The Plugins folder of the project as the disk spells it, or the usual name when it has none. */
		FString ProjectPluginsName() const
		{
			return ProjectPlugins.IsEmpty() ? FString(PluginsFolderName) : ProjectPlugins;
		}

		void ListPackage()
		{
			TArray<FString> Files;
			const FString Prefix = Plan.PackageRoot + TEXT("/");
			IFileManager::Get().IterateDirectoryRecursively(*Plan.PackageRoot, [&Files, &Prefix](const TCHAR* Path, bool bIsDirectory)
			{
				const FString File(Path);
				if (bIsDirectory || !File.StartsWith(Prefix, ESearchCase::IgnoreCase))
				{
					return true;
				}
				FString Relative = File.RightChop(Prefix.Len());
				// A twin beside what it describes is no file of the package: its folder goes whole, as the same folder
				// zipped elsewhere does, and the walk that copies the folder leaves the twin out.
				if (FVelumoMacMetadata::IsInMirrorFolder(Relative) || !FVelumoMacMetadata::IsTwin(File))
				{
					Files.Add(MoveTemp(Relative));
				}
				return true;
			});
			Files.Sort([](const FString& A, const FString& B)
			{
				return PathLess(A, B);
			});
			Remaining.Reset(MoveTemp(Files));
			// The twins of a __MACOSX mirror go nowhere, and neither does the mirror: taken before any rule looks, they
			// never make a second Content folder, plugin or project, and are not listed as left out.
			for (int32 Index = 0; Index < Remaining.Num(); ++Index)
			{
				const FString& Path = Remaining.GetPath(Index);
				if (FVelumoMacMetadata::IsInMirrorFolder(Path) && FVelumoMacMetadata::IsTwin(PackagePath(Path)))
				{
					Remaining.Take(Index);
				}
			}
		}

		bool DetectCompleteProject()
		{
			TArray<FString> ProjectFiles;
			for (int32 Index = 0; Index < Remaining.Num(); ++Index)
			{
				if (!Remaining.IsTaken(Index) && Remaining.GetExtension(Index) == TEXT("uproject"))
				{
					ProjectFiles.Add(Remaining.GetPath(Index));
				}
			}
			if (ProjectFiles.IsEmpty())
			{
				return false;
			}
			if (ProjectFiles.Num() > 1)
			{
				Plan.Problems.Add(TEXT("more than one .uproject: ") + FString::Join(ProjectFiles, TEXT(", ")));
				return true;
			}

			const FString Folder = FolderOf(ProjectFiles[0]);
			Plan.ProjectFile = PackagePath(ProjectFiles[0]);
			Plan.Kind |= EVelumoPackageKind::CompleteProject;
			CheckTextFileSize(ProjectFiles[0]);
			// On Linux a project may hold both Content and content: each is the project's content, as on Windows.
			for (const FString& Content : ListFoldersNamed(PackagePath(Folder), ContentFolderName))
			{
				AddContentRoot(JoinRelative(Folder, Content));
			}
			ScanPlugins(JoinRelative(Folder, PluginsFolderName));
			for (const FString& Config : ListFoldersNamed(PackagePath(Folder), ConfigFolderName))
			{
				ScanConfig(JoinRelative(Folder, Config));
			}
			// The whole project folder is taken: its Source, Binaries, caches and Config never go into the open project.
			Remaining.RemoveUnder(Folder);
			return true;
		}

		void ScanPlugins(const FString& Folder)
		{
			const FString Prefix = Folder + TEXT("/");
			TArray<int32> Candidates;
			for (int32 Index = 0; Index < Remaining.Num(); ++Index)
			{
				if (!Remaining.IsTaken(Index) && Remaining.GetExtension(Index) == TEXT("uplugin")
					&& (Folder.IsEmpty() || Remaining.GetPath(Index).StartsWith(Prefix, ESearchCase::IgnoreCase)))
				{
					Candidates.Add(Index);
				}
			}
			// The shallowest descriptor first, among equals the first in Remaining's order: a plugin's folder takes
			// whatever nested descriptors it holds. Taking only ever removes candidates, so one sort gives the same
			// order as picking the shallowest remaining one again after every plugin.
			TArray<TPair<int32, int32>> ByDepth;
			ByDepth.Reserve(Candidates.Num());
			for (const int32 Index : Candidates)
			{
				ByDepth.Emplace(CountSlashes(Remaining.GetPath(Index)), Index);
			}
			ByDepth.Sort([](const TPair<int32, int32>& A, const TPair<int32, int32>& B)
			{
				return A.Key != B.Key ? A.Key < B.Key : A.Value < B.Value;
			});
			for (const TPair<int32, int32>& Candidate : ByDepth)
			{
				if (!Remaining.IsTaken(Candidate.Value))
				{
					AddPlugin(Remaining.GetPath(Candidate.Value));
				}
			}
		}

		static int32 CountSlashes(const FString& Path)
		{
			int32 Count = 0;
			for (const TCHAR Character : Path)
			{
				Count += Character == TEXT('/') ? 1 : 0;
			}
			return Count;
		}

		void AddPlugin(const FString& DescriptorPath)
		{
			const FString Folder = FolderOf(DescriptorPath);
			const FString Name = FPaths::GetBaseFilename(DescriptorPath);
			// The name becomes a folder of the project's Plugins: ".uplugin" or "..uplugin" would name Plugins itself.
			if (!FVelumoPathRules::IsSafeSegment(Name))
			{
				// Only the descriptor is taken: the folder is no plugin, and its other files go to the rules after this one.
				Plan.Problems.Add(FString::Printf(TEXT("%s: unusable plugin name %s"), *DescriptorPath, *Name));
				Remaining.RemoveUnder(DescriptorPath);
				return;
			}
			CheckTextFileSize(DescriptorPath);
			if (PluginItems.Contains(Name))
			{
				Plan.Problems.Add(FString::Printf(TEXT("%s: a second plugin named %s"), *DescriptorPath, *Name));
			}
			else
			{
				PluginItems.Add(Name, Plan.Items.Num());
			}
			Plan.PackagePlugins.Add(Name);
			Plan.Items.Add({ PackagePath(Folder), ProjectPluginsName() + TEXT("/") + Name });
			Plan.Kind |= EVelumoPackageKind::Plugins;
			Remaining.RemoveUnder(Folder);
		}

		/** The path up to and including the first "Content" folder of a file's path; empty when there is none. */
		static FString ContentRootOf(const FString& Path)
		{
			int32 Start = 0;
			for (int32 Slash = Path.Find(TEXT("/"), ESearchCase::CaseSensitive); Slash != INDEX_NONE;
				Slash = Path.Find(TEXT("/"), ESearchCase::CaseSensitive, ESearchDir::FromStart, Slash + 1))
			{
				if (Path.Mid(Start, Slash - Start).Equals(ContentFolderName, ESearchCase::IgnoreCase))
				{
					return Path.Left(Slash);
				}
				Start = Slash + 1;
			}
			return FString();
		}

		void FindContentRoots()
		{
			struct FCandidate
			{
				FString Root;
				int32 FirstPath = 0;
			};
			// Every file under a root as the disk spells it has that root, so in exact order each root is one run.
			TArray<FCandidate> Candidates;
			for (int32 Position = 0; Position < Remaining.Num(); ++Position)
			{
				const int32 Index = Remaining.GetExactAt(Position);
				if (Remaining.IsTaken(Index))
				{
					continue;
				}
				FString Root = ContentRootOf(Remaining.GetPath(Index));
				if (Root.IsEmpty())
				{
					continue;
				}
				if (!Candidates.IsEmpty() && Candidates.Last().Root.Equals(Root, ESearchCase::CaseSensitive))
				{
					Candidates.Last().FirstPath = FMath::Min(Candidates.Last().FirstPath, Index);
					continue;
				}
				Candidates.Add({ MoveTemp(Root), Index });
			}
			// Shortest first, then in Remaining's order. A root is the first Content folder of its files' paths, so no
			// root lies inside another and each takes only its own files.
			Candidates.Sort([](const FCandidate& A, const FCandidate& B)
			{
				return A.Root.Len() != B.Root.Len() ? A.Root.Len() < B.Root.Len() : A.FirstPath < B.FirstPath;
			});
			for (const FCandidate& Candidate : Candidates)
			{
				AddContentRoot(Candidate.Root);
			}
		}

		/**
		 * Items for the Content folder's top-level entries, keeping their names in the project's Content folder. Listed
		 * from what is still untaken, not from the disk: a plugin found inside the folder has gone to Plugins already
		 * and must not come again as content.
		 */
		void AddContentRoot(const FString& Folder)
		{
			int32 First = 0;
			int32 Last = 0;
			Remaining.FindExactRange(Folder, First, Last);
			TakenBefore.Reset(Last - First + 1);
			TakenBefore.Add(0);
			for (int32 Position = First; Position < Last; ++Position)
			{
				TakenBefore.Add(TakenBefore.Last() + (Remaining.IsTaken(Remaining.GetExactAt(Position)) ? 1 : 0));
			}
			RangeStart = First;
			// A folder without files carries nothing to take, but it still goes along as the disk holds it.
			TArray<FString> EmptyFolders = ListFolder(PackagePath(Folder), false);
			EmptyFolders.RemoveAll([this, &Folder](const FString& Name)
			{
				return Remaining.HasExactUnder(Folder + TEXT("/") + Name);
			});
			AddUntaken(Folder, ProjectContent, First, Last, EmptyFolders);
			Plan.Kind |= EVelumoPackageKind::Content;
			Remaining.RemoveUnder(Folder);
		}

		/** The number of taken files among the positions [First, Last) of the exact order, inside the current root. */
		int32 CountTaken(int32 First, int32 Last) const
		{
			return TakenBefore[Last - RangeStart] - TakenBefore[First - RangeStart];
		}

		/**
		 * Items for the files under Folder at the positions [First, Last) of the exact order: a child with nothing taken
		 * goes whole, one with some files taken is looked into, one with all taken is left out. Folders first, then
		 * files, each in ListFolder order. Each level walks its own range once, so the cost follows the paths' length.
		 */
		void AddUntaken(const FString& Folder, const FString& Target, int32 First, int32 Last, const TArray<FString>& EmptyFolders)
		{
			struct FChild
			{
				FString Name;
				int32 First = 0;
				int32 Last = 0;
			};
			TArray<FChild> Folders;
			TArray<FChild> Files;
			const int32 PrefixLength = Folder.Len() + 1;
			for (int32 Position = First; Position < Last;)
			{
				const FString& Path = Remaining.GetPath(Remaining.GetExactAt(Position));
				const int32 Slash = Path.Find(TEXT("/"), ESearchCase::CaseSensitive, ESearchDir::FromStart, PrefixLength);
				if (Slash == INDEX_NONE)
				{
					Files.Add({ Path.Mid(PrefixLength), Position, Position + 1 });
					++Position;
					continue;
				}
				const FString ChildPrefix = Path.Left(Slash + 1);
				int32 Next = Position + 1;
				while (Next < Last && Remaining.GetPath(Remaining.GetExactAt(Next)).StartsWith(ChildPrefix, ESearchCase::CaseSensitive))
				{
					++Next;
				}
				Folders.Add({ Path.Mid(PrefixLength, Slash - PrefixLength), Position, Next });
				Position = Next;
			}
			for (const FString& Empty : EmptyFolders)
			{
				Folders.Add({ Empty, Last, Last });
			}
			const auto ByName = [](const FChild& A, const FChild& B) { return A.Name.Compare(B.Name, ESearchCase::IgnoreCase) < 0; };
			Folders.StableSort(ByName);
			Files.StableSort(ByName);
			for (const FChild& Child : Folders)
			{
				const int32 TakenCount = CountTaken(Child.First, Child.Last);
				const FString ChildFolder = Folder + TEXT("/") + Child.Name;
				const FString ChildTarget = Target + TEXT("/") + Child.Name;
				if (TakenCount == 0)
				{
					Plan.Items.Add({ PackagePath(ChildFolder), ChildTarget });
				}
				else if (TakenCount < Child.Last - Child.First)
				{
					AddUntaken(ChildFolder, ChildTarget, Child.First, Child.Last, {});
				}
			}
			for (const FChild& Child : Files)
			{
				if (CountTaken(Child.First, Child.Last) == 0)
				{
					Plan.Items.Add({ PackagePath(Folder + TEXT("/") + Child.Name), Target + TEXT("/") + Child.Name });
				}
			}
		}

		void ScanConfig(const FString& Folder)
		{
			const FString Absolute = PackagePath(Folder);
			for (const FString& Name : ListFolder(Absolute, true))
			{
				if (!Name.StartsWith(TEXT("Default"), ESearchCase::IgnoreCase) || LowerExtension(Name) != TEXT("ini")
					|| !CheckTextFileSize(JoinRelative(Folder, Name)))
				{
					continue;
				}
				TArray<FString> Lines;
				FFileHelper::LoadFileToStringArray(Lines, *(Absolute + TEXT("/") + Name));
				for (FString& Line : Lines)
				{
					Line.TrimStartAndEndInline();
					if (Line.StartsWith(TEXT("[")) && Line.EndsWith(TEXT("]")))
					{
						Plan.ConfigNotCarried.Add(Name + TEXT(" ") + Line);
					}
				}
			}
		}

		/** False, with a problem line, when the package's text file is too large to be read. */
		bool CheckTextFileSize(const FString& RelativePath)
		{
			if (FVelumoInstallPlanner::IsTextFileSmallEnough(PackagePath(RelativePath)))
			{
				return true;
			}
			Plan.Problems.Add(FString::Printf(TEXT("%s: too large to read (more than %lld bytes)"), *RelativePath,
				FVelumoInstallPlanner::MaxTextFileBytes));
			return false;
		}

		void CheckLooseAssets()
		{
			TArray<FString> Assets;
			for (int32 Index = 0; Index < Remaining.Num(); ++Index)
			{
				if (!Remaining.IsTaken(Index) && AssetExtensions().Contains(Remaining.GetExtension(Index)))
				{
					Assets.Add(Remaining.GetPath(Index));
				}
			}
			for (const FString& Asset : Assets)
			{
				PlaceLooseAsset(Asset);
			}
		}

		void PlaceLooseAsset(const FString& Asset)
		{
			const FVelumoPackageHeader Header = FVelumoPackageHeaderReader::ReadVersion(PackagePath(Asset));
			Remaining.RemoveUnder(Asset);
			if (!Header.bValid)
			{
				Plan.Problems.Add(Header.bUnversioned ? FVelumoInstallPlanner::CookedPackageProblem(Asset)
					: FString::Printf(Header.bNewerEngine ? TEXT("%s: saved by a newer engine") : TEXT("%s: its package name cannot be read"), *Asset));
				return;
			}

			FString Root;
			FString Rest;
			// Both parts become folders of the project: the root one safe segment (no "..", no backslash), the
			// rest a clean relative path.
			const bool bSplit = Header.PackageName.Mid(1).Split(TEXT("/"), &Root, &Rest, ESearchCase::CaseSensitive);
			if (!bSplit || Rest.IsEmpty() || !FVelumoPathRules::IsSafeSegment(Root) || !FVelumoArchiveExtractor::SanitizeEntryPath(Rest).Equals(Rest))
			{
				Plan.Problems.Add(FString::Printf(TEXT("%s: unusable package name %s"), *Asset, *Header.PackageName));
				return;
			}

			const FString ContentTarget = Root.Equals(GameRoot, ESearchCase::IgnoreCase) ? ProjectContent : FindPluginContentTarget(Root);
			if (ContentTarget.IsEmpty())
			{
				Plan.Problems.Add(FString::Printf(TEXT("%s: saved in plugin %s, which this project does not have"), *Asset, *Root));
				return;
			}

			const FString Target = ContentTarget + TEXT("/") + Rest;
			Plan.Items.Add({ PackagePath(Asset), Target + TEXT(".") + FPaths::GetExtension(Asset) });
			const FString Stem = Asset.LeftChop(FPaths::GetExtension(Asset).Len() + 1);
			for (const TCHAR* Companion : CompanionExtensions)
			{
				const int32 Index = Remaining.Find(Stem + TEXT(".") + Companion);
				if (Index != INDEX_NONE)
				{
					// The path as the disk spells it: on Linux Thing.UEXP is not Thing.uexp.
					const FString CompanionPath = Remaining.GetPath(Index);
					Plan.Items.Add({ PackagePath(CompanionPath), Target + TEXT(".") + Companion });
					Remaining.RemoveUnder(CompanionPath);
				}
			}
			Plan.Kind |= EVelumoPackageKind::LooseAssets;
		}

		/** "Plugins/<Root>/Content" as the disk spells it, or empty when neither the package nor the project has that plugin. */
		FString FindPluginContentTarget(const FString& Root)
		{
			if (const FString* Known = PluginContentTargets.Find(Root))
			{
				return *Known;
			}
			FString Target;
			if (const int32* PluginItem = PluginItems.Find(Root))
			{
				const FVelumoInstallItem& Item = Plan.Items[*PluginItem];
				const FString Content = FindChildFolder(Item.Source, ContentFolderName);
				Target = Item.Target + TEXT("/") + (Content.IsEmpty() ? FString(ContentFolderName) : Content);
			}
			else if (!ProjectPlugins.IsEmpty())
			{
				const FString PluginsPath = FPaths::Combine(Plan.ProjectDir, ProjectPlugins);
				const FString Folder = FindChildFolder(PluginsPath, Root);
				if (!Folder.IsEmpty())
				{
					const FString Content = FindChildFolder(FPaths::Combine(PluginsPath, Folder), ContentFolderName);
					Target = ProjectPlugins + TEXT("/") + Folder + TEXT("/") + (Content.IsEmpty() ? FString(ContentFolderName) : Content);
				}
			}
			PluginContentTargets.Add(Root, Target);
			return Target;
		}

		void FinishClassification()
		{
			TArray<int32> Media;
			for (int32 Index = 0; Index < Remaining.Num(); ++Index)
			{
				if (!Remaining.IsTaken(Index) && MediaExtensions().Contains(Remaining.GetExtension(Index)))
				{
					Media.Add(Index);
				}
			}
			// Media beside installable content, or in a package with problems, are not imported.
			if (Plan.Items.IsEmpty() && Plan.Problems.IsEmpty() && !Media.IsEmpty())
			{
				for (const int32 Index : Media)
				{
					Plan.MediaFiles.Add(PackagePath(Remaining.GetPath(Index)));
					Remaining.Take(Index);
				}
				Plan.Kind |= EVelumoPackageKind::SourceMedia;
			}
			Plan.NotInstalled = Remaining.GetRemaining();

			if (Plan.Kind == 0 && Plan.Problems.IsEmpty())
			{
				TArray<FString> Found;
				TSet<FString> Seen;
				for (const FString& Path : Plan.NotInstalled)
				{
					FString Extension = TEXT(".") + LowerExtension(Path);
					bool bSeen = false;
					Seen.Add(Extension, &bSeen);
					if (!bSeen)
					{
						Found.Add(MoveTemp(Extension));
					}
				}
				Plan.Kind = EVelumoPackageKind::NothingInstallable;
				Plan.Problems.Add(TEXT("nothing in this package can be installed automatically (found: ") + FString::Join(Found, TEXT(", ")) + TEXT(")"));
			}

			TSet<FString> Targets;
			for (const FVelumoInstallItem& Item : Plan.Items)
			{
				bool bAlreadyThere = false;
				Targets.Add(Item.Target, &bAlreadyThere);
				if (bAlreadyThere)
				{
					Plan.Problems.Add(FString::Printf(TEXT("%s: two files in the package go to the same place"), *Item.Target));
				}
			}
			AddNestedTargetProblems();
		}

		/**
		 * An item inside another (a loose asset placed in a plugin or a Content folder that the package also brings)
		 * goes into the new outer folder after it. Two cases cannot be installed: the outer folder brings a file at
		 * the inner item's place too, and the outer target exists already in the project, where replacing it would
		 * take the inner one's old file along into the backup whatever the user chose for it.
		 */
		void AddNestedTargetProblems()
		{
			TArray<FString> Targets;
			Targets.Reserve(Plan.Items.Num());
			for (const FVelumoInstallItem& Item : Plan.Items)
			{
				Targets.Add(Item.Target);
			}
			// Both looked for as Windows finds them, every level ignoring case: the installer meets the project's
			// Content/trees for the package's Content/Trees, and on Windows Trees/elm.uasset is Trees/Elm.uasset.
			FVelumoDiskSpelling PackageSpelling(Plan.PackageRoot);
			FVelumoDiskSpelling ProjectSpelling(Plan.ProjectDir);
			for (const FVelumoNestedPath& Nested : FVelumoPathRules::FindNestedPaths(Targets))
			{
				const FVelumoInstallItem& Inner = Plan.Items[Nested.Inner];
				const FVelumoInstallItem& Outer = Plan.Items[Nested.Outer];
				// A plugin whose .uplugin is at the top of the package has the package itself as its source.
				const FString OuterSource = Outer.Source.Len() > Plan.PackageRoot.Len()
					? Outer.Source.Mid(Plan.PackageRoot.Len() + 1) : FString();
				const FString Brought = JoinRelative(OuterSource, Inner.Target.Mid(Outer.Target.Len() + 1));
				if (PackageSpelling.Exists(Brought))
				{
					Plan.Problems.Add(FString::Printf(TEXT("%s: two files in the package go to the same place"), *Inner.Target));
				}
				else if (ProjectSpelling.Exists(Outer.Target))
				{
					Plan.Problems.Add(FString::Printf(TEXT("%s: lies inside %s, which the package also installs and this project already has"),
						*Inner.Target, *Outer.Target));
				}
			}
		}

		FVelumoInstallPlan Plan;
		FVelumoRemainingFiles Remaining;
		/** The project's own Plugins folder as spelled on disk; empty when it has none. */
		FString ProjectPlugins;
		/** The project's Content folder as spelled on disk, else "Content". */
		FString ProjectContent;
		/** The item of each package plugin by name (the first of a name), ignoring case. */
		TMap<FString, int32> PluginItems;
		/** Keyed by package-name root, ignoring case; an empty value means the plugin is not there. */
		TMap<FString, FString> PluginContentTargets;
		/** For the root that AddContentRoot works on: how many files are taken before each position of its range. */
		TArray<int32> TakenBefore;
		/** The exact-order position where that range starts. */
		int32 RangeStart = 0;
	};
}

FVelumoInstallPlan FVelumoInstallPlanner::ClassifyPackage(const FString& PackageDir, const FString& ProjectDir)
{
	FVelumoPackageClassifier Classifier(PackageDir, ProjectDir);
	return Classifier.Run();
}

FVelumoInstallPlan FVelumoInstallPlanner::PlanCompleteProject(const FVelumoInstallPlan& Classified, const FString& ParentFolder)
{
	FVelumoInstallPlan Plan;
	Plan.PackageRoot = Classified.PackageRoot;
	Plan.ProjectFile = Classified.ProjectFile;
	Plan.Problems = Classified.Problems;
	Plan.Kind = EVelumoPackageKind::CompleteProject;
	if (Plan.ProjectFile.IsEmpty())
	{
		Plan.Problems.Add(TEXT("the package is not a complete project"));
		return Plan;
	}

	// The project's name becomes a folder of ParentFolder: ".uproject" would make ParentFolder itself the project.
	const FString Name = FPaths::GetBaseFilename(Plan.ProjectFile);
	if (!FVelumoPathRules::IsSafeSegment(Name))
	{
		Plan.Problems.Add(FString::Printf(TEXT("%s: unusable project name"), *FPaths::GetCleanFilename(Plan.ProjectFile)));
		return Plan;
	}
	Plan.ProjectDir = NormalizeAbsolute(FPaths::Combine(ParentFolder, Name));
	if (IFileManager::Get().DirectoryExists(*Plan.ProjectDir) || IFileManager::Get().FileExists(*Plan.ProjectDir))
	{
		Plan.Problems.Add(FString::Printf(TEXT("%s already exists"), *Plan.ProjectDir));
	}

	const FString SourceFolder = FPaths::GetPath(Plan.ProjectFile);
	for (const FString& Folder : ListFolder(SourceFolder, false))
	{
		if (!CacheFolders().Contains(Folder) && !FVelumoMacMetadata::IsMirrorFolder(SourceFolder, Folder))
		{
			Plan.Items.Add({ SourceFolder + TEXT("/") + Folder, Folder });
		}
	}
	for (const FString& File : ListFolder(SourceFolder, true))
	{
		if (!FVelumoMacMetadata::IsTwin(SourceFolder + TEXT("/") + File))
		{
			Plan.Items.Add({ SourceFolder + TEXT("/") + File, File });
		}
	}
	return Plan;
}

bool FVelumoInstallPlanner::IsAssetFile(const FString& Path)
{
	return AssetExtensions().Contains(LowerExtension(Path));
}

bool FVelumoInstallPlanner::IsMountRoot(const FString& Root)
{
	return MountRoots().Contains(Root);
}

bool FVelumoInstallPlanner::IsTextFileSmallEnough(const FString& Path)
{
	return IFileManager::Get().FileSize(*Path) <= MaxTextFileBytes;
}

FString FVelumoInstallPlanner::CookedPackageProblem(const FString& RelativePath)
{
	return FString::Printf(TEXT("%s: cooked package, cannot be used in the editor"), *RelativePath);
}

bool FVelumoInstallPlanner::WalkItemFolder(IPlatformFile& PlatformFile, const FString& SourceDir, TFunctionRef<bool(const FString&, bool)> Visitor)
{
	const FString Prefix = SourceDir + TEXT("/");
	return PlatformFile.IterateDirectoryRecursively(*SourceDir, [&](const TCHAR* Entry, bool bIsDirectory)
	{
		FString Path = Entry;
		FPaths::NormalizeFilename(Path);
		// A twin lies wherever its file does, in a plugin's folder as much as at the top of a package: Finder's
		// Compress of a plugin's own items puts the mirror inside the plugin, macOS tar each twin beside its file.
		const bool bMirrorFolder = bIsDirectory && Path.StartsWith(Prefix, ESearchCase::IgnoreCase)
			&& FVelumoMacMetadata::IsInMirrorFolder(Path.Mid(Prefix.Len()));
		if (bMirrorFolder || (!bIsDirectory && FVelumoMacMetadata::IsTwin(Path)))
		{
			return true;
		}
		return Visitor(Path, bIsDirectory);
	});
}

TArray<FString> FVelumoInstallPlanner::ListItemFiles(const FString& Source)
{
	TArray<FString> Files;
	if (IFileManager::Get().FileExists(*Source))
	{
		Files.Add(Source);
		return Files;
	}
	if (!IFileManager::Get().DirectoryExists(*Source))
	{
		return Files;
	}
	WalkItemFolder(FPlatformFileManager::Get().GetPlatformFile(), Source, [&Files](const FString& Path, bool bIsDirectory)
	{
		if (!bIsDirectory)
		{
			Files.Add(Path);
		}
		return true;
	});
	return Files;
}

TArray<FString> FVelumoInstallPlan::GetAssetFiles() const
{
	TArray<FString> Result;
	for (const FVelumoInstallItem& Item : Items)
	{
		if (!IFileManager::Get().DirectoryExists(*Item.Source))
		{
			if (FVelumoInstallPlanner::IsAssetFile(Item.Source))
			{
				Result.Add(Item.Source);
			}
			continue;
		}
		for (FString& File : FVelumoInstallPlanner::ListItemFiles(Item.Source))
		{
			if (FVelumoInstallPlanner::IsAssetFile(File))
			{
				Result.Add(MoveTemp(File));
			}
		}
	}
	return Result;
}
