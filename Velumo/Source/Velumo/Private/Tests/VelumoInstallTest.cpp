/*
 * Editor automation tests for the package install pipeline: classifying an unpacked package
 * against a project, reading asset headers, analyzing dependencies, keeping the install record
 * history, executing plans with backups and roll-back, importing media, and ignoring metadata
 * twins that archives carry. Each scenario builds a throw-away FVelumoInstallTestStage under the
 * project's Saved folder and writes files into its Stage and Project. It then classifies or
 * analyzes the stage, and often installs the resulting plan through the Install helper. Failure
 * paths use FVelumoFaultyPlatformFile, scoped to the fixture's Root, to fail, cut short or hold
 * file operations while it lives. Assets with real headers come from the running editor through
 * SaveTestAsset, and scenarios that need an odd header patch them byte by byte afterwards.
 */
#include "Archive/VelumoArchiveExtractor.h"
#include "Install/VelumoEngineInfo.h"
#include "Install/VelumoInstaller.h"
#include "Install/VelumoInstallPlanner.h"
#include "Install/VelumoInstallRecords.h"
#include "Install/VelumoPackageAnalyzer.h"
#include "Install/VelumoPackageHeader.h"
#include "Install/VelumoPathRules.h"
#include "Tests/VelumoFakeServer.h"
#include "Tests/VelumoFaultyPlatformFile.h"
#include "Tests/VelumoTestPackages.h"

#include "Curves/CurveFloat.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformAtomics.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/AutomationTest.h"
#include "Misc/Base64.h"
#include "Misc/DateTime.h"
#include "Misc/EngineVersion.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	// Builds the default identity once, so every install in these tests records res-1 at v1 unless
	// a scenario passes its own record; the records and execute tests compare against exactly
	// these two strings.
	FVelumoInstallRecord MakeTestResource()
	{
		FVelumoInstallRecord Resource;
		Resource.ResourceId = TEXT("res-1");
		Resource.Version = TEXT("v1");
		return Resource;
	}

	/** The identity that the install tests record for what they install, unless a scenario names another. */
	const FVelumoInstallRecord TestResource = MakeTestResource();

	/** A throw-away unpacked package (Stage) beside a throw-away project (Project), both under Root. */
	struct FVelumoInstallTestStage
	{
		// Root is a fresh short-GUID folder under Saved/VelumoTests, made absolute so Stage,
		// Project and every path built from them are full paths; a new GUID per fixture keeps
		// scenarios that run one after another from seeing each other's files.
		FVelumoInstallTestStage()
			: Root(FPaths::ConvertRelativePathToFull(
				FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"), FGuid::NewGuid().ToString(EGuidFormats::Short))))
			, Stage(FPaths::Combine(Root, TEXT("stage")))
			, Project(FPaths::Combine(Root, TEXT("project")))
		{
			// Stage exists even when a scenario writes nothing into it, so classifying an empty
			// package still reads an existing folder.
			IFileManager::Get().MakeDirectory(*Stage, true);
			// Project starts with an empty Content folder, as a real project has; SnapshotTree
			// therefore always lists "folder Content", in the before and after snapshots alike.
			IFileManager::Get().MakeDirectory(*FPaths::Combine(Project, TEXT("Content")), true);
		}

		~FVelumoInstallTestStage()
		{
			// A scenario may leave read-only files; clearing the flags first lets the whole tree go.
			TArray<FString> Files;
			// Collects files only (files true, directories false): the read-only flags that
			// scenarios set are on files, and they would stop the recursive delete below.
			IFileManager::Get().FindFilesRecursive(Files, *Root, TEXT("*"), true, false);
			for (const FString& File : Files)
			{
				FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*File, false);
			}
			// Recursive delete with RequireExists false, so a fixture whose Root is already gone
			// still tears down without complaint.
			IFileManager::Get().DeleteDirectory(*Root, false, true);
		}

		// Copying is refused because two copies would both delete the same Root when destroyed.
		FVelumoInstallTestStage(const FVelumoInstallTestStage&) = delete;
		FVelumoInstallTestStage& operator=(const FVelumoInstallTestStage&) = delete;

		// Static so it can read from any folder, including a backup folder an install returns; the
		// load result is ignored, so a missing file gives an empty string, which text comparisons
		// then report as a mismatch.
		static FString ReadFile(const FString& Folder, const FString& RelativePath)
		{
			FString Text;
			FFileHelper::LoadFileToString(Text, *FPaths::Combine(Folder, RelativePath));
			return Text;
		}

		// Relative paths use forward slashes and are joined under Project, so
		// Content/Trees/oak.uasset checks Project/Content/Trees/oak.uasset.
		bool ProjectFileExists(const FString& RelativePath) const
		{
			return IFileManager::Get().FileExists(*FPaths::Combine(Project, RelativePath));
		}

		// Classifies the stage as a package for this fixture's project; most scenarios inspect
		// this plan directly and some then pass it to Install.
		FVelumoInstallPlan Classify() const
		{
			return FVelumoInstallPlanner::ClassifyPackage(Stage, Project);
		}

		// Unique per fixture; everything the fixture creates lives under it, and each
		// FVelumoFaultyPlatformFile in these tests is scoped to it.
		FString Root;
		// The folder that plays the unpacked package.
		FString Stage;
		// The folder that plays the target project, with Content made by the constructor.
		FString Project;
	};

	// Writes Text under Folder; the tests rely on the save creating any missing folders. Most
	// scenarios only need a file to exist and write a single x, while descriptors get {} so they
	// parse as JSON.
	void WriteStageFile(const FString& Folder, const FString& RelativePath, const FString& Text)
	{
		FFileHelper::SaveStringToFile(Text, *FPaths::Combine(Folder, RelativePath));
	}

	/** Installs the plan as the given resource (TestResource unless named), as the install flow would. */
	FVelumoExecutePlanResult Install(const FVelumoInstallPlan& Plan, const TMap<FString, EVelumoConflictChoice>& Decisions = {},
		const FVelumoInstallProgress& Progress = nullptr, const int32* CancelFlag = nullptr, const FVelumoInstallRecord& Resource = TestResource)
	{
		// Decisions map a conflicting target, spelled as PreviewConflicts names it, to Skip or
		// Replace; a conflict left out of the map makes the install refuse, as the Execute test
		// shows. Only the resource id and version reach ExecutePlan, so any Files or BackupDir set
		// on Resource play no part.
		return FVelumoInstaller::ExecutePlan(Plan, Decisions, { Resource.ResourceId, Resource.Version }, Progress, CancelFlag);
	}

	/** Every file under Folder, however deep; folders are not counted. */
	int32 CountFiles(const FString& Folder)
	{
		TArray<FString> Files;
		// The same files-only recursive search the fixture's clean-up uses; rolled-back scenarios
		// compare its count with the number of files the project held before.
		IFileManager::Get().FindFilesRecursive(Files, *Folder, TEXT("*"), true, false);
		return Files.Num();
	}

	/**
	 * A real package: one curve named after the package's short name, saved by the running editor to
	 * Folder/<short name>.uasset (SAVE_Unversioned_Native saves it without versions, as a cook does).
	 */
	void SaveTestAsset(const FString& Folder, const FString& LongPackageName, uint32 SaveFlags = SAVE_None)
	{
		// CreatePackage returns the in-memory package of that name if one is still there, rather
		// than a new one.
		UPackage* Package = CreatePackage(*LongPackageName);
		const FString ShortName = FPackageName::GetShortName(LongPackageName);
		// The curve takes the short name, so the object name, the file name and the last segment
		// of the header's package name agree.
		UCurveFloat* Curve = NewObject<UCurveFloat>(Package, FName(*ShortName), RF_Public | RF_Standalone);
		FSavePackageArgs SaveArgs;
		// Public and Standalone top-level flags make the curve the asset the package is saved
		// around.
		SaveArgs.TopLevelFlags = RF_Public | RF_Standalone;
		SaveArgs.SaveFlags = SaveFlags;
		// Saved straight into Folder, not into the mount's folder on disk, so where the file lies
		// and the package name its header reports can differ, which the loose-asset scenarios
		// depend on.
		UPackage::SavePackage(Package, Curve, *FPaths::Combine(Folder, ShortName + TEXT(".uasset")), SaveArgs);
		// Clearing the flags and marking the curve and package as garbage lets the next collection
		// free them, so a later save of the same long name does not meet this curve still alive
		// inside the package.
		Curve->ClearFlags(RF_Public | RF_Standalone);
		Curve->MarkAsGarbage();
		Package->MarkAsGarbage();
	}

	/**
	 * Overwrites the first occurrence of From's bytes in the file with To's, of the same length: the summary's
	 * package name comes before the name table, so this changes the name that the header reports.
	 */
	bool PatchAnsiText(const FString& File, const FString& From, const FString& To)
	{
		TArray<uint8> Bytes;
		// The lengths must match because bytes are overwritten in place; a longer name would shift
		// every offset after it. A load failure also returns false here.
		if (From.Len() != To.Len() || !FFileHelper::LoadFileToArray(Bytes, *File))
		{
			return false;
		}
		// Tries every start position; the bound keeps Start + Matched inside the array, and the
		// first full match wins.
		for (int32 Start = 0; Start + From.Len() <= Bytes.Num(); ++Start)
		{
			int32 Matched = 0;
			// Compares each file byte with the low byte of the character, so only ASCII names
			// patch correctly.
			while (Matched < From.Len() && Bytes[Start + Matched] == static_cast<uint8>(From[Matched]))
			{
				++Matched;
			}
			if (Matched == From.Len())
			{
				for (int32 Index = 0; Index < To.Len(); ++Index)
				{
					Bytes[Start + Index] = static_cast<uint8>(To[Index]);
				}
				// Saves and returns at the first match, so any later occurrence keeps the saved
				// name.
				return FFileHelper::SaveArrayToFile(Bytes, *File);
			}
		}
		// No occurrence found: the file is left unchanged and false makes the caller's TestTrue
		// fail.
		return false;
	}

	/** Raises the file's UE5 object version (the fifth int32 of the summary) by one, as a newer engine would write it. */
	bool MakeNewerEngineAsset(const FString& File)
	{
		// Four int32 fields come before the UE5 version, 4 x 4 = 16 bytes.
		constexpr int32 FileVersionUE5Offset = 16;
		TArray<uint8> Bytes;
		// Fewer than 20 bytes hold no whole field to raise.
		if (!FFileHelper::LoadFileToArray(Bytes, *File) || Bytes.Num() < FileVersionUE5Offset + 4)
		{
			return false;
		}
		uint32 Version = 0;
		// Reads the field little-endian, starting from the highest byte: bytes 10, 4, 0, 0 at
		// offsets 16 to 19 give 4 x 256 + 10 = 1034.
		for (int32 Index = 3; Index >= 0; --Index)
		{
			Version = (Version << 8) | Bytes[FileVersionUE5Offset + Index];
		}
		// One above the version this editor wrote, so the reader meets a version the running
		// engine does not know, which the Analyze test expects to be reported as a newer engine's.
		++Version;
		for (int32 Index = 0; Index < 4; ++Index)
		{
			// Writes the raised value back lowest byte first, matching the read.
			Bytes[FileVersionUE5Offset + Index] = static_cast<uint8>(Version >> (8 * Index));
		}
		return FFileHelper::SaveArrayToFile(Bytes, *File);
	}

	// FString's == ignores case, so a target spelled plugins/treetools/... still matches;
	// scenarios that care about the exact spelling check it afterwards with TestExactText. Returns
	// null when no item matches, which the TestNull checks rely on.
	const FVelumoInstallItem* FindItemByTarget(const TArray<FVelumoInstallItem>& Items, const FString& Path)
	{
		return Items.FindByPredicate([&Path](const FVelumoInstallItem& Item)
		{
			return Item.Target == Path;
		});
	}

	// First line holding Text anywhere; Contains ignores case by default, so problem lines are
	// matched by a fragment rather than in full.
	const FString* FindLineContaining(const TArray<FString>& Lines, const FString& Text)
	{
		return Lines.FindByPredicate([&Text](const FString& Line)
		{
			return Line.Contains(Text);
		});
	}
}

// Classification of staged layouts: a plugin beside content and extras, a plugin at the package
// root, a complete project into this project and into a new folder, loose assets placed by their
// headers, a plugin-mounted loose asset, source media and an unsupported format.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoClassifyTest, "Velumo.Install.Classify",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoClassifyTest::RunTest(const FString&)
{
	{
		const FVelumoInstallTestStage Fixture;
		// A plugin folder, a Content folder with a map in a subfolder, and previews and a readme
		// at the top.
		WriteStageFile(Fixture.Stage, TEXT("TreeTools/TreeTools.uplugin"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("TreeTools/Content/Icons/leaf.uasset"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Trees/oak.uasset"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Trees/Maps/Forest.umap"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("Previews/shot.png"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("README.txt"), TEXT("x"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		// Kind is a bit set, so one package can be plugins and content at once.
		TestTrue(TEXT("plugin found"), (Plan.Kind & EVelumoPackageKind::Plugins) != 0);
		TestTrue(TEXT("content found"), (Plan.Kind & EVelumoPackageKind::Content) != 0);
		// The plugin's folder is named after its descriptor and becomes one item holding
		// everything under it.
		TestNotNull(TEXT("plugin goes to Plugins/<name>"), FindItemByTarget(Plan.Items, TEXT("Plugins/TreeTools")));
		TestNotNull(TEXT("content keeps its folder name"), FindItemByTarget(Plan.Items, TEXT("Content/Trees")));
		// TreeTools/Content belongs to the plugin item; were it also taken as project content, its
		// files would be installed twice.
		TestNull(TEXT("a plugin's own Content is not project content"), FindItemByTarget(Plan.Items, TEXT("Content/Icons")));
		TestEqual(TEXT("plugin name recorded"), Plan.PackagePlugins, TArray<FString>{ TEXT("TreeTools") });
		TestFalse(TEXT("previews beside content are not imported"), (Plan.Kind & EVelumoPackageKind::SourceMedia) != 0);
		// Files that are not installed are named in NotInstalled rather than silently dropped.
		TestTrue(TEXT("previews and readme listed as not installed"),
			FindLineContaining(Plan.NotInstalled, TEXT("shot.png")) && FindLineContaining(Plan.NotInstalled, TEXT("README.txt")));
		TestEqual(TEXT("no problems"), Plan.Problems.Num(), 0);
	}
	{
		const FVelumoInstallTestStage Fixture;
		// With the descriptor at the stage root, the whole stage is the plugin and the Content
		// beside it is the plugin's own.
		WriteStageFile(Fixture.Stage, TEXT("Water2.uplugin"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Foam.uasset"), TEXT("x"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestNotNull(TEXT("plugin at the root"), FindItemByTarget(Plan.Items, TEXT("Plugins/Water2")));
		TestNull(TEXT("its Content stays inside it"), FindItemByTarget(Plan.Items, TEXT("Content/Foam.uasset")));
	}
	{
		const FVelumoInstallTestStage Fixture;
		// A .uproject makes a complete project; its Content subfolders and its plugins are still
		// offered as items into the current project.
		WriteStageFile(Fixture.Stage, TEXT("Forest/Forest.uproject"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Content/Forest/Maps/Lake.umap"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Plugins/Water2/Water2.uplugin"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Config/DefaultInput.ini"), TEXT("[/Script/Engine.InputSettings]\nbAltEnterTogglesFullscreen=True\n"));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Config/DefaultEngine.ini"), TEXT("[/Script/EngineSettings.GameMapsSettings]\nGameDefaultMap=/Game/Forest/Maps/Lake\n"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestTrue(TEXT("complete project"), (Plan.Kind & EVelumoPackageKind::CompleteProject) != 0);
		TestTrue(TEXT("project file found"), Plan.ProjectFile.EndsWith(TEXT("Forest/Forest.uproject"), ESearchCase::IgnoreCase));
		TestNotNull(TEXT("project content added"), FindItemByTarget(Plan.Items, TEXT("Content/Forest")));
		TestNotNull(TEXT("project plugin added"), FindItemByTarget(Plan.Items, TEXT("Plugins/Water2")));
		// Config is not copied into an existing project; each settings section found is listed in
		// ConfigNotCarried instead, so the user sees what stays behind.
		TestFalse(TEXT("config is not copied"), Plan.Items.ContainsByPredicate([](const FVelumoInstallItem& Item)
		{
			return Item.Target.StartsWith(TEXT("Config"), ESearchCase::IgnoreCase);
		}));
		TestTrue(TEXT("settings left behind are listed by section"), FindLineContaining(Plan.ConfigNotCarried, TEXT("/Script/Engine.InputSettings")) != nullptr);
		TestTrue(TEXT("default map section listed"), FindLineContaining(Plan.ConfigNotCarried, TEXT("GameMapsSettings")) != nullptr);
	}
	{
		const FVelumoInstallTestStage Fixture;
		// The same project planned as a new project: Intermediate is a cache and must stay out.
		WriteStageFile(Fixture.Stage, TEXT("Forest/Forest.uproject"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Content/Forest/Maps/Lake.umap"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Config/DefaultEngine.ini"), TEXT("[x]\n"));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Intermediate/junk.bin"), TEXT("x"));
		const FString Projects = FPaths::Combine(Fixture.Root, TEXT("projects"));
		// PlanCompleteProject retargets the classification into a new folder named after the
		// .uproject's stem, so targets become relative to Projects/Forest and the .uproject and
		// Config become items there.
		const FVelumoInstallPlan Plan = FVelumoInstallPlanner::PlanCompleteProject(Fixture.Classify(), Projects);
		TestEqualInsensitive(TEXT("new project folder"), *Plan.ProjectDir, *FPaths::Combine(Projects, TEXT("Forest")));
		TestNotNull(TEXT("project file copied"), FindItemByTarget(Plan.Items, TEXT("Forest.uproject")));
		TestNotNull(TEXT("config copied"), FindItemByTarget(Plan.Items, TEXT("Config")));
		TestNull(TEXT("caches left out"), FindItemByTarget(Plan.Items, TEXT("Intermediate")));
		TestEqual(TEXT("a free folder raises no problem"), Plan.Problems.Num(), 0);

		// A new, empty folder has nothing to conflict with, so no decisions are passed.
		const FVelumoExecutePlanResult Installed = Install(Plan);
		TestTrue(FString::Printf(TEXT("installed (%s)"), *Installed.Error), Installed.bOk);
		TestTrue(TEXT("project on disk"), IFileManager::Get().FileExists(*FPaths::Combine(Projects, TEXT("Forest/Content/Forest/Maps/Lake.umap"))));
		// Once Projects/Forest exists, planning the same project again must raise a problem rather
		// than merge into that folder.
		const FVelumoInstallPlan Again = FVelumoInstallPlanner::PlanCompleteProject(Fixture.Classify(), Projects);
		TestTrue(TEXT("an existing folder is refused"), !Again.Problems.IsEmpty());
	}
	{
		const FVelumoInstallTestStage Fixture;
		// A real asset saved at the stage top; its header's /Game/VelumoTest/Loose/Thing, not
		// where the file lies, decides the target under Content.
		SaveTestAsset(Fixture.Stage, TEXT("/Game/VelumoTest/Loose/Thing"));
		// The .uexp shares the asset's stem and follows it to the same folder.
		WriteStageFile(Fixture.Stage, TEXT("Thing.uexp"), TEXT("x"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestTrue(TEXT("loose assets found"), (Plan.Kind & EVelumoPackageKind::LooseAssets) != 0);
		TestNotNull(TEXT("loose asset returns to its saved path"), FindItemByTarget(Plan.Items, TEXT("Content/VelumoTest/Loose/Thing.uasset")));
		TestNotNull(TEXT("its .uexp travels with it"), FindItemByTarget(Plan.Items, TEXT("Content/VelumoTest/Loose/Thing.uexp")));
		TestEqual(TEXT("no problems"), Plan.Problems.Num(), 0);

		// A .uasset without a readable header cannot be placed; the problem it raises makes
		// Install refuse the whole plan, the good asset included.
		WriteStageFile(Fixture.Stage, TEXT("NoHeader.uasset"), TEXT("not a package"));
		const FVelumoInstallPlan WithGarbage = Fixture.Classify();
		TestTrue(TEXT("an asset without a readable name is reported"), FindLineContaining(WithGarbage.Problems, TEXT("NoHeader.uasset")) != nullptr);
		TestFalse(TEXT("and the whole install stops"), Install(WithGarbage).bOk);
		TestFalse(TEXT("nothing was written"), Fixture.ProjectFileExists(TEXT("Content/VelumoTest/Loose/Thing.uasset")));
	}
	{
		const FVelumoInstallTestStage Fixture;
		// The project has Plugins/TreeTools, so the /TreeTools mount resolves to that plugin's
		// Content folder; /NoSuchPlugin matches no plugin and becomes a problem.
		IFileManager::Get().MakeDirectory(*FPaths::Combine(Fixture.Project, TEXT("Plugins/TreeTools")), true);
		SaveTestAsset(Fixture.Stage, TEXT("/TreeTools/Icons/Leaf"));
		SaveTestAsset(Fixture.Stage, TEXT("/NoSuchPlugin/Rock"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestNotNull(TEXT("into the plugin's Content"), FindItemByTarget(Plan.Items, TEXT("Plugins/TreeTools/Content/Icons/Leaf.uasset")));
		TestTrue(TEXT("unknown mount reported"), FindLineContaining(Plan.Problems, TEXT("NoSuchPlugin")) != nullptr);
	}
	{
		const FVelumoInstallTestStage Fixture;
		// Only files the editor imports, with no assets or descriptors: the kind is exactly
		// SourceMedia, with no other bit, and every file is listed for import.
		WriteStageFile(Fixture.Stage, TEXT("Meshes/rock.fbx"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("Textures/rock_d.png"), TEXT("x"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestTrue(TEXT("source media"), Plan.Kind == EVelumoPackageKind::SourceMedia);
		TestEqual(TEXT("both files listed for import"), Plan.MediaFiles.Num(), 2);
	}
	{
		const FVelumoInstallTestStage Fixture;
		// A format nothing here handles: the kind is NothingInstallable and the problem names the
		// extension.
		WriteStageFile(Fixture.Stage, TEXT("Assets/thing.unitypackage"), TEXT("x"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestTrue(TEXT("unsupported"), Plan.Kind == EVelumoPackageKind::NothingInstallable);
		TestTrue(TEXT("and it says why"), FindLineContaining(Plan.Problems, TEXT("unitypackage")) != nullptr);
	}
	return true;
}

// Header reading on a freshly saved asset, then on a file too short to be a package and on a
// missing file, both of which must read as invalid rather than fail.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoPackageInfoTest, "Velumo.Install.PackageInfo",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoPackageInfoTest::RunTest(const FString&)
{
	const FVelumoInstallTestStage Fixture;
	SaveTestAsset(Fixture.Stage, TEXT("/Game/VelumoTest/Info/Curve"));
	// ReadVersion reads the summary; the package name is taken from the header, and the saving
	// engine is compared on its minor number alone.
	const FVelumoPackageHeader Header = FVelumoPackageHeaderReader::ReadVersion(FPaths::Combine(Fixture.Stage, TEXT("Curve.uasset")));
	TestTrue(TEXT("readable"), Header.bValid);
	TestEqualInsensitive(TEXT("package name from the header"), *Header.PackageName, TEXT("/Game/VelumoTest/Info/Curve"));
	TestFalse(TEXT("not newer than this engine"), Header.bNewerEngine);
	TestEqual(TEXT("saved by this engine"), static_cast<int32>(Header.SavedByEngineVersion.GetMinor()), static_cast<int32>(FEngineVersion::Current().GetMinor()));

	// Three bytes cannot hold a package summary.
	WriteStageFile(Fixture.Stage, TEXT("Short.uasset"), TEXT("abc"));
	TestFalse(TEXT("garbage is not a package"), FVelumoPackageHeaderReader::ReadVersion(FPaths::Combine(Fixture.Stage, TEXT("Short.uasset"))).bValid);
	TestFalse(TEXT("missing file"), FVelumoPackageHeaderReader::ReadVersion(FPaths::Combine(Fixture.Stage, TEXT("Missing.uasset"))).bValid);
	return true;
}

// Classification edge cases: content roots that differ only in case, two project files, an archive
// holding one picture, and a file passed where a package folder is expected.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoClassifyEdgesTest, "Velumo.Install.ClassifyEdges",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoClassifyEdgesTest::RunTest(const FString&)
{
	{
		const FVelumoInstallTestStage Fixture;
		// Content and content under different parents both become items; since a case-insensitive
		// file system sees both as Content/Trees, their shared target is reported.
		WriteStageFile(Fixture.Stage, TEXT("A/Content/Trees/oak.uasset"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("B/content/Trees/elm.uasset"), TEXT("x"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestEqual(TEXT("both content roots taken, whatever their case"), Plan.Items.Num(), 2);
		TestTrue(TEXT("the shared target is a problem"), FindLineContaining(Plan.Problems, TEXT("Content/Trees: two files")) != nullptr);
	}
	{
		const FVelumoInstallTestStage Fixture;
		// Two .uproject files at different depths leave the planner no single project: one
		// problem, kind 0, and all three files, the map included, in NotInstalled.
		WriteStageFile(Fixture.Stage, TEXT("One/One.uproject"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("Two/Deep/Two.uproject"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("One/Content/Maps/Lake.umap"), TEXT("x"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestEqual(TEXT("two projects: one problem line"), Plan.Problems.Num(), 1);
		TestTrue(TEXT("two projects: the line names them"), FindLineContaining(Plan.Problems, TEXT("more than one .uproject")) != nullptr);
		TestEqual(TEXT("two projects: no kind"), static_cast<int32>(Plan.Kind), 0);
		TestEqual(TEXT("two projects: every file not installed"), Plan.NotInstalled.Num(), 3);
	}
	{
		// A package whose only file is not an archive (a picture zipped alone) is source media, not a crash.
		const FVelumoInstallTestStage Fixture;
		// Extract takes a list of archive parts and a work folder, with 0 as the last argument as
		// in every call in this file.
		const FVelumoExtractResult Extracted = FVelumoArchiveExtractor::Extract({ GetFixtureArchivePath(TEXT("single-png.zip")) },
			FPaths::Combine(Fixture.Root, TEXT("work")), 0);
		TestEqual(TEXT("single file: extracted"), Extracted.Status, EVelumoExtractStatus::Ok);
		// Classifies the folder the extractor reports as RootDir.
		const FVelumoInstallPlan Plan = FVelumoInstallPlanner::ClassifyPackage(Extracted.RootDir, Fixture.Project);
		TestTrue(TEXT("single file: source media"), Plan.Kind == EVelumoPackageKind::SourceMedia);
		TestEqual(TEXT("single file: listed for import"), Plan.MediaFiles.Num(), 1);
	}
	{
		const FVelumoInstallTestStage Fixture;
		// A file handed to the planner as if it were the package folder must give an empty plan
		// rather than be walked as a folder.
		WriteStageFile(Fixture.Root, TEXT("package.bin"), TEXT("x"));
		const FVelumoInstallPlan Plan = FVelumoInstallPlanner::ClassifyPackage(FPaths::Combine(Fixture.Root, TEXT("package.bin")), Fixture.Project);
		TestTrue(TEXT("a file as the package folder: nothing installable"), Plan.Kind == EVelumoPackageKind::NothingInstallable);
		TestEqual(TEXT("a file as the package folder: no items"), Plan.Items.Num(), 0);
	}
	return true;
}

// Package names that would climb or split a path once joined under the project must be refused,
// and so must plugin and project descriptors whose stems give no usable name.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoUnsafeNamesTest, "Velumo.Install.UnsafeNames",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoUnsafeNamesTest::RunTest(const FString&)
{
	// Each asset is saved under a harmless name and its header then says the unsafe one, of the same length.
	struct FCase
	{
		// The name passed to SaveTestAsset; every case ends in Leaf, so the file is always
		// Stage/Leaf.uasset.
		const TCHAR* SavedName;
		// Replaces SavedName in the header at the same length, as PatchAnsiText needs:
		// /Up/Icons/Leaf and /../Icons/Leaf are both 14 characters.
		const TCHAR* HeaderName;
	};
	// A parent step, a current-folder step, a backslash, an empty segment, and a parent step after
	// /Game.
	const FCase Cases[] =
	{
		{ TEXT("/Up/Icons/Leaf"), TEXT("/../Icons/Leaf") },
		{ TEXT("/X/Icons/Leaf"), TEXT("/./Icons/Leaf") },
		{ TEXT("/Tree/Tools/Icons/Leaf"), TEXT("/Tree\\Tools/Icons/Leaf") },
		{ TEXT("/XGame/Icons/Leaf"), TEXT("//Game/Icons/Leaf") },
		{ TEXT("/Game/Up/Leaf"), TEXT("/Game/../Leaf") },
	};
	for (const FCase& Case : Cases)
	{
		const FVelumoInstallTestStage Fixture;
		// "Plugins/.." and "Plugins/Tree" exist once the project has Plugins/Tree: a root must not reach them.
		IFileManager::Get().MakeDirectory(*FPaths::Combine(Fixture.Project, TEXT("Plugins/Tree/Tools")), true);
		// The project's Plugins/Tree/Tools made above means a name resolving to Plugins/.. or
		// Plugins/Tree would reach a real folder, so the refusal is tested where it matters.
		SaveTestAsset(Fixture.Stage, Case.SavedName);
		const FString Asset = FPaths::Combine(Fixture.Stage, TEXT("Leaf.uasset"));
		// If the patch fails, the rest of the case would test a harmless name, so the failure is
		// reported here.
		TestTrue(FString::Printf(TEXT("%s: header rewritten"), Case.HeaderName), PatchAnsiText(Asset, Case.SavedName, Case.HeaderName));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		// No item at all: an unusable name is not cleaned up into some other target.
		TestEqual(FString::Printf(TEXT("%s: no item"), Case.HeaderName), Plan.Items.Num(), 0);
		TestTrue(FString::Printf(TEXT("%s: unusable"), Case.HeaderName), FindLineContaining(Plan.Problems, TEXT("Leaf.uasset: unusable package name")) != nullptr);
	}
	{
		const FVelumoInstallTestStage Fixture;
		// The stems are empty and a single dot; neither may become Plugins/<name>, and each raises
		// its own problem.
		WriteStageFile(Fixture.Stage, TEXT("Odd/.uplugin"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("Odder/..uplugin"), TEXT("{}"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestEqual(TEXT("plugin descriptors without a usable name: no item"), Plan.Items.Num(), 0);
		TestEqual(TEXT("plugin descriptors without a usable name: both reported"), Plan.Problems.Num(), 2);
	}
	{
		const FVelumoInstallTestStage Fixture;
		// A .uproject with an empty stem gives no name for the new project folder.
		WriteStageFile(Fixture.Stage, TEXT("Pack/.uproject"), TEXT("{}"));
		const FString Projects = FPaths::Combine(Fixture.Root, TEXT("projects"));
		const FVelumoInstallPlan Plan = FVelumoInstallPlanner::PlanCompleteProject(Fixture.Classify(), Projects);
		TestEqual(TEXT("a project without a name: no item"), Plan.Items.Num(), 0);
		TestTrue(TEXT("a project without a name: reported"), FindLineContaining(Plan.Problems, TEXT("unusable project name")) != nullptr);
	}
	return true;
}

// Project-side folders spelled in lower case must still be found, as on a case-insensitive file
// system.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFolderCaseTest, "Velumo.Install.FolderCase",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFolderCaseTest::RunTest(const FString&)
{
	{
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Stage, TEXT("Forest/Forest.uproject"), TEXT("{}"));
		// Lower-case content and config under a project must be read as its Content and Config.
		WriteStageFile(Fixture.Stage, TEXT("Forest/content/Maps/Lake.umap"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("Forest/config/DefaultGame.ini"), TEXT("[/Script/EngineSettings.GeneralProjectSettings]\n"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestNotNull(TEXT("a project's content folder in lower case is its Content"), FindItemByTarget(Plan.Items, TEXT("Content/Maps")));
		TestTrue(TEXT("a project's config folder in lower case is read"), FindLineContaining(Plan.ConfigNotCarried, TEXT("GeneralProjectSettings")) != nullptr);
	}
	{
		const FVelumoInstallTestStage Fixture;
		// The project's plugin folders are all lower case; the /TreeTools mount must still find
		// the plugin.
		IFileManager::Get().MakeDirectory(*FPaths::Combine(Fixture.Project, TEXT("plugins/treetools/content")), true);
		SaveTestAsset(Fixture.Stage, TEXT("/TreeTools/Icons/Leaf"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		const FVelumoInstallItem* Item = FindItemByTarget(Plan.Items, TEXT("Plugins/TreeTools/Content/Icons/Leaf.uasset"));
		// TestNotNull returns whether the pointer was set, guarding the dereference inside.
		if (TestNotNull(TEXT("the project's plugin is found whatever its case"), Item))
		{
			// Spelled as on disk, so that the file joins the existing folders where case matters.
			TestExactText(*this, TEXT("target spelled as the project's folders"), Item->Target, TEXT("plugins/treetools/content/Icons/Leaf.uasset"));
		}
		TestEqual(TEXT("no problems"), Plan.Problems.Num(), 0);
	}
	return true;
}

namespace
{
	/**
	 * Every file of the package is accounted for by the plan: it is an item or under one (and under one only, or it
	 * would be installed twice), it is imported, it is listed as not installed, or a problem line names it. A
	 * complete project's own folder is the exception by design: its Source, Config and the like stay behind, and only
	 * its Content folders must become items.
	 */
	void TestEveryFileAccounted(FAutomationTestBase& Test, const FString& Label, const FVelumoInstallPlan& Plan)
	{
		TArray<FString> Files;
		// Walks the real files under PackageRoot rather than trusting the plan's own lists.
		IFileManager::Get().FindFilesRecursive(Files, *Plan.PackageRoot, TEXT("*"), true, false);
		// The folder holding the .uproject; empty when the package is no complete project, which
		// turns off the by-design exception below.
		const FString ProjectFolder = Plan.ProjectFile.IsEmpty() ? FString() : FPaths::GetPath(Plan.ProjectFile);
		for (FString& File : Files)
		{
			// The comparisons below are case-sensitive on forward-slash paths, so each found file
			// is normalized first.
			FPaths::NormalizeFilename(File);
			// Path relative to PackageRoot without its separator: root /s/pkg and file
			// /s/pkg/A/b.uasset give A/b.uasset.
			const FString Relative = File.Mid(Plan.PackageRoot.Len() + 1);
			int32 Items = 0;
			for (const FVelumoInstallItem& Item : Plan.Items)
			{
				// An item covers the file when its Source is the file itself or a folder above it;
				// the added slash keeps Content/Trees from covering Content/Trees-Old.
				Items += File.Equals(Item.Source, ESearchCase::CaseSensitive) || File.StartsWith(Item.Source + TEXT("/"), ESearchCase::CaseSensitive) ? 1 : 0;
			}
			// Problem lines only need to mention the relative path somewhere.
			const auto Names = [&Relative](const FString& Line) { return Line.Contains(Relative, ESearchCase::CaseSensitive); };
			bool bByDesign = false;
			// Inside the project folder, a file is left behind by design unless its first segment
			// is Content in any case; a file directly in the project folder, such as the
			// .uproject, has no segment to split off and is by design as well.
			if (!ProjectFolder.IsEmpty() && File.StartsWith(ProjectFolder + TEXT("/"), ESearchCase::CaseSensitive))
			{
				FString Inside = File.Mid(ProjectFolder.Len() + 1);
				FString First;
				bByDesign = !Inside.Split(TEXT("/"), &First, nullptr) || !First.Equals(TEXT("Content"), ESearchCase::IgnoreCase);
			}
			// NotInstalled lines must equal the relative path exactly, while problem lines only
			// have to contain it.
			const bool bAccounted = Items > 0 || bByDesign || Plan.MediaFiles.Contains(File)
				|| Plan.NotInstalled.ContainsByPredicate([&Relative](const FString& Line) { return Line.Equals(Relative, ESearchCase::CaseSensitive); })
				|| Plan.Problems.ContainsByPredicate(Names);
			Test.TestTrue(FString::Printf(TEXT("%s: %s is accounted for"), *Label, *Relative), bAccounted);
			// A file under two items would be copied twice.
			Test.TestTrue(FString::Printf(TEXT("%s: %s comes with one item at most"), *Label, *Relative), Items <= 1);
		}
	}
}

// Every staged file of each layout must be accounted for by the plan, and the item targets must be
// exactly the expected ones.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoEveryFileAccountedTest, "Velumo.Install.EveryFileAccounted",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoEveryFileAccountedTest::RunTest(const FString&)
{
	struct FCase
	{
		const TCHAR* Label;
		TArray<const TCHAR*> Files;
		/** The items' targets, sorted. */
		TArray<FString> Targets;
	};
	// Expected targets are sorted case-sensitively; in the deep plugin case Sub goes to
	// Plugins/Sub, so Content/Trees is split into its siblings oak.uasset and Maps rather than
	// taken whole.
	const FCase Cases[] =
	{
		{ TEXT("Content folders differing in case"), { TEXT("Content/Trees/a.uasset"), TEXT("content/Rocks/b.uasset") },
			{ TEXT("Content/Rocks"), TEXT("Content/Trees") } },
		{ TEXT("a plugin folder and one differing in case"), { TEXT("TreeTools/TreeTools.uplugin"), TEXT("treetools/Extra/c.uasset") },
			{ TEXT("Plugins/TreeTools") } },
		{ TEXT("a plugin inside a Content folder"), { TEXT("Content/MyPlugin/MyPlugin.uplugin"), TEXT("Content/Trees/oak.uasset") },
			{ TEXT("Content/Trees"), TEXT("Plugins/MyPlugin") } },
		{ TEXT("a plugin deeper inside a Content folder"), { TEXT("Content/Trees/Sub/Sub.uplugin"), TEXT("Content/Trees/Sub/Content/x.uasset"),
			TEXT("Content/Trees/oak.uasset"), TEXT("Content/Trees/Maps/Forest.umap"), TEXT("Content/Rocks/stone.uasset") },
			{ TEXT("Content/Rocks"), TEXT("Content/Trees/Maps"), TEXT("Content/Trees/oak.uasset"), TEXT("Plugins/Sub") } },
		{ TEXT("a project with Content and content"), { TEXT("Forest/Forest.uproject"), TEXT("Forest/Content/Maps/Lake.umap"),
			TEXT("Forest/content/Rocks/b.uasset"), TEXT("Forest/Source/Forest.cpp"), TEXT("forest/notes.txt") },
			{ TEXT("Content/Maps"), TEXT("Content/Rocks") } },
		{ TEXT("a plugin descriptor without a usable name"), { TEXT("Odd/.uplugin"), TEXT("Odd/Content/x.uasset"), TEXT("Odd/Source/a.cpp") },
			{ TEXT("Content/x.uasset") } },
		{ TEXT("plugin, content and previews"), { TEXT("TreeTools/TreeTools.uplugin"), TEXT("TreeTools/Content/Icons/leaf.uasset"),
			TEXT("Content/Trees/oak.uasset"), TEXT("Previews/shot.png"), TEXT("README.txt") },
			{ TEXT("Content/Trees"), TEXT("Plugins/TreeTools") } },
		{ TEXT("source media"), { TEXT("Meshes/rock.fbx"), TEXT("Textures/rock_d.png") }, {} },
		{ TEXT("two projects"), { TEXT("One/One.uproject"), TEXT("Two/Two.uproject"), TEXT("One/Content/a.uasset") }, {} },
		{ TEXT("a loose file that is no package"), { TEXT("Loose/x.uasset"), TEXT("Loose/x.uexp") }, {} },
	};
	for (const FCase& Case : Cases)
	{
		const FVelumoInstallTestStage Fixture;
		for (const TCHAR* File : Case.Files)
		{
			// Descriptors get {} so they parse; EndsWith ignores case and matches .uproject and
			// .uplugin by their endings.
			const bool bDescriptor = FString(File).EndsWith(TEXT("project")) || FString(File).EndsWith(TEXT("plugin"));
			WriteStageFile(Fixture.Stage, File, bDescriptor ? TEXT("{}") : TEXT("x"));
		}
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TArray<FString> Targets;
		for (const FVelumoInstallItem& Item : Plan.Items)
		{
			Targets.Add(Item.Target);
		}
		// Case-sensitive sort so the list matches Case.Targets whatever order the planner
		// produced.
		Targets.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::CaseSensitive) < 0; });
		TestEqual(FString::Printf(TEXT("%s: targets"), Case.Label), Targets, Case.Targets);
		TestEveryFileAccounted(*this, Case.Label, Plan);
	}
	return true;
}

// Text files are read only up to MaxTextFileBytes: at the limit they are read, one byte over they
// become a problem while their folder stays in the plan.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTextFileLimitTest, "Velumo.Install.TextFileLimit",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTextFileLimitTest::RunTest(const FString&)
{
	// Each file is valid whatever its length: what it says shows whether it was read.
	const auto Padded = [](const FString& Head, const FString& Tail, int64 Bytes)
	{
		// Fills spaces between Head and Tail to exactly Bytes characters, all ASCII so characters
		// equal bytes on disk: Head 10, Tail 5 and Bytes 100 give 85 spaces.
		return Head + FString::ChrN(static_cast<int32>(Bytes) - Head.Len() - Tail.Len(), TEXT(' ')) + Tail;
	};
	// The limit is inclusive: a file of exactly this many bytes is read.
	const int64 Limit = FVelumoInstallPlanner::MaxTextFileBytes;
	const FString TooLarge = FString::Printf(TEXT("too large to read (more than %lld bytes)"), Limit);
	// Engine info of the running editor's project, passed so the analyzer can rate what it reads;
	// its values are not checked here.
	const FVelumoEngineInfo EngineInfo = FVelumoEngineInfo::Detect(FPaths::ProjectDir());
	{
		const FVelumoInstallTestStage Fixture;
		const FString Head = TEXT("{ \"FileVersion\": 3, \"EngineVersion\": \"4.20.0\",");
		const FString Tail = TEXT("\"EnabledByDefault\": false }");
		// Big is Limit + 1 bytes and Fits exactly Limit, both valid JSON, so only whether each was
		// read differs.
		WriteStageFile(Fixture.Stage, TEXT("Big/Big.uplugin"), Padded(Head, Tail, Limit + 1));
		WriteStageFile(Fixture.Stage, TEXT("Fits/Fits.uplugin"), Padded(Head, Tail, Limit));
		// AnalyzePackage classifies first and then reads descriptors and headers for the
		// compatibility report and the dependency list.
		const FVelumoPackageAnalysis Analysis = FVelumoPackageAnalyzer::AnalyzePackage(Fixture.Stage, Fixture.Project, EngineInfo, {}, false, nullptr);
		TestEqual(TEXT("plugins: only the descriptor over the limit is a problem"), Analysis.Plan.Problems,
			TArray<FString>{ TEXT("Big/Big.uplugin: ") + TooLarge });
		// Being too large to read does not drop the plugin's folder from the plan.
		TestNotNull(TEXT("plugins: it is still an item"), FindItemByTarget(Analysis.Plan.Items, TEXT("Plugins/Big")));
		// Returns a name predicate usable on any entry type with a Name field, here both report
		// entries and dependencies.
		const auto Named = [](const FString& Name)
		{
			return [Name](const auto& Entry) { return Entry.Name.Equals(Name, ESearchCase::IgnoreCase); };
		};
		TestFalse(TEXT("plugins: the large descriptor is not read for the report"), Analysis.Compatibility.Entries.ContainsByPredicate(Named(TEXT("Big"))));
		TestFalse(TEXT("plugins: nor for the needs"), Analysis.Dependencies.ContainsByPredicate(Named(TEXT("Big"))));
		TestTrue(TEXT("plugins: one at the limit is read for the report"), Analysis.Compatibility.Entries.ContainsByPredicate(Named(TEXT("Fits"))));
		TestTrue(TEXT("plugins: and for the needs"), Analysis.Dependencies.ContainsByPredicate(Named(TEXT("Fits"))));
	}
	{
		const FVelumoInstallTestStage Fixture;
		// A project file that needs a plugin no editor has, one byte too large: were it read, that
		// plugin would show up as a need.
		WriteStageFile(Fixture.Stage, TEXT("Forest/Forest.uproject"),
			Padded(TEXT("{ \"FileVersion\": 3, \"Plugins\": [ { \"Name\": \"VelumoNoSuchPlugin\", \"Enabled\": true } ]"), TEXT("}"), Limit + 1));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Content/Maps/Lake.umap"), TEXT("x"));
		// A settings file with a section at its start and one at its end, one byte too large;
		// neither section may reach ConfigNotCarried.
		WriteStageFile(Fixture.Stage, TEXT("Forest/Config/DefaultEngine.ini"), Padded(TEXT("[/Script/Huge]\n"), TEXT("\n[/Script/HugeToo]\n"), Limit + 1));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Config/DefaultGame.ini"), TEXT("[/Script/Small]\n"));
		const FVelumoPackageAnalysis Analysis = FVelumoPackageAnalyzer::AnalyzePackage(Fixture.Stage, Fixture.Project, EngineInfo, {}, false, nullptr);
		const TArray<FString> Expected = { TEXT("Forest/Forest.uproject: ") + TooLarge, TEXT("Forest/Config/DefaultEngine.ini: ") + TooLarge };
		TestEqual(TEXT("project: the project file and the settings file over the limit are problems"), Analysis.Plan.Problems, Expected);
		// Each line is the settings file's name followed by its section in brackets.
		TestEqual(TEXT("project: only the small settings file is read"), Analysis.Plan.ConfigNotCarried,
			TArray<FString>{ TEXT("DefaultGame.ini [/Script/Small]") });
		TestEqual(TEXT("project: the large project file is not read for the needs"), Analysis.Dependencies.Num(), 0);
	}
	return true;
}

// Analysis flags an asset saved by a newer engine, collects needs from the headers it reads, and
// on a flag already set keeps the plan but adds no problem or need.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoAnalyzeTest, "Velumo.Install.Analyze",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoAnalyzeTest::RunTest(const FString&)
{
	const FVelumoInstallTestStage Fixture;
	// Two assets in separate Content folders; the first is patched below to look like a newer
	// engine's.
	SaveTestAsset(FPaths::Combine(Fixture.Stage, TEXT("Content/Future")), TEXT("/Game/Future/Thing"));
	SaveTestAsset(FPaths::Combine(Fixture.Stage, TEXT("Content/Now")), TEXT("/Game/Now/Fine"));
	TestTrue(TEXT("newer engine asset made"), MakeNewerEngineAsset(FPaths::Combine(Fixture.Stage, TEXT("Content/Future/Thing.uasset"))));
	// Engine info of the fixture project; its major and minor fill the expected problem text.
	const FVelumoEngineInfo EngineInfo = FVelumoEngineInfo::Detect(Fixture.Project);

	const FVelumoPackageAnalysis Analysis = FVelumoPackageAnalyzer::AnalyzePackage(Fixture.Stage, Fixture.Project, EngineInfo, {}, false, nullptr);
	// The line gives the asset's path relative to the stage and the editor's major.minor.
	const FString Expected = FString::Printf(TEXT("Content/Future/Thing.uasset: saved by a newer engine, this editor is UE %d.%d"),
		EngineInfo.EngineVersion.GetMajor(), EngineInfo.EngineVersion.GetMinor());
	TestEqual(TEXT("only the newer asset is a problem"), Analysis.Plan.Problems, TArray<FString>{ Expected });
	// The saved curves refer to a class of the Engine module, so the scan must list Engine as a
	// module-only need.
	TestTrue(TEXT("needs come from the headers read"), Analysis.Dependencies.ContainsByPredicate([](const FVelumoPluginDependency& Dependency)
	{
		return Dependency.Name == TEXT("Engine") && Dependency.bModuleOnly;
	}));

	// A flag already set before the call: classification still completes, but the header checks
	// and the dependency scan add nothing.
	const int32 Cancelled = 1;
	const FVelumoPackageAnalysis Stopped = FVelumoPackageAnalyzer::AnalyzePackage(Fixture.Stage, Fixture.Project, EngineInfo, {}, false, &Cancelled);
	// Both Content folders are still items.
	TestEqual(TEXT("cancelled: the plan is there"), Stopped.Plan.Items.Num(), 2);
	TestEqual(TEXT("cancelled: no added problem"), Stopped.Plan.Problems.Num(), 0);
	TestEqual(TEXT("cancelled: no dependencies"), Stopped.Dependencies.Num(), 0);
	return true;
}

// Assets saved without versions are reported as cooked, whether loose or in a Content folder, and
// are not mistaken for a newer engine's.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoCookedPackageTest, "Velumo.Install.CookedPackage",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoCookedPackageTest::RunTest(const FString&)
{
	// A cooked asset was saved without versions: the editor's summary reader refuses it as it refuses a newer
	// layout, but no newer engine made it, and the problem line must say what it is.
	const FVelumoInstallTestStage Fixture;
	// Unversioned saves in a Content folder and at the stage top, plus one versioned asset for
	// contrast.
	SaveTestAsset(FPaths::Combine(Fixture.Stage, TEXT("Content/Cooked")), TEXT("/Game/Cooked/Rock"), SAVE_Unversioned_Native);
	SaveTestAsset(FPaths::Combine(Fixture.Stage, TEXT("Loose")), TEXT("/Game/Loose/Pebble"), SAVE_Unversioned_Native);
	SaveTestAsset(FPaths::Combine(Fixture.Stage, TEXT("Content/Now")), TEXT("/Game/Now/Fine"));

	// The unversioned header is flagged bUnversioned and is not valid, yet is not bNewerEngine,
	// which lets the problem text tell the two apart.
	const FVelumoPackageHeader Header = FVelumoPackageHeaderReader::ReadVersion(FPaths::Combine(Fixture.Stage, TEXT("Content/Cooked/Rock.uasset")));
	TestTrue(TEXT("header: unversioned"), Header.bUnversioned);
	TestFalse(TEXT("header: not a newer engine's"), Header.bNewerEngine);
	TestFalse(TEXT("header: not usable"), Header.bValid);
	const FVelumoPackageHeader Versioned = FVelumoPackageHeaderReader::ReadVersion(FPaths::Combine(Fixture.Stage, TEXT("Content/Now/Fine.uasset")));
	TestTrue(TEXT("header: a versioned asset reads"), Versioned.bValid && !Versioned.bUnversioned);

	const FVelumoEngineInfo EngineInfo = FVelumoEngineInfo::Detect(Fixture.Project);
	const FVelumoPackageAnalysis Analysis = FVelumoPackageAnalyzer::AnalyzePackage(Fixture.Stage, Fixture.Project, EngineInfo, {}, false, nullptr);
	// The loose asset's line comes first; TestEqual on arrays checks order as well.
	const TArray<FString> Expected =
	{
		TEXT("Loose/Pebble.uasset: cooked package, cannot be used in the editor"),
		TEXT("Content/Cooked/Rock.uasset: cooked package, cannot be used in the editor"),
	};
	TestEqual(TEXT("a problem line per cooked asset, loose or in a Content folder"), Analysis.Plan.Problems, Expected);
	// No asset is newer, so the report has no newer-engine entry and no engine text.
	TestFalse(TEXT("no newer-engine entry"), Analysis.Compatibility.HasNewerEngineEntries());
	TestTrue(TEXT("no engine text"), Analysis.Compatibility.PackageEngineText.IsEmpty());
	return true;
}

namespace
{
	/** Every line of the file on disk ends in CR LF: no LF without its CR, no CR without its LF. */
	void TestCrLfLineEnds(FAutomationTestBase* Test, const TCHAR* Label, const FString& File)
	{
		TArray<uint8> Bytes;
		// An unreadable file fails this first check and skips the rest.
		if (!Test->TestTrue(FString::Printf(TEXT("%s: file read"), Label), FFileHelper::LoadFileToArray(Bytes, *File)))
		{
			return;
		}
		int32 Lines = 0;
		bool bBare = false;
		for (int32 Index = 0; Index < Bytes.Num(); ++Index)
		{
			// A CR directly followed by LF is one line end, and both bytes are skipped.
			const bool bCrLf = Bytes[Index] == '\r' && Index + 1 < Bytes.Num() && Bytes[Index + 1] == '\n';
			if (bCrLf)
			{
				++Lines;
				++Index;
				continue;
			}
			// Any other CR or LF is bare: a lone LF, a lone CR, or a CR as the very last byte.
			bBare = bBare || Bytes[Index] == '\r' || Bytes[Index] == '\n';
		}
		// Requiring more than one line end rules out a single-line file, which would trivially
		// have no bare ends.
		Test->TestTrue(FString::Printf(TEXT("%s: lines end in CR LF"), Label), Lines > 1);
		Test->TestFalse(FString::Printf(TEXT("%s: no bare CR or LF"), Label), bBare);
	}
}

// The install history file: append and read back, its text layout, failed and interrupted writes,
// damaged content, setting aside unreadable files, a reader holding the file, and backup folder
// naming.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoInstallRecordsTest, "Velumo.Install.Records",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoInstallRecordsTest::RunTest(const FString&)
{
	const FVelumoInstallTestStage Fixture;
	// The history file, Saved/Velumo/installed.json as read below; the temporary file is the same
	// path plus .tmp.
	const FString File = FVelumoInstallRecords::GetFilePath(Fixture.Project);
	const FString TempFile = File + TEXT(".tmp");
	// First gets a time and two files; Second differs in id and carries a backup folder name to
	// check that the field round-trips.
	FVelumoInstallRecord First = TestResource;
	// A whole-second time, so the stored text can be matched exactly below.
	First.InstalledAt = FDateTime(2024, 5, 1, 9, 30, 0);
	First.Files = { TEXT("Content/Trees/oak.uasset"), TEXT("Plugins/TreeTools/TreeTools.uplugin") };
	FVelumoInstallRecord Second = TestResource;
	Second.ResourceId = TEXT("res-2");
	Second.BackupDir = FVelumoInstallRecords::MakeBackupDir(Fixture.Project);

	// Appends go through the temporary file, which is why a blocked .tmp path later makes an
	// append fail.
	TestTrue(TEXT("first append"), FVelumoInstallRecords::Append(Fixture.Project, First));
	TestTrue(TEXT("second append"), FVelumoInstallRecords::Append(Fixture.Project, Second));
	TArray<FVelumoInstallRecord> Records = FVelumoInstallRecords::ReadAll(Fixture.Project);
	// TestEqual returns whether it passed, so the indexed reads only run with two records.
	if (TestEqual(TEXT("two records"), Records.Num(), 2))
	{
		TestEqual(TEXT("first one first"), Records[0].ResourceId, TEXT("res-1"));
		TestEqual(TEXT("version kept"), Records[0].Version, TEXT("v1"));
		TestEqual(TEXT("time kept"), Records[0].InstalledAt.GetTicks(), First.InstalledAt.GetTicks());
		TestEqual(TEXT("files kept in order"), Records[0].Files, First.Files);
		TestEqual(TEXT("backup folder kept"), Records[1].BackupDir, Second.BackupDir);
	}
	const FString Text = FVelumoInstallTestStage::ReadFile(Fixture.Project, TEXT("Saved/Velumo/installed.json"));
	// A byte-order mark would come before the opening brace.
	TestTrue(TEXT("no byte-order mark"), Text.StartsWith(TEXT("{")));
	TestCrLfLineEnds(this, TEXT("two appends"), File);
	// An empty backup folder is written as an empty string rather than left out.
	TestTrue(TEXT("an empty backup folder still has its key"), Text.Contains(TEXT("\"backupDir\": \"\"")));
	TestTrue(TEXT("time in ISO 8601"), Text.Contains(TEXT("2024-05-01T09:30:00.000Z")));
	TestFalse(TEXT("no temporary file left"), IFileManager::Get().FileExists(*TempFile));
	TestTrue(TEXT("backup folder under Saved/Velumo/Backups"),
		Second.BackupDir.StartsWith(FPaths::Combine(Fixture.Project, TEXT("Saved/Velumo/Backups/"))));
	// Two calls within the same second must still give different names.
	TestNotEqual(TEXT("two backup folders in one second differ"), FVelumoInstallRecords::MakeBackupDir(Fixture.Project), Second.BackupDir);

	// The temporary file cannot be written: the history stays as it was.
	IFileManager::Get().MakeDirectory(*TempFile, true);
	// The folder at the .tmp path makes the temporary file unwritable.
	TestFalse(TEXT("a failed write is reported"), FVelumoInstallRecords::Append(Fixture.Project, TestResource));
	// The earlier text is compared in full, not just its record count.
	TestEqual(TEXT("a failed write leaves the file as it was"), FVelumoInstallTestStage::ReadFile(Fixture.Project, TEXT("Saved/Velumo/installed.json")), Text);
	// Removed so the following appends can write the temporary file again.
	IFileManager::Get().DeleteDirectory(*TempFile, false, true);

	// A write cut short leaves a partial temporary file; the history is still read, and the next append goes through.
	WriteStageFile(Fixture.Project, TEXT("Saved/Velumo/installed.json.tmp"), TEXT("{\"installs\": [{\"resou"));
	// The partial .tmp does not parse, and reading still finds both records from the main file.
	TestEqual(TEXT("a partial temporary file is ignored"), FVelumoInstallRecords::ReadAll(Fixture.Project).Num(), 2);
	TestTrue(TEXT("append after an interrupted write"), FVelumoInstallRecords::Append(Fixture.Project, TestResource));
	TestEqual(TEXT("three records"), FVelumoInstallRecords::ReadAll(Fixture.Project).Num(), 3);

	// A move cut short after the old file was removed leaves the complete temporary file: the history comes back from it.
	IFileManager::Get().Move(*TempFile, *File);
	TestEqual(TEXT("history read from a complete temporary file"), FVelumoInstallRecords::ReadAll(Fixture.Project).Num(), 3);
	// With the .tmp gone there is no history at all; the damaged cases below write the main file
	// directly.
	IFileManager::Get().Delete(*TempFile);

	struct FDamagedCase
	{
		const TCHAR* Label;
		const TCHAR* Text;
		int32 Records;
	};
	// Only a root object with an installs array is read; entries in it that are not objects are
	// skipped one by one rather than failing the whole file.
	const FDamagedCase Damaged[] =
	{
		{ TEXT("root is an array"), TEXT("[{\"resourceId\": \"a\"}]"), 0 },
		{ TEXT("installs is not an array"), TEXT("{\"installs\": {\"resourceId\": \"a\"}}"), 0 },
		{ TEXT("not JSON"), TEXT("{\"installs\": ["), 0 },
		{ TEXT("entries that are not objects"), TEXT("{\"installs\": [1, \"x\", {\"resourceId\": \"a\"}]}"), 1 },
	};
	for (const FDamagedCase& Case : Damaged)
	{
		WriteStageFile(Fixture.Project, TEXT("Saved/Velumo/installed.json"), Case.Text);
		TestEqual(FString::Printf(TEXT("%s: records read"), Case.Label), FVelumoInstallRecords::ReadAll(Fixture.Project).Num(), Case.Records);
	}

	// Fields of the wrong type are read as empty: a numeric version, a date that does not parse,
	// and a file list holding a number.
	WriteStageFile(Fixture.Project, TEXT("Saved/Velumo/installed.json"), TEXT("{\"installs\": [{\"resourceId\": \"a\", \"version\": 7, \"installedAt\": \"yesterday\", \"files\": [\"x\", 2]}]}"));
	Records = FVelumoInstallRecords::ReadAll(Fixture.Project);
	if (TestEqual(TEXT("odd fields: one record"), Records.Num(), 1))
	{
		TestEqual(TEXT("odd fields: id read"), Records[0].ResourceId, TEXT("a"));
		TestEqual(TEXT("odd fields: a number is no version"), Records[0].Version, TEXT(""));
		// FDateTime() is the zero time.
		TestEqual(TEXT("odd fields: a text that is no date keeps the zero time"), Records[0].InstalledAt.GetTicks(), FDateTime().GetTicks());
		TestEqual(TEXT("odd fields: files with a number are no file list"), Records[0].Files.Num(), 0);
	}

	// A file written with LF line ends (by hand, or by an older version) still reads, and the next append
	// writes CR LF throughout.
	WriteStageFile(Fixture.Project, TEXT("Saved/Velumo/installed.json"), TEXT("{\n\t\"installs\": [\n\t\t{\n\t\t\t\"resourceId\": \"lf\"\n\t\t}\n\t]\n}\n"));
	Records = FVelumoInstallRecords::ReadAll(Fixture.Project);
	TestTrue(TEXT("LF file: read"), Records.Num() == 1 && Records[0].ResourceId == TEXT("lf"));
	TestTrue(TEXT("LF file: append"), FVelumoInstallRecords::Append(Fixture.Project, TestResource));
	TestEqual(TEXT("LF file: both records"), FVelumoInstallRecords::ReadAll(Fixture.Project).Num(), 2);
	// The append rewrites the old LF lines too, not only the new record.
	TestCrLfLineEnds(this, TEXT("append to an LF file"), File);

	// A root that is an array cannot be read; the append sets it aside as
	// installed.json.velumo-old and writes a new file holding only the new record.
	WriteStageFile(Fixture.Project, TEXT("Saved/Velumo/installed.json"), TEXT("[\"unreadable\"]"));
	TestTrue(TEXT("append over an unreadable file"), FVelumoInstallRecords::Append(Fixture.Project, TestResource));
	TestEqual(TEXT("the new file holds the new record"), FVelumoInstallRecords::ReadAll(Fixture.Project).Num(), 1);
	TestEqual(TEXT("the unreadable file is set aside"), FVelumoInstallTestStage::ReadFile(Fixture.Project, TEXT("Saved/Velumo/installed.json.velumo-old")), TEXT("[\"unreadable\"]"));

	// A second unreadable file takes the next numbered name; the first one set aside stays as it was.
	WriteStageFile(Fixture.Project, TEXT("Saved/Velumo/installed.json"), TEXT("[\"second\"]"));
	TestTrue(TEXT("append over a second unreadable file"), FVelumoInstallRecords::Append(Fixture.Project, TestResource));
	TestEqual(TEXT("the first set-aside file is kept"), FVelumoInstallTestStage::ReadFile(Fixture.Project, TEXT("Saved/Velumo/installed.json.velumo-old")), TEXT("[\"unreadable\"]"));
	TestEqual(TEXT("the second goes beside it"), FVelumoInstallTestStage::ReadFile(Fixture.Project, TEXT("Saved/Velumo/installed.json.velumo-old1")), TEXT("[\"second\"]"));

	// An unreadable file that cannot be set aside is not written over; one set aside goes back when the new file
	// cannot take its place.
	struct FRefusedCase
	{
		const TCHAR* Label;
		// The file name whose moves the faulty layer refuses: the main file, so nothing can be set
		// aside, or the .tmp, so no new file can take the main file's place.
		const TCHAR* RefusedSource;
	};
	for (const FRefusedCase& Case : { FRefusedCase{ TEXT("set-aside refused"), TEXT("installed.json") },
			 FRefusedCase{ TEXT("new file refused"), TEXT("installed.json.tmp") } })
	{
		WriteStageFile(Fixture.Project, TEXT("Saved/Velumo/installed.json"), TEXT("[\"third\"]"));
		// Starts true so a missing call would not pass the TestFalse below.
		bool bAppended = true;
		{
			// The faulty layer lives only in this block; the checks after it run on the real file
			// system.
			FVelumoFaultyPlatformFile Faulty(Fixture.Root);
			Faulty.FailMovesFrom(Case.RefusedSource);
			bAppended = FVelumoInstallRecords::Append(Fixture.Project, TestResource);
		}
		TestFalse(FString::Printf(TEXT("%s: reported"), Case.Label), bAppended);
		TestEqual(FString::Printf(TEXT("%s: the unread file is in place"), Case.Label),
			FVelumoInstallTestStage::ReadFile(Fixture.Project, TEXT("Saved/Velumo/installed.json")), TEXT("[\"third\"]"));
		// No velumo-old2: a set-aside that did not stick leaves no numbered copy behind.
		TestFalse(FString::Printf(TEXT("%s: no third set-aside file"), Case.Label),
			Fixture.ProjectFileExists(TEXT("Saved/Velumo/installed.json.velumo-old2")));
		TestFalse(FString::Printf(TEXT("%s: no temporary file left"), Case.Label), IFileManager::Get().FileExists(*TempFile));
	}

	// The page reads the record on the game thread just as it is replaced: the write waits for the reader.
	IFileManager::Get().Delete(*File);
	TestTrue(TEXT("a readable record"), FVelumoInstallRecords::Append(Fixture.Project, TestResource));
	{
		FVelumoFaultyPlatformFile Faulty(Fixture.Root);
		// HoldOpenUntilRefused keeps the file open as a reader would; the append must still
		// succeed, and afterwards IsHeld shows the hold was given up.
		TestTrue(TEXT("a reader holds the record"), Faulty.HoldOpenUntilRefused(File));
		TestTrue(TEXT("append while a reader holds the record"), FVelumoInstallRecords::Append(Fixture.Project, TestResource));
		TestFalse(TEXT("the reader was in the way once"), Faulty.IsHeld());
	}
	TestEqual(TEXT("both records after the reader"), FVelumoInstallRecords::ReadAll(Fixture.Project).Num(), 2);

	// A backup folder of the same second whose tag differs only in case is taken (one folder on Windows), and so
	// is every name a repeating tag source offers: the name picked is always new.
	const FString Backups = FPaths::Combine(Fixture.Project, TEXT("Saved/Velumo/Backups"));
	// Taken names are made for this second and the next, so a clock tick during the call cannot
	// slip past them.
	const FDateTime Now = FDateTime::Now();
	for (const FDateTime When : { Now, Now + FTimespan::FromSeconds(1.0) })
	{
		// Backup folders are named by the %Y%m%d-%H%M%S- layout followed by a tag; abcdef is taken
		// in both seconds.
		IFileManager::Get().MakeDirectory(*FPaths::Combine(Backups, When.ToString(TEXT("%Y%m%d-%H%M%S-")) + TEXT("abcdef")), true);
	}
	// The tag source gives ABCDEFgh first and QRSTUVwx after; the picked name ends in six
	// characters, so the first tag clashes with abcdef where case is ignored and the second is
	// expected to be used.
	int32 Tags = 0;
	const FString Picked = FVelumoInstallRecords::MakeBackupDir(Fixture.Project, [&Tags]()
	{
		return ++Tags == 1 ? FString(TEXT("ABCDEFgh")) : FString(TEXT("QRSTUVwx"));
	});
	TestTrue(FString::Printf(TEXT("a taken name is passed over (%s)"), *Picked), Picked.EndsWith(TEXT("-QRSTUV"), ESearchCase::CaseSensitive));
	// A source that keeps giving a taken tag must still end in a name that no existing folder has.
	const FString Repeating = FVelumoInstallRecords::MakeBackupDir(Fixture.Project, []() { return FString(TEXT("ABCDEF")); });
	bool bClash = false;
	// Compares the picked folder's name with every existing entry, ignoring case as Windows does.
	IFileManager::Get().IterateDirectory(*Backups, [&bClash, &Repeating](const TCHAR* Entry, bool)
	{
		bClash = bClash || FPaths::GetCleanFilename(FString(Entry)).Equals(FPaths::GetCleanFilename(Repeating), ESearchCase::IgnoreCase);
		return true;
	});
	TestFalse(FString::Printf(TEXT("a repeating tag still gives a new name (%s)"), *Repeating), bClash);
	TestTrue(TEXT("under the backups folder"), Repeating.StartsWith(Backups + TEXT("/")));
	return true;
}

// Plan execution: records, conflicts refused or resolved, backups, roll-back after a failed item,
// read-only and overlong targets refused up front, progress reports and cancel.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoExecuteTest, "Velumo.Install.Execute",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoExecuteTest::RunTest(const FString&)
{
	// Decision maps keyed by the conflicting target as PreviewConflicts reports it.
	const TMap<FString, EVelumoConflictChoice> SkipTrees = { { TEXT("Content/Trees"), EVelumoConflictChoice::Skip } };
	const TMap<FString, EVelumoConflictChoice> ReplaceTrees = { { TEXT("Content/Trees"), EVelumoConflictChoice::Replace } };
	const FString Oak = TEXT("Content/Trees/oak.uasset");
	{
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Stage, Oak, TEXT("new oak"));
		// The project has no Content/Trees yet, so no decision is needed.
		const FVelumoExecutePlanResult First = Install(Fixture.Classify());
		TestTrue(FString::Printf(TEXT("installed (%s)"), *First.Error), First.bOk);
		TestEqualInsensitive(TEXT("file in place"), *FVelumoInstallTestStage::ReadFile(Fixture.Project, Oak), TEXT("new oak"));
		const TArray<FVelumoInstallRecord> Records = FVelumoInstallRecords::ReadAll(Fixture.Project);
		if (TestEqual(TEXT("one record"), Records.Num(), 1))
		{
			TestEqualInsensitive(TEXT("resource id"), *Records[0].ResourceId, TEXT("res-1"));
			TestEqualInsensitive(TEXT("version"), *Records[0].Version, TEXT("v1"));
			TestTrue(TEXT("files listed"), Records[0].Files.Contains(Oak));
		}

		// Second install: Content/Trees now exists and is skipped, while the new Content/Rocks
		// needs no decision.
		WriteStageFile(Fixture.Stage, TEXT("Content/Rocks/stone.uasset"), TEXT("stone"));
		FVelumoInstallRecord Second;
		Second.ResourceId = TEXT("res-2");
		Second.Version = TEXT("v1");
		const FVelumoExecutePlanResult Again = Install(Fixture.Classify(), SkipTrees, nullptr, nullptr, Second);
		TestTrue(FString::Printf(TEXT("second install (%s)"), *Again.Error), Again.bOk);
		// Each install appends one record, so the history holds two.
		TestEqual(TEXT("records accumulate"), FVelumoInstallRecords::ReadAll(Fixture.Project).Num(), 2);
	}
	{
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Project, Oak, TEXT("old oak"));
		WriteStageFile(Fixture.Stage, Oak, TEXT("new oak"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Rocks/stone.uasset"), TEXT("stone"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		// Only the existing folder is a conflict; the new Content/Rocks is not.
		TestEqual(TEXT("conflicts known before install"), FVelumoInstaller::PreviewConflicts(Plan), TArray<FString>{ TEXT("Content/Trees") });
		// With no decision for Content/Trees the whole plan is refused, so even Rocks is not
		// written.
		const FVelumoExecutePlanResult Result = Install(Plan);
		TestFalse(TEXT("unresolved conflict refused"), Result.bOk);
		TestEqual(TEXT("conflict named"), Result.UnresolvedConflicts, TArray<FString>{ TEXT("Content/Trees") });
		TestEqualInsensitive(TEXT("untouched"), *FVelumoInstallTestStage::ReadFile(Fixture.Project, Oak), TEXT("old oak"));
		TestFalse(TEXT("nothing else written"), Fixture.ProjectFileExists(TEXT("Content/Rocks/stone.uasset")));
	}
	{
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Project, Oak, TEXT("old oak"));
		WriteStageFile(Fixture.Stage, Oak, TEXT("new oak"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		// Skip keeps the old oak; the same plan replayed with Replace puts the new one in and
		// moves the old folder into a backup that keeps its path relative to the project.
		TestTrue(TEXT("skip ok"), Install(Plan, SkipTrees).bOk);
		TestEqualInsensitive(TEXT("skip kept the old"), *FVelumoInstallTestStage::ReadFile(Fixture.Project, Oak), TEXT("old oak"));
		const FVelumoExecutePlanResult Replaced = Install(Plan, ReplaceTrees);
		TestTrue(TEXT("replace ok"), Replaced.bOk);
		TestEqualInsensitive(TEXT("replaced"), *FVelumoInstallTestStage::ReadFile(Fixture.Project, Oak), TEXT("new oak"));
		TestTrue(TEXT("backup inside the project"),
			Replaced.BackupDir.StartsWith(FPaths::Combine(Fixture.Project, TEXT("Saved/Velumo/Backups")), ESearchCase::IgnoreCase));
		TestEqualInsensitive(TEXT("old one backed up"), *FVelumoInstallTestStage::ReadFile(Replaced.BackupDir, Oak), TEXT("old oak"));
	}
	{
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Project, Oak, TEXT("old oak"));
		WriteStageFile(Fixture.Stage, Oak, TEXT("new oak"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Rocks/stone.uasset"), TEXT("stone"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Sand/grain.uasset"), TEXT("grain"));
		FVelumoInstallPlan Plan = Fixture.Classify();
		// Trees, Sand, Rocks: the item made to fail comes last, after a replace and a plain copy.
		Plan.Items.Sort([](const FVelumoInstallItem& A, const FVelumoInstallItem& B)
		{
			// Compare greater than zero sorts the targets in descending order.
			return A.Target.Compare(B.Target, ESearchCase::IgnoreCase) > 0;
		});
		// Rocks is removed from the stage after planning, so the last item fails and the replace
		// and the copy before it must be undone.
		IFileManager::Get().DeleteDirectory(*FPaths::Combine(Fixture.Stage, TEXT("Content/Rocks")), false, true);
		const FVelumoExecutePlanResult Result = Install(Plan, ReplaceTrees);
		TestFalse(TEXT("failed"), Result.bOk);
		TestEqualInsensitive(TEXT("old file restored"), *FVelumoInstallTestStage::ReadFile(Fixture.Project, Oak), TEXT("old oak"));
		TestFalse(TEXT("earlier copy undone"), Fixture.ProjectFileExists(TEXT("Content/Sand/grain.uasset")));
		TestFalse(TEXT("nothing half-written"), Fixture.ProjectFileExists(TEXT("Content/Rocks/stone.uasset")));
		TestFalse(TEXT("no install record"), Fixture.ProjectFileExists(TEXT("Saved/Velumo/installed.json")));
		// Only the old oak remains.
		TestEqual(TEXT("project file-for-file as before"), CountFiles(Fixture.Project), 1);
		// The backup, emptied back into the project, is removed as well.
		TestFalse(TEXT("no backup folder left"), IFileManager::Get().DirectoryExists(*Result.BackupDir));
	}
	{
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Project, Oak, TEXT("old oak"));
		// A read-only file inside a folder to be replaced: the install is refused before any file
		// moves, so the new Content/New is never written.
		FPlatformFileManager::Get().GetPlatformFile().SetReadOnly(*FPaths::Combine(Fixture.Project, Oak), true);
		WriteStageFile(Fixture.Stage, Oak, TEXT("new oak"));
		WriteStageFile(Fixture.Stage, TEXT("Content/New/fresh.uasset"), TEXT("fresh"));
		const FVelumoExecutePlanResult Result = Install(Fixture.Classify(), ReplaceTrees);
		TestFalse(TEXT("read-only refused"), Result.bOk);
		TestTrue(TEXT("read-only file named"), FindLineContaining(Result.ReadOnlyFiles, TEXT("oak.uasset")) != nullptr);
		TestFalse(TEXT("nothing else written first"), Fixture.ProjectFileExists(TEXT("Content/New/fresh.uasset")));
		TestEqualInsensitive(TEXT("read-only file untouched"), *FVelumoInstallTestStage::ReadFile(Fixture.Project, Oak), TEXT("old oak"));
	}
	{
		const FVelumoInstallTestStage Fixture;
		// A 200-character folder plus a 60-character file name makes the target too long; that one
		// path refuses the whole plan, the short one included.
		WriteStageFile(Fixture.Stage, TEXT("Content/Deep/") + FString::ChrN(200, TEXT('d')) + TEXT("/") + FString::ChrN(60, TEXT('e')) + TEXT(".uasset"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Short/a.uasset"), TEXT("x"));
		const FVelumoExecutePlanResult Result = Install(Fixture.Classify());
		TestFalse(TEXT("too long refused"), Result.bOk);
		TestEqual(TEXT("the long path is named"), Result.LongPaths.Num(), 1);
		TestFalse(TEXT("nothing else written first"), Fixture.ProjectFileExists(TEXT("Content/Short/a.uasset")));
	}
	{
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Stage, Oak, TEXT("oak"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Trees/pine.uasset"), TEXT("pine"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Rocks/stone.uasset"), TEXT("stone"));
		struct FCall
		{
			int32 Done;
			int32 Total;
		};
		TArray<FCall> Calls;
		// Progress is reported as done and total, with total the file count here; at least four
		// calls are expected, from 0/3 to 3/3.
		const FVelumoExecutePlanResult Result = Install(Fixture.Classify(), {}, [&Calls](int32 Done, int32 Total)
		{
			Calls.Add({ Done, Total });
		});
		TestTrue(FString::Printf(TEXT("installed with progress (%s)"), *Result.Error), Result.bOk);
		TestEqual(TEXT("three files written"), Result.Files.Num(), 3);
		TestTrue(TEXT("progress started at 0/3"), Calls.Num() >= 4 && Calls[0].Done == 0 && Calls[0].Total == 3);
		TestTrue(TEXT("progress ended at 3/3"), Calls.Num() >= 4 && Calls.Last().Done == 3 && Calls.Last().Total == 3);
		// Saved/Velumo/t is where the install stages files, and it must be gone after success.
		TestFalse(TEXT("temp staging dir removed after install"), IFileManager::Get().DirectoryExists(*FPaths::Combine(Fixture.Project, TEXT("Saved/Velumo/t"))));
	}
	{
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Project, Oak, TEXT("old oak"));
		WriteStageFile(Fixture.Stage, Oak, TEXT("new oak"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Rocks/stone.uasset"), TEXT("stone"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Sand/grain.uasset"), TEXT("grain"));
		int32 CancelFlag = 0;
		// The flag goes up after the first file; the install must notice, roll back the replaced
		// Trees folder and leave no record.
		const FVelumoExecutePlanResult Result = Install(Fixture.Classify(), ReplaceTrees, [&CancelFlag](int32 Done, int32)
		{
			if (Done >= 1)
			{
				// Written with InterlockedExchange on the same int32 whose address is passed as
				// the cancel flag.
				FPlatformAtomics::InterlockedExchange(&CancelFlag, 1);
			}
		}, &CancelFlag);
		TestFalse(TEXT("cancelled install did not succeed"), Result.bOk);
		TestTrue(TEXT("marked cancelled"), Result.bCancelled);
		TestEqualInsensitive(TEXT("old file restored after cancel"), *FVelumoInstallTestStage::ReadFile(Fixture.Project, Oak), TEXT("old oak"));
		TestFalse(TEXT("no new rocks left behind"), Fixture.ProjectFileExists(TEXT("Content/Rocks/stone.uasset")));
		TestFalse(TEXT("no new sand left behind"), Fixture.ProjectFileExists(TEXT("Content/Sand/grain.uasset")));
		TestFalse(TEXT("no install record after cancel"), Fixture.ProjectFileExists(TEXT("Saved/Velumo/installed.json")));
		TestEqual(TEXT("project untouched after cancel"), CountFiles(Fixture.Project), 1);
	}
	return true;
}

// Loose assets placed inside folders that the same package brings are installed into those new
// folders, and are refused only where the project already has the folder or the folder brings a
// file at the same place.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoNestedTargetsTest, "Velumo.Install.NestedTargets",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoNestedTargetsTest::RunTest(const FString&)
{
	// Each package holds plain files and one loose asset at its top, placed by the package name in its header. An
	// asset placed inside a folder that the package also brings goes into that new folder; it is refused only when
	// the project has the folder already, or when the folder brings a file at the same place.
	struct FCase
	{
		const TCHAR* Label;
		TArray<const TCHAR*> Files;
		// Long package name saved at the top of the stage; its last segment names the file.
		const TCHAR* LoosePackage;
		// The target that name must produce.
		const TCHAR* LooseTarget;
		// A file of the surrounding folder item checked after install; null skips the install.
		const TCHAR* OuterFile;
		// Folder made in the project first, making the surrounding item an existing folder.
		const TCHAR* ProjectFolder;
		// The one problem line expected; null for none.
		const TCHAR* Problem;
	};
	const TCHAR* const Leaf = TEXT("Plugins/TreeTools/Content/Icons/Leaf.uasset");
	const TCHAR* const Elm = TEXT("Content/Trees/Elm.uasset");
	// The last two cases check that the nesting test works on whole segments: Content/TreesMore
	// and Content/Trees.uasset are not inside Content/Trees.
	const FCase Cases[] =
	{
		{ TEXT("asset of a packaged plugin"), { TEXT("TreeTools/TreeTools.uplugin"), TEXT("TreeTools/Content/Icons/Bark.uasset") },
			TEXT("/TreeTools/Icons/Leaf"), Leaf, TEXT("Plugins/TreeTools/Content/Icons/Bark.uasset"), nullptr, nullptr },
		{ TEXT("asset of a packaged plugin the project has"), { TEXT("TreeTools/TreeTools.uplugin"), TEXT("TreeTools/Content/Icons/Bark.uasset") },
			TEXT("/TreeTools/Icons/Leaf"), Leaf, nullptr, TEXT("Plugins/TreeTools"),
			TEXT("Plugins/TreeTools/Content/Icons/Leaf.uasset: lies inside Plugins/TreeTools, which the package also installs and this project already has") },
		{ TEXT("asset under a Content folder's item"), { TEXT("Content/Trees/oak.uasset"), TEXT("Content/Trees-Old/pine.uasset") },
			TEXT("/Game/Trees/Elm"), Elm, TEXT("Content/Trees/oak.uasset"), nullptr, nullptr },
		{ TEXT("asset under a Content folder the project has"), { TEXT("Content/Trees/oak.uasset"), TEXT("Content/Trees-Old/pine.uasset") },
			TEXT("/Game/Trees/Elm"), Elm, nullptr, TEXT("Content/Trees"),
			TEXT("Content/Trees/Elm.uasset: lies inside Content/Trees, which the package also installs and this project already has") },
		{ TEXT("asset that the Content folder brings too"), { TEXT("Content/Trees/Elm.uasset") },
			TEXT("/Game/Trees/Elm"), Elm, nullptr, nullptr, TEXT("Content/Trees/Elm.uasset: two files in the package go to the same place") },
		// Windows ignores letter case, so these are the same places as above on every platform.
		{ TEXT("asset that the Content folder brings in another case"), { TEXT("Content/Trees/elm.uasset") },
			TEXT("/Game/Trees/Elm"), Elm, nullptr, nullptr, TEXT("Content/Trees/Elm.uasset: two files in the package go to the same place") },
		{ TEXT("asset under a Content folder the project has in another case"), { TEXT("Content/Trees/oak.uasset") },
			TEXT("/Game/Trees/Elm"), Elm, nullptr, TEXT("Content/trees"),
			TEXT("Content/Trees/Elm.uasset: lies inside Content/Trees, which the package also installs and this project already has") },
		{ TEXT("asset of a packaged plugin the project has in another case"), { TEXT("TreeTools/TreeTools.uplugin"), TEXT("TreeTools/Content/Icons/Bark.uasset") },
			TEXT("/TreeTools/Icons/Leaf"), Leaf, nullptr, TEXT("plugins/treetools"),
			TEXT("Plugins/TreeTools/Content/Icons/Leaf.uasset: lies inside Plugins/TreeTools, which the package also installs and this project already has") },
		{ TEXT("a sibling that only shares the start of the name"), { TEXT("Content/Trees/oak.uasset") }, TEXT("/Game/TreesMore/Elm"),
			TEXT("Content/TreesMore/Elm.uasset"), TEXT("Content/Trees/oak.uasset"), nullptr, nullptr },
		{ TEXT("a file beside a folder of the same stem"), { TEXT("Content/Trees/oak.uasset") }, TEXT("/Game/Trees"),
			TEXT("Content/Trees.uasset"), TEXT("Content/Trees/oak.uasset"), nullptr, nullptr },
	};
	for (const FCase& Case : Cases)
	{
		const FVelumoInstallTestStage Fixture;
		for (const TCHAR* File : Case.Files)
		{
			WriteStageFile(Fixture.Stage, File, TEXT("x"));
		}
		// The loose asset lands at the stage top as <short name>.uasset, and its header places it.
		SaveTestAsset(Fixture.Stage, Case.LoosePackage);
		if (Case.ProjectFolder)
		{
			IFileManager::Get().MakeDirectory(*FPaths::Combine(Fixture.Project, Case.ProjectFolder), true);
		}
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestNotNull(FString::Printf(TEXT("%s: the loose asset is an item"), Case.Label), FindItemByTarget(Plan.Items, Case.LooseTarget));
		// Problems are compared in full and in order.
		const TArray<FString> Expected = Case.Problem ? TArray<FString>{ Case.Problem } : TArray<FString>();
		TestEqual(FString::Printf(TEXT("%s: problems"), Case.Label), Plan.Problems, Expected);
		// Cases with no OuterFile, which are those with a problem or a project folder, only check
		// the plan.
		if (!Case.OuterFile)
		{
			continue;
		}
		// No decisions are passed: these plans have no conflict.
		const FVelumoExecutePlanResult Result = Install(Plan);
		TestTrue(FString::Printf(TEXT("%s: installed (%s)"), Case.Label, *Result.Error), Result.bOk);
		TestTrue(FString::Printf(TEXT("%s: the asset is in place"), Case.Label), Fixture.ProjectFileExists(Case.LooseTarget));
		TestTrue(FString::Printf(TEXT("%s: the folder around it too"), Case.Label), Fixture.ProjectFileExists(Case.OuterFile));
		// Result.Files holds targets relative to the project.
		TestTrue(FString::Printf(TEXT("%s: both recorded"), Case.Label),
			Result.Files.Contains(Case.LooseTarget) && Result.Files.Contains(Case.OuterFile));
	}
	return true;
}

// The installer itself refuses a target nested in another, whatever the decisions, before anything
// in the project changes.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoNestedRefusedTest, "Velumo.Install.NestedRefused",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoNestedRefusedTest::RunTest(const FString&)
{
	// A plan as no planner makes it any more: a loose asset inside a Content folder item, both already in the project.
	struct FCase
	{
		const TCHAR* Label;
		// Decision for the Content/Trees folder item.
		EVelumoConflictChoice Outer;
		// Decision for the loose Elm item inside it.
		EVelumoConflictChoice Inner;
	};
	const FCase Cases[] =
	{
		{ TEXT("replace the folder, skip the asset"), EVelumoConflictChoice::Replace, EVelumoConflictChoice::Skip },
		{ TEXT("replace both"), EVelumoConflictChoice::Replace, EVelumoConflictChoice::Replace },
		{ TEXT("skip the folder, replace the asset"), EVelumoConflictChoice::Skip, EVelumoConflictChoice::Replace },
	};
	const FString Elm = TEXT("Content/Trees/Elm.uasset");
	const FString Oak = TEXT("Content/Trees/oak.uasset");
	for (const FCase& Case : Cases)
	{
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Project, Elm, TEXT("user's elm"));
		WriteStageFile(Fixture.Project, Oak, TEXT("user's oak"));
		WriteStageFile(Fixture.Stage, Oak, TEXT("new oak"));
		WriteStageFile(Fixture.Stage, TEXT("Elm.uasset"), TEXT("new elm"));
		// Built by hand: a folder item and a file item inside it, both targets already in the
		// project.
		FVelumoInstallPlan Plan;
		Plan.PackageRoot = Fixture.Stage;
		Plan.ProjectDir = Fixture.Project;
		// Items pair a full source path with a target relative to the project.
		Plan.Items.Add({ FPaths::Combine(Fixture.Stage, TEXT("Content/Trees")), TEXT("Content/Trees") });
		Plan.Items.Add({ FPaths::Combine(Fixture.Stage, TEXT("Elm.uasset")), Elm });
		// Every conflict has a decision, so only the nesting check can stop the install.
		const TMap<FString, EVelumoConflictChoice> Decisions = { { TEXT("Content/Trees"), Case.Outer }, { Elm, Case.Inner } };

		const FVelumoExecutePlanResult Result = Install(Plan, Decisions);
		TestFalse(FString::Printf(TEXT("%s: refused"), Case.Label), Result.bOk);
		// The error names the inner target and then the outer one.
		TestEqual(FString::Printf(TEXT("%s: error"), Case.Label), Result.Error,
			FString(TEXT("targets inside other targets: Content/Trees/Elm.uasset inside Content/Trees")));
		TestEqual(FString::Printf(TEXT("%s: the user's elm stays"), Case.Label), FVelumoInstallTestStage::ReadFile(Fixture.Project, Elm), FString(TEXT("user's elm")));
		TestEqual(FString::Printf(TEXT("%s: the user's oak stays"), Case.Label), FVelumoInstallTestStage::ReadFile(Fixture.Project, Oak), FString(TEXT("user's oak")));
		// Only the user's two files remain: no file was copied or backed up.
		TestEqual(FString::Printf(TEXT("%s: nothing else in the project"), Case.Label), CountFiles(Fixture.Project), 2);
	}
	return true;
}

// Dependency scanning and classification at their bounds: need ordering and merging, too many
// needs, a name table longer than one read keeps, a cancel mid-scan, many plugins with a repeated
// name, and the extension list of an unusable package.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoAnalyzeBoundsTest, "Velumo.Install.AnalyzeBounds",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoAnalyzeBoundsTest::RunTest(const FString&)
{
	const FVelumoEngineInfo EngineInfo = FVelumoEngineInfo::Detect(FPaths::ProjectDir());
	// Every analysis here knows one editor plugin, MountB, whose module list is BModule.
	const auto Analyze = [&EngineInfo](const FVelumoInstallTestStage& Fixture)
	{
		TArray<FVelumoEditorPlugin> Editor;
		Editor.Add({ TEXT("MountB"), true, { TEXT("BModule") } });
		return FVelumoPackageAnalyzer::AnalyzePackage(Fixture.Stage, Fixture.Project, EngineInfo, Editor, false, nullptr);
	};
	{
		// First-seen order, a need's requesters in file order, a module found through its plugin, repeats counted once.
		const FVelumoInstallTestStage Fixture;
		// One refers to MountC twice, to a BModule class, to a /Game package and to an unknown
		// module; Two repeats MountC in lower case, names MountB directly and the unknown module
		// in another case.
		VelumoTestPackages::WritePackageWithNames(FPaths::Combine(Fixture.Stage, TEXT("Content/A/One.uasset")), TEXT("/Game/A/One"),
			{ TEXT("/MountC/x"), TEXT("/Script/BModule.Thing"), TEXT("/Game/B/Two"), TEXT("/MountC/y"), TEXT("/Script/NoSuch") });
		VelumoTestPackages::WritePackageWithNames(FPaths::Combine(Fixture.Stage, TEXT("Content/B/Two.uasset")), TEXT("/Game/B/Two"),
			{ TEXT("/mountc/z"), TEXT("/MountB/w"), TEXT("/Script/nosuch.Other") });
		const FVelumoPackageAnalysis Analysis = Analyze(Fixture);
		// Each need becomes one line: name, (module) for module-only needs, status as a number,
		// and requesters.
		TArray<FString> Seen;
		for (const FVelumoPluginDependency& Need : Analysis.Dependencies)
		{
			Seen.Add(FString::Printf(TEXT("%s%s %d [%s]"), *Need.Name, Need.bModuleOnly ? TEXT(" (module)") : TEXT(""), static_cast<int32>(Need.Status),
				*FString::Join(Need.Requesters, TEXT(", "))));
		}
		// First-seen order: MountC from /MountC/x, then MountB reached through BModule, then
		// NoSuch; the /Game name is no need, and repeats in any case join one entry with each
		// asset once.
		const TArray<FString> Expected =
		{
			TEXT("MountC 2 [Content/A/One.uasset, Content/B/Two.uasset]"),
			TEXT("MountB 0 [Content/A/One.uasset, Content/B/Two.uasset]"),
			TEXT("NoSuch (module) 2 [Content/A/One.uasset, Content/B/Two.uasset]"),
		};
		TestEqual(TEXT("moderate package: needs"), Seen, Expected);
		TestEqual(TEXT("moderate package: no problems"), Analysis.Plan.Problems.Num(), 0);
	}
	{
		// One name more than the list may hold: what the package needs is not known, so it is not installed.
		const FVelumoInstallTestStage Fixture;
		TArray<FString> Names;
		// Index runs from 0 to MaxNeeds inclusive, so MaxNeeds + 1 distinct mounts, one more than
		// the list holds.
		for (int32 Index = 0; Index <= FVelumoPluginDependencies::MaxNeeds; ++Index)
		{
			// Five-digit numbers keep every mount name distinct.
			Names.Add(FString::Printf(TEXT("/Mount%05d/Thing"), Index));
		}
		VelumoTestPackages::WritePackageWithNames(FPaths::Combine(Fixture.Stage, TEXT("Content/Wide/Many.uasset")), TEXT("/Game/Wide/Many"), Names);
		const FVelumoPackageAnalysis Analysis = Analyze(Fixture);
		TestEqual(TEXT("too many needs: the list stops at the limit"), Analysis.Dependencies.Num(), FVelumoPluginDependencies::MaxNeeds);
		TestEqual(TEXT("too many needs: a problem names the asset"), Analysis.Plan.Problems,
			TArray<FString>{ FString::Printf(TEXT("Content/Wide/Many.uasset: refers to more than %d plugins and modules"), FVelumoPluginDependencies::MaxNeeds) });
	}
	{
		// A name table past what one read keeps: the rest of its names are never looked at, so it is not installed.
		const FVelumoInstallTestStage Fixture;
		// Each name is exactly 1000 characters: /Game/ (6) + eight digits (8) + slash (1) = 15,
		// plus 985 n's.
		const int32 NameChars = 1000;
		TArray<FString> Names;
		// Adds names until their total passes MaxReferencedNameChars; were the bound 64000, 65
		// names of 64001... total 65000 characters would be written and 64 kept.
		for (int32 Kept = 0; Kept <= FVelumoPackageHeaderReader::MaxReferencedNameChars; Kept += NameChars)
		{
			Names.Add(FString::Printf(TEXT("/Game/%08d/"), Names.Num()) + FString::ChrN(NameChars - 15, TEXT('n')));
		}
		const FString File = FPaths::Combine(Fixture.Stage, TEXT("Content/Long/Names.uasset"));
		VelumoTestPackages::WritePackageWithNames(File, TEXT("/Game/Long/Names"), Names);
		// Read, unlike ReadVersion, returns the referenced names; the header must stay valid, flag
		// bNamesCut and keep only the whole names that fit in the bound.
		const FVelumoPackageHeader Header = FVelumoPackageHeaderReader::Read(File, true);
		TestTrue(TEXT("long name table: the read stops at its bound"), Header.bValid && Header.bNamesCut
			&& Header.ReferencedNames.Num() == FVelumoPackageHeaderReader::MaxReferencedNameChars / NameChars);
		TestEqual(TEXT("long name table: a problem names the asset"), Analyze(Fixture).Plan.Problems,
			TArray<FString>{ TEXT("Content/Long/Names.uasset: too many names to check what it needs") });
	}
	{
		// A cancel that comes while the files are read stops the scan before it counts another name.
		int32 CancelFlag = 0;
		int32 Served = 0;
		// ScanFiles gets an empty plan and a callback serving one made-up file per call; returning
		// false after the fourth would end the input.
		const FVelumoDependencyScanResult Scan = FVelumoPluginDependencies::ScanFiles(FVelumoInstallPlan(), {}, false,
			[&CancelFlag, &Served](FString& OutPath, FVelumoPackageHeader& OutHeader)
			{
				OutPath = FString::Printf(TEXT("File%d.uasset"), Served);
				OutHeader.ReferencedNames = { FString::Printf(TEXT("/Mount%d/Thing"), Served) };
				// The flag goes up while the second file is served; the scan must check it before
				// counting that file's name, so only File0's need remains and no third file is
				// asked for.
				if (++Served == 2)
				{
					FPlatformAtomics::InterlockedExchange(&CancelFlag, 1);
				}
				return Served <= 4;
			}, &CancelFlag);
		TestTrue(TEXT("cancel while scanning: reported"), Scan.bCancelled);
		TestEqual(TEXT("cancel while scanning: no file read after it"), Served, 2);
		TestEqual(TEXT("cancel while scanning: only the first file's need"), Scan.Dependencies.Num(), 1);
	}
	{
		// Many plugins and extensions: the same choices as picking one by one.
		const FVelumoInstallTestStage Fixture;
		// B and A one level down with X deeper inside A, C two levels down, and another C one
		// level down under D.
		WriteStageFile(Fixture.Stage, TEXT("B/B.uplugin"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("A/Deep/X/X.uplugin"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("A/A.uplugin"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("C/Inner/C.uplugin"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("D/C.uplugin"), TEXT("{}"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		// X lies inside A's folder and goes with it; the expected order puts the one-level
		// descriptors A, B and D's C before C/Inner/C, which is the one named as a second C.
		TestEqual(TEXT("plugins: shallowest first, nested ones go with their folder"), Plan.PackagePlugins,
			TArray<FString>{ TEXT("A"), TEXT("B"), TEXT("C"), TEXT("C") });
		// Both Cs target Plugins/C, which also raises the shared-target problem.
		TestEqual(TEXT("plugins: a second name is a problem"), Plan.Problems,
			TArray<FString>{ TEXT("C/Inner/C.uplugin: a second plugin named C"), TEXT("Plugins/C: two files in the package go to the same place") });
	}
	{
		const FVelumoInstallTestStage Fixture;
		// Four extensions in mixed case and one file with none; the line lists each once,
		// lower-cased, with a lone dot for the file without one.
		for (const TCHAR* File : { TEXT("x.B"), TEXT("y.a"), TEXT("z.b"), TEXT("plain"), TEXT("w.A") })
		{
			WriteStageFile(Fixture.Stage, File, TEXT("x"));
		}
		TestEqual(TEXT("extensions: each once, in order of first appearance"), Fixture.Classify().Problems,
			TArray<FString>{ TEXT("nothing in this package can be installed automatically (found: ., .a, .b)") });
	}
	return true;
}

namespace
{
	/** A 70-byte PNG of one RGBA pixel. */
	TArray<uint8> OnePixelPng()
	{
		TArray<uint8> Bytes;
		// The return value of Decode is not checked.
		FBase64::Decode(TEXT("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="), Bytes);
		return Bytes;
	}

	/**
	 * Deletes the content folder an import test made, and nothing else: only "/Game/" followed by exactly the
	 * folder name the test chose. A destination that fell back to the shared default, or anything that is not one
	 * folder directly under /Game, holds what is not the test's and stays.
	 */
	bool DeleteOwnImportFolder(const FString& Destination, const FString& OwnFolderName)
	{
		// Refuses an empty name, a destination that is not exactly /Game/<name> with case, the
		// shared default import folder in any case, and a name that is not one safe segment, which
		// catches Velumo_Test_x/.. even though its destination matches.
		if (OwnFolderName.IsEmpty() || !Destination.Equals(FString(TEXT("/Game/")) + OwnFolderName, ESearchCase::CaseSensitive)
			|| OwnFolderName.Equals(FVelumoInstaller::DefaultImportFolder, ESearchCase::IgnoreCase) || !FVelumoPathRules::IsSafeSegment(OwnFolderName))
		{
			return false;
		}
		FString Folder;
		// Maps the long package path to its folder on disk; a path that does not map is refused.
		if (!FPackageName::TryConvertLongPackageNameToFilename(Destination, Folder))
		{
			return false;
		}
		// Recursive delete; its result is what the calling test checks.
		return IFileManager::Get().DeleteDirectory(*Folder, false, true);
	}
}

// One picture imported into a uniquely named /Game folder of the running editor's project, saved
// to disk, and that folder removed afterwards.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoImportTest, "Velumo.Install.ImportSourceMedia",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoImportTest::RunTest(const FString&)
{
	const FVelumoInstallTestStage Fixture;
	const FString Png = FPaths::Combine(Fixture.Stage, TEXT("rock_d.png"));
	TestTrue(TEXT("picture written"), FFileHelper::SaveArrayToFile(OnePixelPng(), *Png));
	// A space and a comma in the name, plus a GUID so that runs never share a folder; sanitizing
	// gives Velumo_Test_<guid>, as the folder name cases show for x.
	const FString FolderName = TEXT("Velumo Test, ") + FGuid::NewGuid().ToString(EGuidFormats::Short);
	// ImportMedia writes into the running editor's own /Game, not into the fixture project, which
	// is why the folder is deleted at the end.
	const FVelumoMediaImportResult Result = FVelumoInstaller::ImportMedia({ Png }, FolderName);
	TestTrue(TEXT("destination is a valid /Game folder"), Result.Destination.StartsWith(TEXT("/Game/Velumo_Test_"), ESearchCase::IgnoreCase));
	TestEqual(TEXT("one asset imported"), Result.Imported.Num(), 1);
	TestEqual(TEXT("nothing failed"), Result.Failed.Num(), 0);
	if (Result.Imported.Num() == 1)
	{
		// DoesPackageExist looks for the saved package file.
		TestTrue(TEXT("saved to disk"), FPackageName::DoesPackageExist(Result.Imported[0]));
	}
	// Deletion goes through DeleteOwnImportFolder, which refuses anything but this test's own
	// sanitized folder.
	TestTrue(TEXT("the test's own folder removed"), DeleteOwnImportFolder(Result.Destination, FVelumoInstaller::SanitizeFolderName(FolderName)));
	return true;
}

// Folder names for media imports are cleaned into one safe segment under /Game, with VelumoImport
// as the fallback; the clean-up helper refuses every destination that is not the test's own.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoImportFolderNameTest, "Velumo.Install.ImportFolderName",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoImportFolderNameTest::RunTest(const FString&)
{
	// Names as a slug from the site or a download record edited on disk may hold them.
	struct FCase
	{
		FString Name;
		FString Expected;
	};
	// Runs of separators become one underscore, trimmed at both ends; dots and path steps vanish;
	// a name left empty, a device name such as CON or nul, or one longer than
	// MaxImportFolderLength gives VelumoImport; hyphens and non-ASCII letters stay.
	const FCase Cases[] =
	{
		{ TEXT("oak-tree_02"), TEXT("oak-tree_02") },
		{ TEXT("Velumo Test, x"), TEXT("Velumo_Test_x") },
		{ TEXT("a_ b"), TEXT("a_b") },
		{ TEXT("__a__"), TEXT("a") },
		{ TEXT("橡树 模型"), TEXT("橡树_模型") },
		{ TEXT(",.;!"), TEXT("VelumoImport") },
		{ TEXT(""), TEXT("VelumoImport") },
		{ TEXT(".."), TEXT("VelumoImport") },
		{ TEXT("../../Engine/Content"), TEXT("Engine_Content") },
		{ TEXT("/Game/../Config"), TEXT("Game_Config") },
		{ TEXT("..\\..\\x"), TEXT("x") },
		{ TEXT("C:\\Windows"), TEXT("C_Windows") },
		{ TEXT("CON"), TEXT("VelumoImport") },
		{ TEXT("nul"), TEXT("VelumoImport") },
		{ FString::ChrN(FVelumoInstaller::MaxImportFolderLength, TEXT('a')), FString::ChrN(FVelumoInstaller::MaxImportFolderLength, TEXT('a')) },
		{ FString::ChrN(FVelumoInstaller::MaxImportFolderLength + 1, TEXT('a')), TEXT("VelumoImport") },
	};
	for (const FCase& Case : Cases)
	{
		const FString Folder = FVelumoInstaller::SanitizeFolderName(Case.Name);
		// TestExactText compares case too; labels are cut to 40 characters so the long cases stay
		// readable.
		TestExactText(*this, FString::Printf(TEXT("\"%s\""), *Case.Name.Left(40)), Folder, Case.Expected);
		// Every result, the fallback included, must be one safe segment that makes a valid long
		// package name under /Game.
		TestTrue(FString::Printf(TEXT("\"%s\": one folder under /Game"), *Case.Name.Left(40)),
			FVelumoPathRules::IsSafeSegment(Folder) && FPackageName::IsValidLongPackageName(TEXT("/Game/") + Folder));
	}

	// The test clean-up deletes only the folder the test chose.
	struct FCleanupCase
	{
		const TCHAR* Destination;
		const TCHAR* Own;
	};
	// Each pair hits one refusal: an empty name, the default folder, a mismatched destination, a
	// path step in the name, and a mount other than /Game.
	const FCleanupCase Refused[] =
	{
		{ TEXT("/Game/"), TEXT("") },
		{ TEXT("/Game/VelumoImport"), TEXT("VelumoImport") },
		{ TEXT("/Game/VelumoImport"), TEXT("Velumo_Test_x") },
		{ TEXT("/Game/Velumo_Test_x/.."), TEXT("Velumo_Test_x/..") },
		{ TEXT("/Engine/Velumo_Test_x"), TEXT("Velumo_Test_x") },
	};
	for (const FCleanupCase& Case : Refused)
	{
		TestFalse(FString::Printf(TEXT("clean-up refuses %s"), Case.Destination), DeleteOwnImportFolder(Case.Destination, Case.Own));
	}
	// None of the refused calls may have removed the editor's own Content folder.
	TestTrue(TEXT("the project's content is still there"), IFileManager::Get().DirectoryExists(*FPaths::ProjectContentDir()));
	return true;
}

// Media import with a damaged picture, an unknown file type, an asset that already exists and an
// empty file list.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoImportFailuresTest, "Velumo.Install.ImportFailures",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoImportFailuresTest::RunTest(const FString&)
{
	const FVelumoInstallTestStage Fixture;
	const FString Good = FPaths::Combine(Fixture.Stage, TEXT("good.png"));
	const FString Damaged = FPaths::Combine(Fixture.Stage, TEXT("damaged.png"));
	const FString Unknown = FPaths::Combine(Fixture.Stage, TEXT("notes.xyz"));
	FFileHelper::SaveArrayToFile(OnePixelPng(), *Good);
	// The same picture cut short inside its image data.
	TArray<uint8> Bytes = OnePixelPng();
	Bytes.SetNum(50);
	FFileHelper::SaveArrayToFile(Bytes, *Damaged);
	WriteStageFile(Fixture.Stage, TEXT("notes.xyz"), TEXT("x"));
	const FString FolderName = TEXT("VelumoFail_") + FGuid::NewGuid().ToString(EGuidFormats::Short);

	// The damaged picture comes first: failures are listed in input order and do not stop the
	// files after them.
	const FVelumoMediaImportResult First = FVelumoInstaller::ImportMedia({ Damaged, Good, Unknown }, FolderName);
	TestEqual(TEXT("the damaged picture and the unknown file failed"), First.Failed, TArray<FString>{ Damaged, Unknown });
	if (TestEqual(TEXT("the good one imported"), First.Imported.Num(), 1))
	{
		// Each asset is named after its file's base name.
		TestTrue(TEXT("named after its file"), First.Imported[0].EndsWith(TEXT("/good")));
		TestTrue(TEXT("and saved"), FPackageName::DoesPackageExist(First.Imported[0]));
	}
	// The damaged picture left no half-made asset.
	TestFalse(TEXT("nothing saved for the damaged one"), FPackageName::DoesPackageExist(First.Destination + TEXT("/damaged")));

	// Importing the same file into the same folder again does not overwrite the existing asset;
	// the file is listed as failed instead.
	const FVelumoMediaImportResult Again = FVelumoInstaller::ImportMedia({ Good }, FolderName);
	TestEqual(TEXT("an existing asset is not replaced"), Again.Imported.Num(), 0);
	TestEqual(TEXT("and its file is listed as failed"), Again.Failed, TArray<FString>{ Good });

	// An empty list still resolves the destination, the same as the first call's for the same
	// name.
	const FVelumoMediaImportResult None = FVelumoInstaller::ImportMedia({}, FolderName);
	TestEqual(TEXT("no files: the destination still named"), None.Destination, First.Destination);
	TestEqual(TEXT("no files: nothing imported"), None.Imported.Num() + None.Failed.Num(), 0);
	TestTrue(TEXT("the test's own folder removed"), DeleteOwnImportFolder(First.Destination, FVelumoInstaller::SanitizeFolderName(FolderName)));
	return true;
}

namespace
{
	/** Every folder and every file under Folder with its bytes, sorted: two equal snapshots are the same tree. */
	TArray<FString> SnapshotTree(const FString& Folder)
	{
		TArray<FString> Lines;
		// Visits folders and files at every depth; each line keeps the path relative to Folder.
		IFileManager::Get().IterateDirectoryRecursively(*Folder, [&Lines, &Folder](const TCHAR* Entry, bool bIsDirectory)
		{
			const FString Relative = FString(Entry).Mid(Folder.Len() + 1);
			TArray<uint8> Bytes;
			if (bIsDirectory)
			{
				Lines.Add(TEXT("folder ") + Relative);
			}
			else if (FFileHelper::LoadFileToArray(Bytes, Entry))
			{
				// Base64 puts any bytes on one comparable line.
				Lines.Add(TEXT("file ") + Relative + TEXT(" ") + FBase64::Encode(Bytes));
			}
			else
			{
				// A file that cannot be read still appears, so it is not mistaken for a missing
				// one.
				Lines.Add(TEXT("unreadable ") + Relative);
			}
			return true;
		});
		// Iteration order is not fixed; sorting makes two walks of the same tree compare equal.
		Lines.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::CaseSensitive) < 0; });
		return Lines;
	}

	/**
	 * A package whose install replaces a folder (with a backup), adds new folders of several levels and touches
	 * the project beside files it must leave alone; replace Content/Trees.
	 */
	FVelumoInstallPlan LayFailurePackage(const FVelumoInstallTestStage& Fixture)
	{
		// Project side: Content/Trees with a subfolder, to be moved into the backup, and
		// Content/Keep, which no item touches.
		WriteStageFile(Fixture.Project, TEXT("Content/Trees/oak.uasset"), TEXT("old oak"));
		WriteStageFile(Fixture.Project, TEXT("Content/Trees/Old/birch.uasset"), TEXT("old birch"));
		WriteStageFile(Fixture.Project, TEXT("Content/Keep/keep.uasset"), TEXT("keep"));
		// Stage side: Trees with a replaced and a new file, Rocks with a three-level tail, and
		// Sand.
		WriteStageFile(Fixture.Stage, TEXT("Content/Trees/oak.uasset"), TEXT("new oak"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Trees/pine.uasset"), TEXT("pine"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Rocks/stone.uasset"), TEXT("stone"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Rocks/Deep/Deeper/pebble.uasset"), TEXT("pebble"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Sand/grain.uasset"), TEXT("grain"));
		return Fixture.Classify();
	}

	// Trees is the one folder the project already has, so this is the only decision the package
	// needs.
	const TMap<FString, EVelumoConflictChoice> ReplaceTreesChoice = { { TEXT("Content/Trees"), EVelumoConflictChoice::Replace } };

	/**
	 * After a failed or cancelled install: no staging folder, and the project as Before. A backup that could not
	 * be put back must be named, apart from a cancel's own error; its files are then moved back by hand, each where
	 * nothing is in its place, before the comparison.
	 */
	void CheckUndone(FAutomationTestBase& Test, const FString& Label, const FVelumoInstallTestStage& Fixture, const FVelumoExecutePlanResult& Result,
		const TArray<FString>& Before)
	{
		Test.TestFalse(Label + TEXT(": not ok"), Result.bOk);
		// Saved/Velumo/t is the install's staging folder.
		Test.TestFalse(Label + TEXT(": no staging folder left"), IFileManager::Get().DirectoryExists(*FPaths::Combine(Fixture.Project, TEXT("Saved/Velumo/t"))));
		if (Result.bCancelled)
		{
			// A cancel's error text is exactly "cancelled".
			Test.TestEqual(Label + TEXT(": a cancel reads as a cancel"), Result.Error, FString(TEXT("cancelled")));
		}
		// A backup folder still present means the roll-back could not put everything back.
		if (!Result.BackupDir.IsEmpty() && IFileManager::Get().DirectoryExists(*Result.BackupDir))
		{
			Test.TestEqual(Label + TEXT(": the kept backup is named"), Result.KeptBackupDir, Result.BackupDir);
			if (!Result.bCancelled)
			{
				// Outside a cancel, the error text must contain the backup's path so the user can
				// find the files.
				Test.TestTrue(FString::Printf(TEXT("%s: the error names the kept backup (%s)"), *Label, *Result.Error), Result.Error.Contains(Result.BackupDir));
			}
			// ListFiles returns full paths under BackupDir; swapping that prefix for Project gives
			// each file's old place.
			for (const FString& File : FVelumoInstaller::ListFiles(Result.BackupDir))
			{
				const FString Original = Fixture.Project + File.Mid(Result.BackupDir.Len());
				// Only where nothing lies now, so a file the roll-back did restore is not
				// overwritten by its backup copy.
				if (!FVelumoInstaller::PathExists(Original))
				{
					// Move takes the destination first.
					IFileManager::Get().Move(*Original, *File);
				}
			}
			IFileManager::Get().DeleteDirectory(*Result.BackupDir, false, true);
			// Removes the now empty Saved folders the backup needed, innermost first; without
			// recursion, a folder that still holds something stays.
			for (const TCHAR* Folder : { TEXT("Saved/Velumo/Backups"), TEXT("Saved/Velumo"), TEXT("Saved") })
			{
				IFileManager::Get().DeleteDirectory(*FPaths::Combine(Fixture.Project, Folder), false, false);
			}
		}
		Test.TestEqual(Label + TEXT(": project byte for byte as before"), SnapshotTree(Fixture.Project), Before);
	}
}

// Fails every copy and every move of an install in turn, once and from then on, fails the record
// write, holds the record open, and cancels at each progress report; each failed run must leave
// the project byte for byte as before.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFailEveryStepTest, "Velumo.Install.FailEveryStep",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFailEveryStepTest::RunTest(const FString&)
{
	using EOperation = FVelumoFaultyPlatformFile::EOperation;
	// Counts from one clean run bound the loops below.
	int32 Copies = 0;
	int32 Moves = 0;
	int32 Total = 0;
	{
		const FVelumoInstallTestStage Fixture;
		const FVelumoInstallPlan Plan = LayFailurePackage(Fixture);
		// No failure is set on Counter, so this run only counts the copies and moves under Root.
		FVelumoFaultyPlatformFile Counter(Fixture.Root);
		// Keeps the last total reported, which bounds the cancel loop.
		const FVelumoExecutePlanResult Result = Install(Plan, ReplaceTreesChoice, [&Total](int32, int32 InTotal) { Total = InTotal; });
		TestTrue(FString::Printf(TEXT("clean install (%s)"), *Result.Error), Result.bOk);
		Copies = Counter.GetCopies();
		Moves = Counter.GetMoves();
	}
	// Minimum counts for this layout; fewer would mean the loops test too little.
	TestTrue(TEXT("the install copies and moves"), Copies >= 5 && Moves >= 2);

	// The k-th copy or move fails, once or from then on. A single failure may be absorbed by the direct copy that
	// follows a failed staging; then the install is whole. Otherwise it is undone completely.
	// A move cut short copies a folder whole and then deletes all of it but one file, as a move to another volume
	// does when a file there cannot be deleted.
	struct FRun
	{
		// Which operation fails.
		EOperation Operation;
		// How many of that operation a clean run makes; every number from 1 to this is tried.
		int32 Count;
		const TCHAR* Name;
		// Whether failing moves leave the partial state described above instead of failing
		// outright.
		bool bCutShort;
	};
	for (const FRun& Run : { FRun{ EOperation::Copy, Copies, TEXT("copy"), false }, FRun{ EOperation::Move, Moves, TEXT("move"), false },
			 FRun{ EOperation::Move, Moves, TEXT("move cut short"), true } })
	{
		// Each k gives two runs: only the k-th fails, and every one from the k-th on fails.
		for (int32 Number = 1; Number <= Run.Count; ++Number)
		{
			for (const bool bFromThenOn : { false, true })
			{
				const FString Label = FString::Printf(TEXT("%s %d fails%s"), Run.Name, Number, bFromThenOn ? TEXT(" from then on") : TEXT(""));
				const FVelumoInstallTestStage Fixture;
				const FVelumoInstallPlan Plan = LayFailurePackage(Fixture);
				// Snapshot taken before the install, for CheckUndone to compare.
				const TArray<FString> Before = SnapshotTree(Fixture.Project);
				FVelumoExecutePlanResult Result;
				{
					FVelumoFaultyPlatformFile Faulty(Fixture.Root);
					Faulty.FailAt(Run.Operation, Number, bFromThenOn);
					if (Run.bCutShort)
					{
						Faulty.CutMovesShort();
					}
					Result = Install(Plan, ReplaceTreesChoice);
					// Proves the k-th operation was reached in this run too; a run that ended
					// earlier would test nothing.
					TestTrue(Label + TEXT(": the failure happened"), Faulty.GetFailures() >= 1);
				}
				// Only a single failure may be absorbed; a from-then-on run that reports success
				// fails CheckUndone's not-ok check.
				if (Result.bOk && !bFromThenOn)
				{
					TestEqual(Label + TEXT(": absorbed, the new file is in place"), FVelumoInstallTestStage::ReadFile(Fixture.Project, TEXT("Content/Trees/oak.uasset")),
						FString(TEXT("new oak")));
					TestFalse(Label + TEXT(": absorbed, no staging folder left"), IFileManager::Get().DirectoryExists(*FPaths::Combine(Fixture.Project, TEXT("Saved/Velumo/t"))));
					continue;
				}
				CheckUndone(*this, Label, Fixture, Result, Before);
			}
		}
	}
	{
		const FVelumoInstallTestStage Fixture;
		const FVelumoInstallPlan Plan = LayFailurePackage(Fixture);
		const TArray<FString> Before = SnapshotTree(Fixture.Project);
		FVelumoExecutePlanResult Result;
		{
			FVelumoFaultyPlatformFile Faulty(Fixture.Root);
			// Only writes to the record file fail; every file already placed must then be undone.
			Faulty.FailWritesTo(TEXT("installed.json"));
			Result = Install(Plan, ReplaceTreesChoice);
		}
		// The error starts with the fixed record-write text.
		TestTrue(FString::Printf(TEXT("record write: reported (%s)"), *Result.Error), Result.Error.StartsWith(TEXT("cannot write the install record")));
		CheckUndone(*this, TEXT("record write"), Fixture, Result, Before);
	}
	{
		// The page reads installed.json on the game thread at the moment the install replaces it.
		const FVelumoInstallTestStage Fixture;
		const FVelumoInstallPlan Plan = LayFailurePackage(Fixture);
		// An earlier record gives the install an existing history to replace.
		TestTrue(TEXT("concurrent reader: an earlier record"), FVelumoInstallRecords::Append(Fixture.Project, TestResource));
		FVelumoExecutePlanResult Result;
		{
			FVelumoFaultyPlatformFile Faulty(Fixture.Root);
			// The install is expected to wait out the held file and succeed, with the hold given
			// up afterwards.
			TestTrue(TEXT("concurrent reader: holds the record"), Faulty.HoldOpenUntilRefused(FVelumoInstallRecords::GetFilePath(Fixture.Project)));
			Result = Install(Plan, ReplaceTreesChoice);
			TestFalse(TEXT("concurrent reader: was in the way"), Faulty.IsHeld());
		}
		TestTrue(FString::Printf(TEXT("concurrent reader: installed (%s)"), *Result.Error), Result.bOk);
		TestEqual(TEXT("concurrent reader: both records"), FVelumoInstallRecords::ReadAll(Fixture.Project).Num(), 2);
		TestEqual(TEXT("concurrent reader: the new file in place"), FVelumoInstallTestStage::ReadFile(Fixture.Project, TEXT("Content/Trees/oak.uasset")),
			FString(TEXT("new oak")));
	}

	// A cancel at each progress report, the first (0 of the total) to the last.
	TestTrue(TEXT("progress has a total"), Total >= 5);
	for (int32 Step = 0; Step <= Total; ++Step)
	{
		const FString Label = FString::Printf(TEXT("cancel at %d of %d"), Step, Total);
		const FVelumoInstallTestStage Fixture;
		const FVelumoInstallPlan Plan = LayFailurePackage(Fixture);
		const TArray<FString> Before = SnapshotTree(Fixture.Project);
		int32 CancelFlag = 0;
		const FVelumoExecutePlanResult Result = Install(Plan, ReplaceTreesChoice, [&CancelFlag, Step](int32 Done, int32)
		{
			// Raises the flag when the reported count reaches this step.
			if (Done == Step)
			{
				FPlatformAtomics::InterlockedExchange(&CancelFlag, 1);
			}
		}, &CancelFlag);
		// Even at Step == Total, the cancel must still be seen and undone.
		TestTrue(Label + TEXT(": cancelled"), Result.bCancelled);
		CheckUndone(*this, Label, Fixture, Result, Before);
	}
	return true;
}

// A package folder that differs from the project's only in case is treated as the project's folder
// under the project's spelling, whether the install ends installed, cancelled or failed.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoTargetCaseTest, "Velumo.Install.TargetCase",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoTargetCaseTest::RunTest(const FString&)
{
	// The project's Content/Trees meets a package's Content/trees. Windows sees one folder, so the install treats it
	// as the project's folder under the project's spelling, whether it ends installed, cancelled or failed.
	enum class EEnd : uint8
	{
		Installed,
		Cancelled,
		Failed,
	};
	struct FCase
	{
		const TCHAR* Label;
		EEnd End;
	};
	// Keyed by the package's spelling, as PreviewConflicts reports it.
	const TMap<FString, EVelumoConflictChoice> ReplaceLowerCase = { { TEXT("Content/trees"), EVelumoConflictChoice::Replace } };
	for (const FCase& Case : { FCase{ TEXT("installed"), EEnd::Installed }, FCase{ TEXT("cancelled"), EEnd::Cancelled }, FCase{ TEXT("failed"), EEnd::Failed } })
	{
		const FString Label = Case.Label;
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Project, TEXT("Content/Trees/oak.uasset"), TEXT("old oak"));
		WriteStageFile(Fixture.Project, TEXT("Content/Trees/Old/birch.uasset"), TEXT("old birch"));
		WriteStageFile(Fixture.Stage, TEXT("Content/trees/oak.uasset"), TEXT("new oak"));
		WriteStageFile(Fixture.Stage, TEXT("Content/trees/pine.uasset"), TEXT("pine"));
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestEqual(Label + TEXT(": the project's folder is a conflict"), FVelumoInstaller::PreviewConflicts(Plan), TArray<FString>{ TEXT("Content/trees") });
		const TArray<FString> Before = SnapshotTree(Fixture.Project);
		int32 CancelFlag = 0;
		FVelumoExecutePlanResult Result;
		{
			FVelumoFaultyPlatformFile Faulty(Fixture.Root);
			if (Case.End == EEnd::Failed)
			{
				// Failed is caused by refusing the record write.
				Faulty.FailWritesTo(TEXT("installed.json"));
			}
			Result = Install(Plan, ReplaceLowerCase, [&CancelFlag, &Case](int32 Done, int32)
			{
				// Cancelled raises the flag after the first file.
				if (Case.End == EEnd::Cancelled && Done >= 1)
				{
					FPlatformAtomics::InterlockedExchange(&CancelFlag, 1);
				}
			}, &CancelFlag);
		}
		TArray<FString> Names;
		// Lists the direct children of the project's Content; a second folder named trees would be
		// a separate folder where case matters.
		IFileManager::Get().IterateDirectory(*FPaths::Combine(Fixture.Project, TEXT("Content")), [&Names](const TCHAR* Entry, bool)
		{
			Names.Add(FPaths::GetCleanFilename(FString(Entry)));
			return true;
		});
		TestEqual(Label + TEXT(": one folder, spelled as the project spells it"), Names, TArray<FString>{ TEXT("Trees") });
		if (Case.End != EEnd::Installed)
		{
			TestFalse(Label + TEXT(": not ok"), Result.bOk);
			// Cancelled and failed runs must leave the tree as it was.
			TestEqual(Label + TEXT(": project byte for byte as before"), SnapshotTree(Fixture.Project), Before);
			continue;
		}
		TestTrue(FString::Printf(TEXT("%s: ok (%s)"), *Label, *Result.Error), Result.bOk);
		TestEqual(Label + TEXT(": the new file in the project's folder"), FVelumoInstallTestStage::ReadFile(Fixture.Project, TEXT("Content/Trees/oak.uasset")),
			FString(TEXT("new oak")));
		// The backup keeps the project's spelling, Content/Trees rather than Content/trees.
		TestEqual(Label + TEXT(": the old one backed up under the project's spelling"),
			FVelumoInstallTestStage::ReadFile(Result.BackupDir, TEXT("Content/Trees/Old/birch.uasset")), FString(TEXT("old birch")));
		// Case-sensitive match, since FString's == would accept either spelling.
		TestTrue(Label + TEXT(": recorded as it lies on disk"), Result.Files.ContainsByPredicate([](const FString& File)
		{
			return File.Equals(TEXT("Content/Trees/oak.uasset"), ESearchCase::CaseSensitive);
		}));
	}
	return true;
}

// A loose asset inside a folder that the project already has under either spelling is refused by
// the planner, and refused again by the installer when the problem is cleared.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoNestedTargetCaseTest, "Velumo.Install.NestedTargetCase",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoNestedTargetCaseTest::RunTest(const FString&)
{
	// The project keeps the user's Elm in Content/trees; the package brings Content/Trees and places a loose Elm
	// inside it. Windows sees one folder, so whatever the project's spelling the planner refuses the layout, and the
	// installer, handed the plan anyway, refuses it before anything moves.
	struct FChoiceCase
	{
		const TCHAR* Label;
		EVelumoConflictChoice Elm;
	};
	const FChoiceCase Choices[] =
	{
		{ TEXT("replace both"), EVelumoConflictChoice::Replace },
		{ TEXT("replace the folder, skip the elm"), EVelumoConflictChoice::Skip },
	};
	const FString Elm = TEXT("Content/Trees/Elm.uasset");
	// Both spellings of the user's folder; the planner's problem text uses the package's
	// Content/Trees either way.
	for (const TCHAR* ProjectFolder : { TEXT("Content/trees"), TEXT("Content/Trees") })
	{
		for (const FChoiceCase& Choice : Choices)
		{
			const FString Label = FString::Printf(TEXT("%s, %s"), ProjectFolder, Choice.Label);
			const FVelumoInstallTestStage Fixture;
			const FString UserElm = FPaths::Combine(ProjectFolder, TEXT("Elm.uasset"));
			WriteStageFile(Fixture.Project, UserElm, TEXT("USER ELM"));
			WriteStageFile(Fixture.Project, FPaths::Combine(ProjectFolder, TEXT("pine.uasset")), TEXT("user's pine"));
			WriteStageFile(Fixture.Stage, TEXT("Content/Trees/oak.uasset"), TEXT("new oak"));
			SaveTestAsset(Fixture.Stage, TEXT("/Game/Trees/Elm"));
			FVelumoInstallPlan Plan = Fixture.Classify();
			TestEqual(Label + TEXT(": refused by the planner"), Plan.Problems, TArray<FString>{ FString(TEXT(
				"Content/Trees/Elm.uasset: lies inside Content/Trees, which the package also installs and this project already has")) });
			// Both the folder and the loose Elm are conflicts, listed in that order.
			TestEqual(Label + TEXT(": both are conflicts"), FVelumoInstaller::PreviewConflicts(Plan), TArray<FString>{ TEXT("Content/Trees"), Elm });

			const TArray<FString> Before = SnapshotTree(Fixture.Project);
			// Problems cleared so that only the installer's own nesting check can stop the
			// install.
			Plan.Problems.Reset();
			const TMap<FString, EVelumoConflictChoice> Decisions = { { TEXT("Content/Trees"), EVelumoConflictChoice::Replace }, { Elm, Choice.Elm } };
			const FVelumoExecutePlanResult Result = Install(Plan, Decisions);
			TestFalse(Label + TEXT(": not installed"), Result.bOk);
			TestEqual(Label + TEXT(": refused by the installer"), Result.Error, FString(TEXT("targets inside other targets: Content/Trees/Elm.uasset inside Content/Trees")));
			TestEqual(Label + TEXT(": the user's elm stays"), FVelumoInstallTestStage::ReadFile(Fixture.Project, UserElm), FString(TEXT("USER ELM")));
			// Nothing moved: the tree matches its snapshot.
			TestEqual(Label + TEXT(": project byte for byte as before"), SnapshotTree(Fixture.Project), Before);
		}
	}
	return true;
}

// A second item aimed at a target the first item already replaced finds its move into the backup
// refused, and the whole install is undone without touching the first step's backup.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoBackupTakeoverTest, "Velumo.Install.BackupTakeover",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoBackupTakeoverTest::RunTest(const FString&)
{
	// A plan as no planner makes it: two items go to the project's Content/Trees, whose Elm the package lacks. The
	// first step moves the user's folder into the backup and puts the new one in its place; the second step's own
	// move into the backup fails. That backup is not the second step's: were it to put it back, it would move the
	// user's Elm into the first step's new folder, which the first step's roll-back deletes.
	for (const TCHAR* Second : { TEXT("Content/Trees"), TEXT("content/trees") })
	{
		const FString Label = FString::Printf(TEXT("then %s"), Second);
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Project, TEXT("Content/Trees/Elm.uasset"), TEXT("USER ELM"));
		WriteStageFile(Fixture.Project, TEXT("Content/Trees/oak.uasset"), TEXT("user's oak"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Trees/oak.uasset"), TEXT("new oak"));
		FVelumoInstallPlan Plan;
		Plan.PackageRoot = Fixture.Stage;
		Plan.ProjectDir = Fixture.Project;
		Plan.Items.Add({ FPaths::Combine(Fixture.Stage, TEXT("Content/Trees")), TEXT("Content/Trees") });
		// Same source, with the same target or the same target in lower case.
		Plan.Items.Add({ FPaths::Combine(Fixture.Stage, TEXT("Content/Trees")), Second });
		const TArray<FString> Before = SnapshotTree(Fixture.Project);

		const FVelumoExecutePlanResult Result = Install(Plan, ReplaceTreesChoice);
		TestFalse(Label + TEXT(": not installed"), Result.bOk);
		// The error spells the target Content/Trees for both spellings of the second item.
		TestEqual(Label + TEXT(": the second backup refused"), Result.Error, FString(TEXT("cannot move to the backup: Content/Trees")));
		TestEqual(Label + TEXT(": the user's elm is back"), FVelumoInstallTestStage::ReadFile(Fixture.Project, TEXT("Content/Trees/Elm.uasset")),
			FString(TEXT("USER ELM")));
		// KeptBackupDir is empty because every file went back.
		TestTrue(Label + TEXT(": everything came back, nothing is kept"), Result.KeptBackupDir.IsEmpty());
		TestFalse(Label + TEXT(": no backup folder left"), IFileManager::Get().DirectoryExists(*Result.BackupDir));
		// CheckUndone then sees no backup folder and compares the whole tree.
		CheckUndone(*this, Label, Fixture, Result, Before);
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFinderPackTest, "Velumo.Install.FinderPack",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFinderPackTest::RunTest(const FString&)
{
	// One pack compressed by macOS Finder, which keeps each file's and folder's extended attributes as an AppleDouble
	// twin in a __MACOSX mirror of the tree, the same pack as ditto writes it without sequestering (each twin beside
	// what it describes), and the same folder zipped by Info-ZIP: the twins are no part of the package, so all land in
	// the same package folder, plan alike, count the same assets and put and record the same files.
	struct FOutcome
	{
		// RootDir relative to the fixture's Root, so outcomes from different fixtures compare.
		FString PackageFolder;
		TArray<FString> Targets;
		TArray<FString> NotInstalled;
		TArray<FString> Problems;
		// Asset files the plan counts.
		int32 Assets = 0;
		/** Every file under the project's Content, with its text. */
		TArray<FString> ProjectFiles;
		// Files of the one record, sorted; empty unless exactly one record exists.
		TArray<FString> Recorded;
		// Empty after a successful install; the default text stays when extraction failed and
		// nothing ran.
		FString InstallError = TEXT("(not installed)");
	};
	// Extracts one fixture archive into a fresh fixture, analyzes it, installs it without
	// decisions, and gathers what can be compared across archives.
	const auto InstallArchive = [this](const TCHAR* Name)
	{
		FOutcome Outcome;
		const FVelumoInstallTestStage Fixture;
		const FVelumoExtractResult Extracted = FVelumoArchiveExtractor::Extract({ GetFixtureArchivePath(Name) },
			FPaths::Combine(Fixture.Root, TEXT("work")), 0);
		// A failed extraction returns the default outcome, whose InstallError then fails the
		// comparisons below.
		if (!TestEqual(FString::Printf(TEXT("%s: extracted (%s)"), Name, *Extracted.Message), Extracted.Status, EVelumoExtractStatus::Ok))
		{
			return Outcome;
		}
		// Cuts the Root prefix, leaving the path under the fixture.
		Outcome.PackageFolder = Extracted.RootDir.Mid(Fixture.Root.Len());
		const FVelumoPackageAnalysis Analysis = FVelumoPackageAnalyzer::AnalyzePackage(Extracted.RootDir, Fixture.Project,
			FVelumoEngineInfo::Detect(Fixture.Project), {}, false, nullptr);
		for (const FVelumoInstallItem& Item : Analysis.Plan.Items)
		{
			Outcome.Targets.Add(Item.Target);
		}
		Outcome.NotInstalled = Analysis.Plan.NotInstalled;
		Outcome.Problems = Analysis.Plan.Problems;
		Outcome.Assets = Analysis.Plan.GetAssetFiles().Num();
		const FVelumoExecutePlanResult Result = Install(Analysis.Plan);
		// Empty text on success, so the comparisons with FString() pass only then.
		Outcome.InstallError = Result.bOk ? FString() : Result.Error;
		const TArray<FVelumoInstallRecord> Records = FVelumoInstallRecords::ReadAll(Fixture.Project);
		Outcome.Recorded = Records.Num() == 1 ? Records[0].Files : TArray<FString>();
		Outcome.Recorded.Sort();
		const FString Content = FPaths::Combine(Fixture.Project, TEXT("Content"));
		TArray<FString> Files;
		IFileManager::Get().FindFilesRecursive(Files, *Content, TEXT("*"), true, false);
		for (const FString& File : Files)
		{
			FString Text;
			FFileHelper::LoadFileToString(Text, *File);
			// Each line is the path under Content plus the file's text, so both layout and content
			// are compared.
			Outcome.ProjectFiles.Add(File.Mid(Content.Len()) + TEXT(": ") + Text);
		}
		Outcome.ProjectFiles.Sort();
		return Outcome;
	};
	// The archive without twins gives the reference outcome.
	const FOutcome Plain = InstallArchive(TEXT("made-finder-plain.zip"));
	TestEqual(TEXT("zipped elsewhere: installed"), Plain.InstallError, FString());
	TestEqual(TEXT("zipped elsewhere: the pack's folders"), Plain.Targets, TArray<FString>{ TEXT("Content/Rocks"), TEXT("Content/Sand") });
	TestEqual(TEXT("zipped elsewhere: three files"), Plain.ProjectFiles.Num(), 3);
	TestEqual(TEXT("zipped elsewhere: two assets"), Plain.Assets, 2);
	TestEqual(TEXT("zipped elsewhere: three files recorded"), Plain.Recorded.Num(), 3);
	// Each archive with twins must match the reference in every field.
	for (const TCHAR* Name : { TEXT("made-finder.zip"), TEXT("made-ditto-beside.zip") })
	{
		const FOutcome Mac = InstallArchive(Name);
		TestEqual(FString::Printf(TEXT("%s: no problem"), Name), Mac.Problems, TArray<FString>());
		TestEqual(FString::Printf(TEXT("%s: installed"), Name), Mac.InstallError, FString());
		TestEqual(FString::Printf(TEXT("%s: the same package folder"), Name), Mac.PackageFolder, Plain.PackageFolder);
		TestEqual(FString::Printf(TEXT("%s: the same targets"), Name), Mac.Targets, Plain.Targets);
		TestEqual(FString::Printf(TEXT("%s: the same files left out"), Name), Mac.NotInstalled, Plain.NotInstalled);
		TestEqual(FString::Printf(TEXT("%s: the same assets"), Name), Mac.Assets, Plain.Assets);
		TestEqual(FString::Printf(TEXT("%s: the same files in the project"), Name), Mac.ProjectFiles, Plain.ProjectFiles);
		TestEqual(FString::Printf(TEXT("%s: the same files recorded"), Name), Mac.Recorded, Plain.Recorded);
	}

	// A plugin's own items compressed by Finder ("Compress 3 items"), and that zip expanded on Windows into the plugin's
	// folder and zipped again by 7-Zip: the mirror lies inside the plugin's folder, which goes whole to Plugins. The
	// plugin's folder packed by macOS tar (as "MyPlugin" and as "./MyPlugin"), whose twin of each file and folder comes
	// right before it, the twin of the descriptor first; and the folder a Mac copied onto an exFAT stick, zipped there
	// by 7-Zip, a twin beside each file. Each replaces the plugin's older version: the twins are in no item, conflict,
	// count, file, record or backup, and none of them is the descriptor.
	const TArray<FString> PluginFiles = { TEXT("Plugins/MyPlugin/Content/Rock.uasset"), TEXT("Plugins/MyPlugin/MyPlugin.uplugin"),
		TEXT("Plugins/MyPlugin/Resources/Icon128.png") };
	for (const TCHAR* Name : { TEXT("made-finder-items.zip"), TEXT("made-finder-items-7zip.zip"), TEXT("made-mac-tar.tar.gz"),
		TEXT("made-mac-tar-dot.tar"), TEXT("made-exfat-7zip.zip") })
	{
		const FVelumoInstallTestStage Fixture;
		// An older descriptor in the project makes Plugins/MyPlugin a conflict, which the install
		// replaces.
		WriteStageFile(Fixture.Project, TEXT("Plugins/MyPlugin/MyPlugin.uplugin"), TEXT("{ \"VersionName\": \"0.9\" }"));
		const FVelumoExtractResult Extracted = FVelumoArchiveExtractor::Extract({ GetFixtureArchivePath(Name) },
			FPaths::Combine(Fixture.Root, TEXT("work")), 0);
		if (!TestEqual(FString::Printf(TEXT("%s: extracted (%s)"), Name, *Extracted.Message), Extracted.Status, EVelumoExtractStatus::Ok))
		{
			continue;
		}
		const FVelumoPackageAnalysis Analysis = FVelumoPackageAnalyzer::AnalyzePackage(Extracted.RootDir, Fixture.Project,
			FVelumoEngineInfo::Detect(Fixture.Project), {}, false, nullptr);
		const FVelumoInstallPlan& Plan = Analysis.Plan;
		TestEqual(FString::Printf(TEXT("%s: no problem"), Name), Plan.Problems, TArray<FString>());
		TArray<FString> Targets;
		for (const FVelumoInstallItem& Item : Plan.Items)
		{
			Targets.Add(Item.Target);
		}
		TestEqual(FString::Printf(TEXT("%s: the plugin's folder"), Name), Targets, TArray<FString>{ TEXT("Plugins/MyPlugin") });
		TestEqual(FString::Printf(TEXT("%s: nothing left out"), Name), Plan.NotInstalled, TArray<FString>());
		TestEqual(FString::Printf(TEXT("%s: its one asset"), Name), Plan.GetAssetFiles().Num(), 1);
		TestEqual(FString::Printf(TEXT("%s: the plugin's folder is the conflict"), Name), FVelumoInstaller::PreviewConflicts(Plan),
			TArray<FString>{ TEXT("Plugins/MyPlugin") });
		int32 LastTotal = 0;
		const FVelumoExecutePlanResult Result = Install(Plan, { { TEXT("Plugins/MyPlugin"), EVelumoConflictChoice::Replace } },
			[&LastTotal](int32, int32 Total) { LastTotal = Total; });
		TestTrue(FString::Printf(TEXT("%s: installed (%s)"), Name, *Result.Error), Result.bOk);
		// The progress total counts the three plugin files only.
		TestEqual(FString::Printf(TEXT("%s: three files counted"), Name), LastTotal, 3);
		TArray<FString> Written = Result.Files;
		Written.Sort();
		TestEqual(FString::Printf(TEXT("%s: three files written"), Name), Written, PluginFiles);
		const TArray<FVelumoInstallRecord> Records = FVelumoInstallRecords::ReadAll(Fixture.Project);
		TArray<FString> Recorded = Records.Num() == 1 ? Records[0].Files : TArray<FString>();
		Recorded.Sort();
		TestEqual(FString::Printf(TEXT("%s: three files recorded"), Name), Recorded, PluginFiles);
		TArray<FString> OnDisk;
		for (const FString& Line : SnapshotTree(FPaths::Combine(Fixture.Project, TEXT("Plugins/MyPlugin"))))
		{
			// The paths without the bytes.
			OnDisk.Add(Line.StartsWith(TEXT("file ")) ? Line.Left(Line.Find(TEXT(" "), ESearchCase::CaseSensitive, ESearchDir::FromEnd)) : Line);
		}
		// Sorted lines put files before folders because "file" sorts before "folder".
		TestEqual(FString::Printf(TEXT("%s: the plugin on disk"), Name), OnDisk, TArray<FString>{ TEXT("file Content/Rock.uasset"),
			TEXT("file MyPlugin.uplugin"), TEXT("file Resources/Icon128.png"), TEXT("folder Content"), TEXT("folder Resources") });
		// The backup's plugin folder holds one entry: the older descriptor.
		TestEqual(FString::Printf(TEXT("%s: the backup holds the older version only"), Name),
			SnapshotTree(FPaths::Combine(Result.BackupDir, TEXT("Plugins/MyPlugin"))).Num(), 1);
	}
	return true;
}

// Metadata twins are told by their ._ name and their bytes together; they are left out of plans,
// copies and records wherever they lie, while files that only look like twins are kept.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoMacTwinsTest, "Velumo.Install.MacTwins",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoMacTwinsTest::RunTest(const FString&)
{
	// A file named "._" and a name is left out when its bytes are an AppleDouble file's, in a __MACOSX folder or beside
	// what it describes, and when that is gone; a user's own file of such a name stays in the plan, shown as not
	// installed.
	const TArray<uint8> AppleDouble = { 0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00, 'M', 'a', 'c', ' ', 'O', 'S', ' ', 'X',
		' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x00, 0x00 };
	// Writes either the fixed bytes or plain text, so cases can tell a twin by its bytes from a
	// file that only shares its kind of name.
	const auto WriteTwin = [this, &AppleDouble](const FString& Folder, const TCHAR* Path, bool bAppleDouble)
	{
		const FString File = FPaths::Combine(Folder, Path);
		TestTrue(FString::Printf(TEXT("%s: written"), Path), bAppleDouble ? FFileHelper::SaveArrayToFile(AppleDouble, *File)
			: FFileHelper::SaveStringToFile(TEXT("my own notes"), *File));
	};
	struct FCase
	{
		// Label used in the check messages.
		const TCHAR* Label;
		// Path relative to the stage, also the line NotInstalled would hold.
		const TCHAR* Path;
		// Whether the file is written with the twin bytes or with plain text.
		bool bAppleDouble;
		/** Whether the plan leaves the file out, neither installed nor listed. */
		bool bLeftOut;
	};
	// A bare ._ stays listed even with twin bytes, as does any ._ file holding plain text; twins
	// whose described file is missing are still left out.
	const FCase Cases[] =
	{
		{ TEXT("the twin of a file"), TEXT("__MACOSX/Pack/Content/Rocks/._Rock.uasset"), true, true },
		{ TEXT("the twin of a folder"), TEXT("__MACOSX/Pack/Content/._Rocks"), true, true },
		{ TEXT("a mirror deeper in the package"), TEXT("Pack/__MACOSX/Content/._Rocks"), true, true },
		{ TEXT("no AppleDouble inside"), TEXT("__MACOSX/Pack/._notes.txt"), false, false },
		{ TEXT("its file is gone"), TEXT("__MACOSX/Pack/._gone.txt"), true, true },
		{ TEXT("beside its file"), TEXT("Pack/._notes.txt"), true, true },
		{ TEXT("beside, its file gone"), TEXT("Pack/._gone.txt"), true, true },
		{ TEXT("no AppleDouble beside a file"), TEXT("Pack/._readme.txt"), false, false },
		{ TEXT("no name after the dot and underscore"), TEXT("__MACOSX/Pack/._"), true, false },
		{ TEXT("no name after the dot and underscore, beside"), TEXT("Pack/._"), true, false },
	};
	{
		const FVelumoInstallTestStage Fixture;
		// The package: one Content folder with one asset, and the notes file that the twins beside
		// it describe.
		WriteStageFile(Fixture.Stage, TEXT("Pack/Content/Rocks/Rock.uasset"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("Pack/notes.txt"), TEXT("notes"));
		for (const FCase& Case : Cases)
		{
			WriteTwin(Fixture.Stage, Case.Path, Case.bAppleDouble);
		}
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestEqual(TEXT("no problem"), Plan.Problems, TArray<FString>());
		TestEqual(TEXT("one Content folder"), Plan.Items.Num(), 1);
		for (const FCase& Case : Cases)
		{
			// Absent from NotInstalled means left out; compared as booleans so each case reports
			// on its own.
			TestEqual(FString::Printf(TEXT("%s: left out"), Case.Label), !Plan.NotInstalled.Contains(Case.Path), Case.bLeftOut);
		}
	}
	{
		// A project's own files compressed by Finder: the twin of its .uproject is no second project, and the mirror
		// beside the project's folders is not copied into the new project.
		const FVelumoInstallTestStage Fixture;
		// Project files at the stage top, with twins of the .uproject and of Content/Maps in a
		// mirror.
		WriteStageFile(Fixture.Stage, TEXT("Forest.uproject"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("Content/Maps/Lake.umap"), TEXT("x"));
		WriteTwin(Fixture.Stage, TEXT("__MACOSX/._Forest.uproject"), true);
		WriteTwin(Fixture.Stage, TEXT("__MACOSX/Content/._Maps"), true);
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestEqual(TEXT("project: no problem"), Plan.Problems, TArray<FString>());
		// Targets of the new project: Content and the .uproject, nothing from the mirror.
		const FVelumoInstallPlan Project = FVelumoInstallPlanner::PlanCompleteProject(Plan, FPaths::Combine(Fixture.Root, TEXT("Projects")));
		TArray<FString> Targets;
		for (const FVelumoInstallItem& Item : Project.Items)
		{
			Targets.Add(Item.Target);
		}
		TestEqual(TEXT("project: its folders and file, no mirror"), Targets, TArray<FString>{ TEXT("Content"), TEXT("Forest.uproject") });
	}
	{
		// The same rule inside what an item copies whole: a plugin's folder, and a project's Content folder made its
		// own project. Twins are neither copied nor recorded, and their mirror folders are not made; look-alikes are.
		const FVelumoInstallTestStage Fixture;
		// A plugin whose folder goes whole into Plugins, with twins in its mirror and beside its
		// files.
		WriteStageFile(Fixture.Stage, TEXT("MyPlugin/MyPlugin.uplugin"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("MyPlugin/Content/Rocks/Rock.uasset"), TEXT("x"));
		WriteStageFile(Fixture.Stage, TEXT("MyPlugin/notes.txt"), TEXT("notes"));
		const FCase InPlugin[] =
		{
			{ TEXT("plugin: the twin of its descriptor"), TEXT("MyPlugin/__MACOSX/._MyPlugin.uplugin"), true, true },
			{ TEXT("plugin: the twin of a folder"), TEXT("MyPlugin/__MACOSX/._Content"), true, true },
			{ TEXT("plugin: the twin of an asset"), TEXT("MyPlugin/__MACOSX/Content/Rocks/._Rock.uasset"), true, true },
			{ TEXT("plugin: no AppleDouble inside"), TEXT("MyPlugin/__MACOSX/._notes.txt"), false, false },
			{ TEXT("plugin: its file is gone"), TEXT("MyPlugin/__MACOSX/Content/._gone.txt"), true, true },
			{ TEXT("plugin: beside its descriptor"), TEXT("MyPlugin/._MyPlugin.uplugin"), true, true },
			{ TEXT("plugin: beside a folder"), TEXT("MyPlugin/._Content"), true, true },
			{ TEXT("plugin: beside an asset"), TEXT("MyPlugin/Content/Rocks/._Rock.uasset"), true, true },
			{ TEXT("plugin: beside, its file gone"), TEXT("MyPlugin/Content/._gone.txt"), true, true },
			{ TEXT("plugin: a user's own ._notes.txt"), TEXT("MyPlugin/Content/._notes.txt"), false, false },
		};
		for (const FCase& Case : InPlugin)
		{
			WriteTwin(Fixture.Stage, Case.Path, Case.bAppleDouble);
		}
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestEqual(TEXT("plugin: no problem"), Plan.Problems, TArray<FString>());
		TestEqual(TEXT("plugin: its folder, named by its descriptor"), Plan.Items.Num() == 1 ? Plan.Items[0].Target : FString(),
			FString(TEXT("Plugins/MyPlugin")));
		TestEqual(TEXT("plugin: one asset, no twin read as one"), Plan.GetAssetFiles().Num(), 1);
		const FVelumoExecutePlanResult Result = Install(Plan);
		TestTrue(FString::Printf(TEXT("plugin: installed (%s)"), *Result.Error), Result.bOk);
		const TArray<FVelumoInstallRecord> Records = FVelumoInstallRecords::ReadAll(Fixture.Project);
		const TArray<FString> Recorded = Records.Num() == 1 ? Records[0].Files : TArray<FString>();
		for (const FCase& Case : InPlugin)
		{
			// Targets inside the plugin are Plugins/ plus the staged path, since the plugin's
			// folder goes whole.
			const FString Target = FString(TEXT("Plugins/")) + Case.Path;
			TestEqual(FString::Printf(TEXT("%s: installed"), Case.Label), Fixture.ProjectFileExists(Target), !Case.bLeftOut);
			TestEqual(FString::Printf(TEXT("%s: recorded"), Case.Label), Recorded.Contains(Target), !Case.bLeftOut);
		}
		// Five: the descriptor, the asset, notes.txt and the two plain-text look-alikes.
		TestEqual(TEXT("plugin: the plugin's own files recorded"), Recorded.Num(), 5);
		// Mirror folders that held only twins are not created in the project.
		TestFalse(TEXT("plugin: no mirror folder of twins made"),
			IFileManager::Get().DirectoryExists(*FPaths::Combine(Fixture.Project, TEXT("Plugins/MyPlugin/__MACOSX/Content/Rocks"))));
	}
	{
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Stage, TEXT("Forest/Forest.uproject"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Content/Maps/Lake.umap"), TEXT("x"));
		// Twins in a mirror inside the project's Content.
		WriteTwin(Fixture.Stage, TEXT("Forest/Content/__MACOSX/Maps/._Lake.umap"), true);
		WriteTwin(Fixture.Stage, TEXT("Forest/Content/__MACOSX/._Maps"), true);
		const FVelumoInstallPlan Project = FVelumoInstallPlanner::PlanCompleteProject(Fixture.Classify(), FPaths::Combine(Fixture.Root, TEXT("Projects")));
		TestEqual(TEXT("project's Content: one map, no twin read as one"), Project.GetAssetFiles().Num(), 1);
		const FVelumoExecutePlanResult Result = Install(Project);
		TestTrue(FString::Printf(TEXT("project's Content: installed (%s)"), *Result.Error), Result.bOk);
		// Result.Files is relative to the new project: the map and the .uproject, nothing from the
		// mirror.
		TestEqual(TEXT("project's Content: the project's files only"), Result.Files,
			TArray<FString>{ TEXT("Content/Maps/Lake.umap"), TEXT("Forest.uproject") });
		TestFalse(TEXT("project's Content: no mirror"), IFileManager::Get().DirectoryExists(*FPaths::Combine(Project.ProjectDir, TEXT("Content/__MACOSX"))));
	}
	{
		// A project packed by macOS tar or copied by a Mac to an exFAT stick: the twin beside the .uproject is no second
		// project, and neither it nor the twins beside the folders and the map go into the new project.
		const FVelumoInstallTestStage Fixture;
		WriteStageFile(Fixture.Stage, TEXT("Forest/Forest.uproject"), TEXT("{}"));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Content/Maps/Lake.umap"), TEXT("x"));
		// Twins beside the .uproject, beside the Content folder and beside the map.
		WriteTwin(Fixture.Stage, TEXT("Forest/._Forest.uproject"), true);
		WriteTwin(Fixture.Stage, TEXT("Forest/._Content"), true);
		WriteTwin(Fixture.Stage, TEXT("Forest/Content/Maps/._Lake.umap"), true);
		const FVelumoInstallPlan Plan = Fixture.Classify();
		TestEqual(TEXT("project beside twins: no problem"), Plan.Problems, TArray<FString>());
		// ProjectFile is the real .uproject, not its ._ twin.
		TestTrue(TEXT("project beside twins: its own .uproject"), Plan.ProjectFile.EndsWith(TEXT("/Forest/Forest.uproject")));
		const FVelumoInstallPlan Project = FVelumoInstallPlanner::PlanCompleteProject(Plan, FPaths::Combine(Fixture.Root, TEXT("Projects")));
		TestEqual(TEXT("project beside twins: one map"), Project.GetAssetFiles().Num(), 1);
		const FVelumoExecutePlanResult Result = Install(Project);
		TestTrue(FString::Printf(TEXT("project beside twins: installed (%s)"), *Result.Error), Result.bOk);
		TestEqual(TEXT("project beside twins: the project's files only"), Result.Files,
			TArray<FString>{ TEXT("Content/Maps/Lake.umap"), TEXT("Forest.uproject") });
	}
	return true;
}

#endif
