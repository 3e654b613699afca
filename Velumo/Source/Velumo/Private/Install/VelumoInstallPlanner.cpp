#include "Install/VelumoInstallPlanner.h"

#include "Archive/VelumoArchiveExtractor.h"
#include "Install/VelumoPackageHeader.h"
#include "Install/VelumoPathRules.h"

#include "HAL/FileManager.h"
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

	/** Names (not paths) of the plain files or of the folders directly inside Folder, sorted ignoring case. */
	TArray<FString> ListFolder(const FString& Folder, bool bFiles)
	{
		TArray<FString> Names;
		IFileManager::Get().FindFiles(Names, *FPaths::Combine(Folder, TEXT("*")), bFiles, !bFiles);
		Names.StableSort([](const FString& A, const FString& B)
		{
			return A.Compare(B, ESearchCase::IgnoreCase) < 0;
		});
		return Names;
	}

	/** The name of the folder Name inside Parent as the disk spells it (ignoring case); empty when there is none. */
	FString FindChildFolder(const FString& Parent, const FString& Name)
	{
		const FString Found = FVelumoPathRules::FindChildFolder(Parent, Name);
		return Found.IsEmpty() ? FString() : FPaths::GetCleanFilename(Found);
	}

	/**
	 * The package's files that no rule has taken yet, as package-relative paths sorted ignoring case. Taking a
	 * folder only marks its range, found by binary search, so a package of many files stays linear overall.
	 */
	class FVelumoRemainingFiles
	{
	public:
		void Reset(TArray<FString> SortedPaths)
		{
			Paths = MoveTemp(SortedPaths);
			Extensions.Reset(Paths.Num());
			for (const FString& Path : Paths)
			{
				Extensions.Add(LowerExtension(Path));
			}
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

		void Take(int32 Index)
		{
			Taken[Index] = true;
		}

		/** The index of a remaining path equal to Path ignoring case, or INDEX_NONE. */
		int32 Find(const FString& Path) const
		{
			for (int32 Index = LowerBound(Path); Index < Paths.Num() && Paths[Index].Equals(Path, ESearchCase::IgnoreCase); ++Index)
			{
				if (!Taken[Index])
				{
					return Index;
				}
			}
			return INDEX_NONE;
		}

		/** Takes the path Folder and every path under it; an empty Folder takes everything. */
		void RemoveUnder(const FString& Folder)
		{
			if (Folder.IsEmpty())
			{
				Taken.Init(true, Paths.Num());
				return;
			}
			for (int32 Index = LowerBound(Folder); Index < Paths.Num() && Paths[Index].Equals(Folder, ESearchCase::IgnoreCase); ++Index)
			{
				Taken[Index] = true;
			}
			const FString Prefix = Folder + TEXT("/");
			for (int32 Index = LowerBound(Prefix); Index < Paths.Num() && Paths[Index].StartsWith(Prefix, ESearchCase::IgnoreCase); ++Index)
			{
				Taken[Index] = true;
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
		int32 LowerBound(const FString& Key) const
		{
			int32 First = 0;
			int32 Count = Paths.Num();
			while (Count > 0)
			{
				const int32 Half = Count / 2;
				if (Paths[First + Half].Compare(Key, ESearchCase::IgnoreCase) < 0)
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
				if (!bIsDirectory && File.StartsWith(Prefix, ESearchCase::IgnoreCase))
				{
					Files.Add(File.RightChop(Prefix.Len()));
				}
				return true;
			});
			Files.StableSort([](const FString& A, const FString& B)
			{
				return A.Compare(B, ESearchCase::IgnoreCase) < 0;
			});
			Remaining.Reset(MoveTemp(Files));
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
			const FString Content = FindChildFolder(PackagePath(Folder), ContentFolderName);
			if (!Content.IsEmpty())
			{
				AddContentRoot(JoinRelative(Folder, Content));
			}
			ScanPlugins(JoinRelative(Folder, PluginsFolderName));
			const FString Config = FindChildFolder(PackagePath(Folder), ConfigFolderName);
			if (!Config.IsEmpty())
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
				Plan.Problems.Add(FString::Printf(TEXT("%s: unusable plugin name %s"), *DescriptorPath, *Name));
				Remaining.RemoveUnder(Folder);
				return;
			}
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
			TArray<FCandidate> Candidates;
			TMap<FString, int32> CandidateIndex;
			for (int32 Index = 0; Index < Remaining.Num(); ++Index)
			{
				if (Remaining.IsTaken(Index))
				{
					continue;
				}
				FString Root = ContentRootOf(Remaining.GetPath(Index));
				if (!Root.IsEmpty() && !CandidateIndex.Contains(Root))
				{
					CandidateIndex.Add(Root, Candidates.Num());
					Candidates.Add({ MoveTemp(Root), Index });
				}
			}
			// Shortest first, then in the order found. A root nested in a taken one has gone with it, and the
			// files of one root are taken all together, so looking at the first file of a root is enough.
			Candidates.StableSort([](const FCandidate& A, const FCandidate& B)
			{
				return A.Root.Len() < B.Root.Len();
			});
			for (const FCandidate& Candidate : Candidates)
			{
				if (!Remaining.IsTaken(Candidate.FirstPath))
				{
					AddContentRoot(Candidate.Root);
				}
			}
		}

		void AddContentRoot(const FString& Folder)
		{
			const FString Absolute = PackagePath(Folder);
			for (const bool bFiles : { false, true })
			{
				for (const FString& Name : ListFolder(Absolute, bFiles))
				{
					Plan.Items.Add({ Absolute + TEXT("/") + Name, ProjectContent + TEXT("/") + Name });
				}
			}
			Plan.Kind |= EVelumoPackageKind::Content;
			Remaining.RemoveUnder(Folder);
		}

		void ScanConfig(const FString& Folder)
		{
			const FString Absolute = PackagePath(Folder);
			for (const FString& Name : ListFolder(Absolute, true))
			{
				if (!Name.StartsWith(TEXT("Default"), ESearchCase::IgnoreCase) || LowerExtension(Name) != TEXT("ini"))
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
		 * An item inside another (a loose asset placed in a plugin or a Content folder that the package also
		 * brings) cannot be decided on by itself: replacing the outer one takes the inner one's old file along
		 * into the backup, whatever the user chose for it. The items come from different places of the package,
		 * so they cannot be made one item either.
		 */
		void AddNestedTargetProblems()
		{
			TArray<FString> Targets;
			Targets.Reserve(Plan.Items.Num());
			for (const FVelumoInstallItem& Item : Plan.Items)
			{
				Targets.Add(Item.Target);
			}
			for (const FVelumoNestedPath& Nested : FVelumoPathRules::FindNestedPaths(Targets))
			{
				Plan.Problems.Add(FString::Printf(TEXT("%s: lies inside %s, which the package also installs"), *Targets[Nested.Inner],
					*Targets[Nested.Outer]));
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
		if (!CacheFolders().Contains(Folder))
		{
			Plan.Items.Add({ SourceFolder + TEXT("/") + Folder, Folder });
		}
	}
	for (const FString& File : ListFolder(SourceFolder, true))
	{
		Plan.Items.Add({ SourceFolder + TEXT("/") + File, File });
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

FString FVelumoInstallPlanner::CookedPackageProblem(const FString& RelativePath)
{
	return FString::Printf(TEXT("%s: cooked package, cannot be used in the editor"), *RelativePath);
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
		TArray<FString> Files;
		IFileManager::Get().FindFilesRecursive(Files, *Item.Source, TEXT("*"), true, false);
		for (FString& File : Files)
		{
			if (FVelumoInstallPlanner::IsAssetFile(File))
			{
				Result.Add(MoveTemp(File));
			}
		}
	}
	return Result;
}
