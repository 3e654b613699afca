/*
 * Automation tests for the Velumo package checks, built only with dev automation tests and run
 * only in an editor. Each case creates a throwaway fixture with a stage folder and a project
 * folder. It writes plugin descriptors, binaries manifests, project files or real saved packages
 * into the stage, then runs the planner, compatibility report, dependency scan, analyzer,
 * installer or path rules and checks their verdicts. MakeTestEngineInfo sets the editor version,
 * build id and code flag, so one staged package can be judged as if by older, current or
 * code-bearing editors. The dependency test edits the open project's file and project-manager
 * state, then writes the original text back and reloads it.
 */
#include "Install/VelumoCompatibilityReport.h"
#include "Install/VelumoEngineInfo.h"
#include "Install/VelumoInstallPlanner.h"
#include "Install/VelumoInstaller.h"
#include "Install/VelumoPackageAnalyzer.h"
#include "Install/VelumoPackageHeader.h"
#include "Install/VelumoPathRules.h"
#include "Install/VelumoPluginDependencies.h"
#include "Install/VelumoProjectFile.h"

#include "CoreGlobals.h"
#include "Curves/CurveFloat.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "Interfaces/IPluginManager.h"
#include "Interfaces/IProjectManager.h"
#include "Misc/AutomationTest.h"
#include "Misc/EngineVersion.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "UObject/ObjectRedirector.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	// Descriptor() joins these pieces: the head, then at most one tail, then the end. Each tail
	// starts with a comma so that it can follow the head directly and still give valid JSON.
	const TCHAR* const DescriptorHead = TEXT("{ \"FileVersion\": 3, \"FriendlyName\": \"P\"");
	const TCHAR* const DescriptorEnd = TEXT(" }");
	// Declares one Runtime module named "Code", which makes a plugin a code plugin. The tests pair
	// it with a manifest, a Source folder, both, or neither.
	const TCHAR* const CodeModuleTail = TEXT(", \"Modules\": [ { \"Name\": \"Code\", \"Type\": \"Runtime\", \"LoadingPhase\": \"Default\" } ]");
	// A plugin carrying this tail is expected to get a WrongEngineVersion entry, which does not
	// make HasWrongEngineVersion true.
	const TCHAR* const OldEngineTail = TEXT(", \"EngineVersion\": \"4.20.0\"");
	// Water is installed but disabled in the dependency test's plugin list, FabOnly is absent from
	// it, and Opt is marked Optional, so the scan must not list Opt as a need.
	const TCHAR* const PluginReferencesTail = TEXT(", \"Plugins\": [ { \"Name\": \"Water\", \"Enabled\": true }, { \"Name\": \"FabOnly\", \"Enabled\": true }, { \"Name\": \"Opt\", \"Enabled\": true, \"Optional\": true } ]");
	// A staged plugin with this tail must appear in the enableable list, even though no other
	// staged plugin references it.
	const TCHAR* const OffByDefaultTail = TEXT(", \"EnabledByDefault\": false");

	/** A package under test and a project to judge it for, below the project's Saved/VelumoTests. */
	struct FVelumoDetectTestStage
	{
		// Root ends in a fresh short GUID, so separate fixtures never share files. Stage stands
		// for the unpacked package, and Project is the target it is judged for.
		FVelumoDetectTestStage()
			: Root(FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"), FGuid::NewGuid().ToString(EGuidFormats::Short))))
			, Stage(FPaths::Combine(Root, TEXT("stage")))
			, Project(FPaths::Combine(Root, TEXT("project")))
		{
			IFileManager::Get().MakeDirectory(*Stage, true);
			// Only the project's Content folder is made here; test files add deeper folders as
			// they are written.
			IFileManager::Get().MakeDirectory(*FPaths::Combine(Project, TEXT("Content")), true);
		}

		~FVelumoDetectTestStage()
		{
			// The tree flag deletes Root recursively, and RequireExists is false, so a folder that
			// is already gone is not treated as an error.
			IFileManager::Get().DeleteDirectory(*Root, false, true);
		}

		// Copies are disabled because each copy's destructor would delete the same Root.
		FVelumoDetectTestStage(const FVelumoDetectTestStage&) = delete;
		FVelumoDetectTestStage& operator=(const FVelumoDetectTestStage&) = delete;

		FString Root;
		FString Stage;
		FString Project;
	};

	void WriteStageFile(const FString& Folder, const FString& RelativePath, const FString& Text)
	{
		// The save result is ignored; a write that fails shows up later as a failed check.
		FFileHelper::SaveStringToFile(Text, *FPaths::Combine(Folder, RelativePath));
	}

	void WriteTestProjectFile(const FString& File, const FString& Association)
	{
		// "Keep me" is the marker the association test looks for after a rewrite, to show that the
		// other fields survived.
		FFileHelper::SaveStringToFile(FString::Printf(TEXT("{ \"FileVersion\": 3, \"EngineAssociation\": \"%s\", \"Category\": \"Keep me\" }"), *Association), *File);
	}

	/** An editor of version Major.Minor.0 whose modules carry the build id "test-build". */
	FVelumoEngineInfo MakeTestEngineInfo(int32 Major, int32 Minor, bool bProjectHasCode)
	{
		// Only the version, the build id and the code flag are set; every other field keeps its
		// default.
		FVelumoEngineInfo Info;
		// Patch and changelist are zero and there is no branch, so only Major.Minor varies between
		// the engines built here.
		Info.EngineVersion = FEngineVersion(static_cast<uint16>(Major), static_cast<uint16>(Minor), 0, 0, FString());
		// Matches the "Matching" plugin's manifest and differs from the "another-build" manifests,
		// which selects each plugin's verdict in the binaries tests.
		Info.BuildId = TEXT("test-build");
		Info.bProjectHasCode = bProjectHasCode;
		return Info;
	}

	FVelumoEngineInfo OwnEngineInfo()
	{
		// Same major and minor version as the running editor, with no code modules. The build id
		// is still "test-build", not the real one.
		return MakeTestEngineInfo(FEngineVersion::Current().GetMajor(), FEngineVersion::Current().GetMinor(), false);
	}

	/** Saves the object's package with the engine's package saving; errors go to the engine's error device. */
	void SavePackageToFile(UObject* Object, const FString& File)
	{
		FSavePackageArgs Args;
		// These top-level flags select which objects the save writes as public, standalone
		// exports.
		Args.TopLevelFlags = RF_Public | RF_Standalone;
		Args.Error = GError;
		// Saves the object's outermost package to a file path given directly, here a file inside
		// the fixture. The save result is not checked.
		UPackage::SavePackage(Object->GetOutermost(), Object, *File, Args);
	}

	/** Saved objects lose their keep-alive flags so that the next garbage collection drops them. */
	void LetGo(UObject* Object)
	{
		// Without clearing RF_Standalone, the object would survive garbage collection even after
		// the test stops referencing it.
		Object->ClearFlags(RF_Public | RF_Standalone);
		Object->MarkAsGarbage();
	}

	/** A real package file Folder/<short name>.uasset holding a curve, saved by the running editor. */
	void SaveTestAsset(const FString& Folder, const FString& PackageName)
	{
		UPackage* Package = CreatePackage(*PackageName);
		const FString ShortName = FPackageName::GetShortName(PackageName);
		// The object takes the package's short name. For example, "/Game/Trees/Oak" gives an
		// object named Oak, saved to Oak.uasset.
		UCurveFloat* Curve = NewObject<UCurveFloat>(Package, FName(*ShortName), RF_Public | RF_Standalone);
		SavePackageToFile(Curve, FPaths::Combine(Folder, ShortName + TEXT(".uasset")));
		LetGo(Curve);
	}

	/** Whether the report has an entry of that status whose name contains NamePart. */
	bool HasEntry(const FVelumoCompatibilityReport& Report, EVelumoPluginCompat Status, const FString& NamePart)
	{
		// FString::Contains defaults to ignoring case, so an entry whose name holds a longer path
		// ending in "Oak.uasset" still matches.
		return Report.Entries.ContainsByPredicate([Status, &NamePart](const FVelumoPluginCompatibility& Entry)
		{
			return Entry.Status == Status && Entry.Name.Contains(NamePart);
		});
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoEngineVersionTest, "Velumo.Detect.EngineVersion",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoEngineVersionTest::RunTest(const FString&)
{
	{
		// Case one: a real curve package saved by the running editor, judged first by its own
		// version and then by a 4.0 editor.
		const FVelumoDetectTestStage Fixture;
		SaveTestAsset(FPaths::Combine(Fixture.Stage, TEXT("Content/Trees")), TEXT("/Game/Trees/Oak"));
		const FVelumoInstallPlan Plan = FVelumoInstallPlanner::ClassifyPackage(Fixture.Stage, Fixture.Project);
		TestFalse(TEXT("an asset from this engine passes"), FVelumoCompatibilityReport::Check(Plan, OwnEngineInfo()).HasWrongEngineVersion());
		// The asset was saved by the running editor, so judging it for 4.0 must report it as saved
		// by a newer engine.
		const FVelumoCompatibilityReport Report = FVelumoCompatibilityReport::Check(Plan, MakeTestEngineInfo(4, 0, false));
		TestTrue(TEXT("the same asset in an older editor is blocked"), HasEntry(Report, EVelumoPluginCompat::SavedByNewerEngine, TEXT("Oak.uasset")));
		TestTrue(TEXT("blocks"), Report.HasWrongEngineVersion());
		// For example, if the running editor is 5.3.x, the report must name "5.3".
		TestEqual(TEXT("names the engine it needs"), Report.PackageEngineText, FString::Printf(TEXT("%d.%d"), FEngineVersion::Current().GetMajor(), FEngineVersion::Current().GetMinor()));
	}
	{
		// Case two: a hand-built package header that must be blocked even for the running editor's
		// own version.
		const FVelumoDetectTestStage Fixture;
		// Little-endian: the package tag 0x9E2A83C1, then a legacy file version (-99) that no engine knows, then zeros.
		TArray<uint8> Future = { 0xC1, 0x83, 0x2A, 0x9E, 0x9D, 0xFF, 0xFF, 0xFF };
		// Keeps the eight bytes set above and zero-fills the file up to 256 bytes.
		Future.SetNumZeroed(256);
		// The folder is made explicitly before SaveArrayToFile writes into it.
		IFileManager::Get().MakeDirectory(*FPaths::Combine(Fixture.Stage, TEXT("Content/Future")), true);
		FFileHelper::SaveArrayToFile(Future, *FPaths::Combine(Fixture.Stage, TEXT("Content/Future/Thing.uasset")));
		const FVelumoInstallPlan Plan = FVelumoInstallPlanner::ClassifyPackage(Fixture.Stage, Fixture.Project);
		const FVelumoCompatibilityReport Report = FVelumoCompatibilityReport::Check(Plan, OwnEngineInfo());
		TestTrue(TEXT("future header blocked"), HasEntry(Report, EVelumoPluginCompat::SavedByNewerEngine, TEXT("Thing.uasset")));
	}
	{
		// Case three: the block must carry into the analyzer's plan and stop the install before
		// anything is copied.
		const FVelumoDetectTestStage Fixture;
		SaveTestAsset(FPaths::Combine(Fixture.Stage, TEXT("Content/Trees")), TEXT("/Game/Trees/Oak"));
		// A one-character file standing in for content that would land in the project's
		// Content/Rocks if the install ran.
		WriteStageFile(Fixture.Stage, TEXT("Content/Rocks/stone.uasset"), TEXT("x"));
		const FVelumoPackageAnalysis Analysis = FVelumoPackageAnalyzer::AnalyzePackage(Fixture.Stage, Fixture.Project, MakeTestEngineInfo(4, 0, false), TArray<FVelumoEditorPlugin>(), true, nullptr);
		TestTrue(TEXT("the plan carries the block"), Analysis.Plan.Problems.ContainsByPredicate([](const FString& Line) { return Line.Contains(TEXT("Oak.uasset")); }));
		const FVelumoExecutePlanResult Result = FVelumoInstaller::ExecutePlan(Analysis.Plan, {}, { TEXT("r"), TEXT("v") });
		TestFalse(TEXT("install refused"), Result.bOk);
		// The absence of Content/Rocks in the project shows the refusal came before any copy.
		TestFalse(TEXT("nothing copied"), IFileManager::Get().DirectoryExists(*FPaths::Combine(Fixture.Project, TEXT("Content/Rocks"))));
	}
	{
		const FVelumoDetectTestStage Fixture;
		// The project file sits in Root, outside the fixture's Project folder, so only this case
		// uses it.
		const FString File = FPaths::Combine(Fixture.Root, TEXT("Forest.uproject"));
		// The comparison is made against Major.Minor.0 of the running editor.
		const FEngineVersion Version(FEngineVersion::Current().GetMajor(), FEngineVersion::Current().GetMinor(), 0, 0, FString());
		WriteTestProjectFile(File, TEXT("4.20"));
		TestEqual(TEXT("older"), FVelumoProjectFile::CompareEngineAssociation(File, Version), EVelumoVersionOrder::Older);
		WriteTestProjectFile(File, TEXT("9.99"));
		TestEqual(TEXT("newer"), FVelumoProjectFile::CompareEngineAssociation(File, Version), EVelumoVersionOrder::Newer);
		// A GUID-style association, which the check labels a source build, cannot be ordered and
		// gives Unknown.
		WriteTestProjectFile(File, TEXT("{8D5D1F7A-0000-4000-8000-000000000000}"));
		TestEqual(TEXT("a source build is unknown"), FVelumoProjectFile::CompareEngineAssociation(File, Version), EVelumoVersionOrder::Unknown);
		WriteTestProjectFile(File, TEXT("4.20"));
		// The rewrite sets the association to Version, so the next comparison must give Same.
		TestTrue(TEXT("converted"), FVelumoProjectFile::WriteEngineAssociation(File, Version));
		TestEqual(TEXT("now the same"), FVelumoProjectFile::CompareEngineAssociation(File, Version), EVelumoVersionOrder::Same);
		FString Text;
		TestTrue(TEXT("other fields kept"), FFileHelper::LoadFileToString(Text, *File) && Text.Contains(TEXT("Keep me")));

		// The association is given as a bare JSON number rather than a string, and that must count
		// as Unknown.
		FFileHelper::SaveStringToFile(TEXT("{ \"FileVersion\": 3, \"EngineAssociation\": 5.1 }"), *File);
		TestEqual(TEXT("a number is no association"), FVelumoProjectFile::CompareEngineAssociation(File, Version), EVelumoVersionOrder::Unknown);

		// Numbers the rewrite does not touch keep the text the user wrote, whatever a double would print.
		FFileHelper::SaveStringToFile(TEXT("{ \"FileVersion\": 3, \"EngineAssociation\": \"4.20\", \"Ratio\": 1.10, \"Big\": 12345678901234567890, ")
			TEXT("\"Tiny\": -2.5e-3, \"Nested\": { \"List\": [ 0.1, 7 ] } }"), *File);
		TestTrue(TEXT("numbers: converted"), FVelumoProjectFile::WriteEngineAssociation(File, Version));
		TestEqual(TEXT("numbers: now the same"), FVelumoProjectFile::CompareEngineAssociation(File, Version), EVelumoVersionOrder::Same);
		Text.Reset();
		FFileHelper::LoadFileToString(Text, *File);
		// Each token must appear exactly as written, with case-sensitive matching, after the
		// rewrite.
		for (const TCHAR* Kept : { TEXT("\"FileVersion\": 3"), TEXT("\"Ratio\": 1.10,"), TEXT("\"Big\": 12345678901234567890"), TEXT("\"Tiny\": -2.5e-3") })
		{
			TestTrue(FString::Printf(TEXT("numbers: %s kept as written"), Kept), Text.Contains(Kept, ESearchCase::CaseSensitive));
		}
		// None of the written numbers contains seven zeros in a row, so such a run would show that
		// a value was printed again from a double.
		TestFalse(TEXT("numbers: no re-printed double"), Text.Contains(TEXT("0000000"), ESearchCase::CaseSensitive));
	}
	return true;
}

namespace
{
	/** A plugin descriptor: the head, at most one tail, the end. */
	FString Descriptor(const TCHAR* Tail = TEXT(""))
	{
		// With no tail, this gives a content-only descriptor holding just FileVersion and
		// FriendlyName.
		return FString(DescriptorHead) + Tail + DescriptorEnd;
	}

	/** Where a plugin folder keeps its binaries manifest for the running platform, from the folder on. */
	FString ManifestPath()
	{
		// The path starts with a slash so it can be appended to a plugin folder name. On Windows
		// it gives "/Binaries/Win64/UnrealEditor.modules".
		return FString::Printf(TEXT("/Binaries/%s/UnrealEditor.modules"), FPlatformProcess::GetBinariesSubdirectory());
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoPluginBinariesTest, "Velumo.Detect.PluginBinaries",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoPluginBinariesTest::RunTest(const FString&)
{
	// One stage holds six plugin folders, each set up to get a different verdict.
	const FVelumoDetectTestStage Fixture;
	const FString Manifest = ManifestPath();
	// Content-only with no EngineVersion: no report entry is expected.
	WriteStageFile(Fixture.Stage, TEXT("ContentOnly/ContentOnly.uplugin"), Descriptor());
	WriteStageFile(Fixture.Stage, TEXT("Matching/Matching.uplugin"), Descriptor(CodeModuleTail));
	// The manifest's build id equals the test engine's "test-build", so these binaries fit and no
	// entry is expected.
	WriteStageFile(Fixture.Stage, TEXT("Matching") + Manifest, TEXT("{ \"BuildId\": \"test-build\", \"Modules\": {} }"));
	WriteStageFile(Fixture.Stage, TEXT("Rebuild/Rebuild.uplugin"), Descriptor(CodeModuleTail));
	// Binaries from another build, but Source is present: compile on restart for a code project,
	// NeedsVisualStudio for a Blueprint-only one.
	WriteStageFile(Fixture.Stage, TEXT("Rebuild") + Manifest, TEXT("{ \"BuildId\": \"another-build\", \"Modules\": {} }"));
	WriteStageFile(Fixture.Stage, TEXT("Rebuild/Source/Code/Code.Build.cs"), TEXT("x"));
	// No manifest at all, only source, which gets the same two verdicts as Rebuild.
	WriteStageFile(Fixture.Stage, TEXT("SourceOnly/SourceOnly.uplugin"), Descriptor(CodeModuleTail));
	WriteStageFile(Fixture.Stage, TEXT("SourceOnly/Source/Code/Code.Build.cs"), TEXT("x"));
	// Foreign binaries with no source to rebuild from must be reported as ForeignBinaries.
	WriteStageFile(Fixture.Stage, TEXT("Stranded/Stranded.uplugin"), Descriptor(CodeModuleTail));
	WriteStageFile(Fixture.Stage, TEXT("Stranded") + Manifest, TEXT("{ \"BuildId\": \"another-build\", \"Modules\": {} }"));
	// A content-only plugin that names engine 4.20.0 in its descriptor.
	WriteStageFile(Fixture.Stage, TEXT("OldTag/OldTag.uplugin"), Descriptor(OldEngineTail));

	const FVelumoInstallPlan Plan = FVelumoInstallPlanner::ClassifyPackage(Fixture.Stage, Fixture.Project);
	// Blueprint uses OwnEngineInfo, whose bProjectHasCode is false; Code below differs only in
	// that flag.
	const FVelumoCompatibilityReport Blueprint = FVelumoCompatibilityReport::Check(Plan, OwnEngineInfo());
	// The same package judged for a Blueprint-only project and for a project with code modules.
	const FVelumoEngineInfo CodeInfo = MakeTestEngineInfo(FEngineVersion::Current().GetMajor(), FEngineVersion::Current().GetMinor(), true);
	const FVelumoCompatibilityReport Code = FVelumoCompatibilityReport::Check(Plan, CodeInfo);
	// The whole name is compared ignoring case, so any entry for these two plugins fails the
	// check, whatever its status.
	for (const TCHAR* Name : { TEXT("ContentOnly"), TEXT("Matching") })
	{
		TestFalse(FString(Name) + TEXT(" has no issue"), Blueprint.Entries.ContainsByPredicate([Name](const FVelumoPluginCompatibility& Entry)
		{
			return Entry.Name.Equals(Name, ESearchCase::IgnoreCase);
		}));
	}
	TestTrue(TEXT("C++ project: rebuilt on restart"), HasEntry(Code, EVelumoPluginCompat::CompileOnRestart, TEXT("Rebuild")));
	TestTrue(TEXT("Blueprint project: needs Visual Studio"), HasEntry(Blueprint, EVelumoPluginCompat::NeedsVisualStudio, TEXT("Rebuild")));
	TestTrue(TEXT("source only, C++"), HasEntry(Code, EVelumoPluginCompat::CompileOnRestart, TEXT("SourceOnly")));
	TestTrue(TEXT("source only, Blueprint"), HasEntry(Blueprint, EVelumoPluginCompat::NeedsVisualStudio, TEXT("SourceOnly")));
	TestTrue(TEXT("other engine's binaries and no source"), HasEntry(Blueprint, EVelumoPluginCompat::ForeignBinaries, TEXT("Stranded")));
	TestTrue(TEXT("EngineVersion for another engine warns"), HasEntry(Blueprint, EVelumoPluginCompat::WrongEngineVersion, TEXT("OldTag")));
	// The OldTag warning and the rebuild verdicts must not count as a block here.
	TestFalse(TEXT("none of these blocks"), Blueprint.HasWrongEngineVersion());

	// HasCodeModules is given the folder, not the file, and finds Blue.uproject inside it.
	const FString ProjectFile = FPaths::Combine(Fixture.Project, TEXT("Blue.uproject"));
	FFileHelper::SaveStringToFile(TEXT("{ \"FileVersion\": 3 }"), *ProjectFile);
	TestFalse(TEXT("no modules: Blueprint project"), FVelumoProjectFile::HasCodeModules(Fixture.Project));
	// The same Modules array as the code plugins, closed with DescriptorEnd, turns the file into a
	// C++ project.
	FFileHelper::SaveStringToFile(FString(TEXT("{ \"FileVersion\": 3")) + CodeModuleTail + DescriptorEnd, *ProjectFile);
	TestTrue(TEXT("modules: C++ project"), FVelumoProjectFile::HasCodeModules(Fixture.Project));
	// Detect reads the real engine, so only a non-empty build id is checked.
	TestFalse(TEXT("the engine's build id is known"), FVelumoEngineInfo::Detect(Fixture.Project).BuildId.IsEmpty());
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoDependenciesTest, "Velumo.Detect.Dependencies",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoDependenciesTest::RunTest(const FString&)
{
	// Both lookups match whole names ignoring case and return a pointer into the array, or null
	// when nothing matches.
	const auto FindNeed = [](const TArray<FVelumoPluginDependency>& Needs, const TCHAR* Name)
	{
		return Needs.FindByPredicate([Name](const FVelumoPluginDependency& Need) { return Need.Name.Equals(Name, ESearchCase::IgnoreCase); });
	};
	const auto FindPlugin = [](const TArray<FVelumoEditorPlugin>& Plugins, const TCHAR* Name)
	{
		return Plugins.FindByPredicate([Name](const FVelumoEditorPlugin& Plugin) { return Plugin.Name.Equals(Name, ESearchCase::IgnoreCase); });
	};
	// A redirector to a curve in TargetPackageName: its header imports that package and the modules Engine and CoreUObject.
	const auto SaveTestRedirector = [](const FString& Folder, const FString& PackageName, const FString& TargetPackageName)
	{
		// The target curve's package is never written to disk; it exists only so the redirector's
		// header imports it.
		UCurveFloat* Target = NewObject<UCurveFloat>(CreatePackage(*TargetPackageName), FName(TEXT("Target")), RF_Public | RF_Standalone);
		const FString ShortName = FPackageName::GetShortName(PackageName);
		UObjectRedirector* Redirector = NewObject<UObjectRedirector>(CreatePackage(*PackageName), FName(*ShortName), RF_Public | RF_Standalone);
		// Pointing the redirector at Target is what places TargetPackageName among the saved
		// header's imports.
		Redirector->DestinationObject = Target;
		SavePackageToFile(Redirector, FPaths::Combine(Folder, ShortName + TEXT(".uasset")));
		LetGo(Redirector);
		LetGo(Target);
	};

	// Plugin list given to Scan in place of the editor's: Water disabled with two modules, Paper2D
	// enabled, and FakeCode disabled but owning VelumoFakeModule.
	TArray<FVelumoEditorPlugin> List;
	List.Add({ TEXT("Water"), false, { TEXT("Water"), TEXT("WaterEditor") } });
	List.Add({ TEXT("Paper2D"), true, { TEXT("Paper2D") } });
	List.Add({ TEXT("FakeCode"), false, { TEXT("VelumoFakeModule") } });
	{
		// Case one: needs declared in a staged plugin's descriptor.
		const FVelumoDetectTestStage Fixture;
		WriteStageFile(Fixture.Stage, TEXT("TreeTools/TreeTools.uplugin"), Descriptor(PluginReferencesTail));
		WriteStageFile(Fixture.Stage, TEXT("Quiet/Quiet.uplugin"), Descriptor(OffByDefaultTail));
		const TArray<FVelumoPluginDependency> Needs = FVelumoPluginDependencies::Scan(FVelumoInstallPlanner::ClassifyPackage(Fixture.Stage, Fixture.Project), List, true);
		const FVelumoPluginDependency* Water = FindNeed(Needs, TEXT("Water"));
		// Water is in the list but disabled, so its status is Disabled, and TreeTools is recorded
		// as a plugin that requests it.
		TestTrue(TEXT("installed, not enabled"), Water && Water->Status == EVelumoDependencyStatus::Disabled);
		TestTrue(TEXT("needed by the plugin"), Water && Water->Requesters.Contains(TEXT("TreeTools")));
		const FVelumoPluginDependency* FabOnly = FindNeed(Needs, TEXT("FabOnly"));
		TestTrue(TEXT("not installed"), FabOnly && FabOnly->Status == EVelumoDependencyStatus::Missing);
		TestNull(TEXT("optional is not required"), FindNeed(Needs, TEXT("Opt")));
		const TArray<FString> Enableable = FVelumoPluginDependencies::GetEnableablePlugins(Needs);
		// Quiet is enableable only because it is off by default; no staged plugin references it.
		TestTrue(TEXT("a packaged plugin off by default must be enabled"), Enableable.Contains(TEXT("Quiet")));
		TestTrue(TEXT("enable list"), Enableable.Contains(TEXT("Water")));
		// FabOnly must be the only missing plugin; Opt must not appear even though it is not
		// installed either.
		TestEqual(TEXT("missing list"), FVelumoPluginDependencies::GetMissingPlugins(Needs), TArray<FString>{ TEXT("FabOnly") });
	}
	{
		// Case two: needs declared in a staged project's .uproject file.
		const FVelumoDetectTestStage Fixture;
		WriteStageFile(Fixture.Stage, TEXT("Forest/Forest.uproject"),
			TEXT("{ \"FileVersion\": 3, \"Plugins\": [ { \"Name\": \"Paper2D\", \"Enabled\": true }, { \"Name\": \"Off\", \"Enabled\": false } ] }"));
		WriteStageFile(Fixture.Stage, TEXT("Forest/Content/Forest/a.uasset"), TEXT("x"));
		const TArray<FVelumoPluginDependency> Needs = FVelumoPluginDependencies::Scan(FVelumoInstallPlanner::ClassifyPackage(Fixture.Stage, Fixture.Project), List, true);
		const FVelumoPluginDependency* Paper2D = FindNeed(Needs, TEXT("Paper2D"));
		// Paper2D is enabled in the list, so it is still reported as a need, with status Enabled.
		TestTrue(TEXT("already enabled"), Paper2D && Paper2D->Status == EVelumoDependencyStatus::Enabled);
		// Entries with "Enabled": false are not counted as needs.
		TestNull(TEXT("disabled entries are not needs"), FindNeed(Needs, TEXT("Off")));
	}
	{
		const FVelumoDetectTestStage Fixture;
		// Three redirectors: one imports a script module owned by FakeCode, one a non-script mount
		// point, and one a script module no plugin owns.
		SaveTestRedirector(Fixture.Stage, TEXT("/Game/VelumoTest/Deps/UsesModule"), TEXT("/Script/VelumoFakeModule"));
		SaveTestRedirector(Fixture.Stage, TEXT("/Game/VelumoTest/Deps/UsesMount"), TEXT("/VelumoFakeMount/Thing"));
		SaveTestRedirector(Fixture.Stage, TEXT("/Game/VelumoTest/Deps/UsesNoModule"), TEXT("/Script/VelumoNoSuchModule"));
		// Each redirector is saved at the stage root under its short name, so UsesMount.uasset is
		// read directly here.
		const TArray<FString> Referenced = FVelumoPackageHeaderReader::ReadReferencedNames(FPaths::Combine(Fixture.Stage, TEXT("UsesMount.uasset")));
		TestTrue(TEXT("header references read"), Referenced.Contains(TEXT("/VelumoFakeMount/Thing")));
		const TArray<FVelumoPluginDependency> Needs = FVelumoPluginDependencies::Scan(FVelumoInstallPlanner::ClassifyPackage(Fixture.Stage, Fixture.Project), List, true);
		const FVelumoPluginDependency* FakeCode = FindNeed(Needs, TEXT("FakeCode"));
		// The imported module is mapped through the list to FakeCode, which is disabled, so the
		// status is Disabled.
		TestTrue(TEXT("module mapped to its plugin"), FakeCode && FakeCode->Status == EVelumoDependencyStatus::Disabled);
		const FVelumoPluginDependency* Mount = FindNeed(Needs, TEXT("VelumoFakeMount"));
		// A mount point that matches no plugin in the list is reported as a missing plugin under
		// the mount's own name.
		TestTrue(TEXT("unknown mount is a missing plugin"), Mount && Mount->Status == EVelumoDependencyStatus::Missing);
		const FVelumoPluginDependency* NoModule = FindNeed(Needs, TEXT("VelumoNoSuchModule"));
		// bModuleOnly marks a need known only by its module name, with no plugin found for it.
		TestTrue(TEXT("unknown code module listed"), NoModule && NoModule->bModuleOnly && NoModule->Status == EVelumoDependencyStatus::Missing);
		// Engine and CoreUObject are imported by every saved redirector, yet with the flag set to
		// true they do not become needs.
		TestNull(TEXT("engine modules are not dependencies"), FindNeed(Needs, TEXT("Engine")));
		TestNull(TEXT("CoreUObject neither"), FindNeed(Needs, TEXT("CoreUObject")));

		// With false, the analyzer leaves engine modules in the dependencies, and RemoveSatisfied
		// is the later step that drops them.
		FVelumoPackageAnalysis Analysis = FVelumoPackageAnalyzer::AnalyzePackage(Fixture.Stage, Fixture.Project, OwnEngineInfo(), List, false, nullptr);
		TestNotNull(TEXT("deferred prepare keeps engine modules until GameThread filter"), FindNeed(Analysis.Dependencies, TEXT("CoreUObject")));
		FVelumoPluginDependencies::RemoveSatisfied(Analysis.Dependencies);
		TestNull(TEXT("GameThread filter drops Engine"), FindNeed(Analysis.Dependencies, TEXT("Engine")));
		TestNull(TEXT("GameThread filter drops CoreUObject"), FindNeed(Analysis.Dependencies, TEXT("CoreUObject")));
		TestNotNull(TEXT("GameThread filter keeps plugin module dependency"), FindNeed(Analysis.Dependencies, TEXT("FakeCode")));
		TestNotNull(TEXT("GameThread filter keeps missing mount"), FindNeed(Analysis.Dependencies, TEXT("VelumoFakeMount")));
		TestNotNull(TEXT("GameThread filter keeps unknown code module"), FindNeed(Analysis.Dependencies, TEXT("VelumoNoSuchModule")));
	}

	// The editor's real plugin list is checked against the plugin manager's view.
	const TArray<FVelumoEditorPlugin> Plugins = FVelumoPluginDependencies::ListEditorPlugins();
	const FVelumoEditorPlugin* Velumo = FindPlugin(Plugins, TEXT("Velumo"));
	TestTrue(TEXT("this plugin is listed, enabled, with its module"), Velumo && Velumo->bEnabled && Velumo->Modules.Contains(TEXT("Velumo")));
	const FVelumoEditorPlugin* Water = FindPlugin(Plugins, TEXT("Water"));
	TestTrue(TEXT("engine plugins are listed with their modules"), Water && Water->Modules.Contains(TEXT("Water")));
	const TSharedPtr<IPlugin> WaterPlugin = IPluginManager::Get().FindPlugin(TEXT("Water"));
	TestTrue(TEXT("state matches the plugin manager"), Water && WaterPlugin.IsValid() && Water->bEnabled == WaterPlugin->IsEnabled());

	// Takes the first disabled plugin to enable; the test ends with false if the editor has none.
	const FVelumoEditorPlugin* Off = Plugins.FindByPredicate([](const FVelumoEditorPlugin& Plugin) { return !Plugin.bEnabled; });
	if (!TestNotNull(TEXT("some plugin is off"), Off))
	{
		return false;
	}
	const FString Name = Off->Name;
	// The open project's own file is changed for real; Original holds its text so the cleanup can
	// restore it.
	const FString File = FPaths::ConvertRelativePathToFull(FPaths::GetProjectFilePath());
	FString Original;
	FFileHelper::LoadFileToString(Original, *File);
	// The open project gets numbers of its own that a double would print otherwise; the project manager reads them.
	int32 Brace = INDEX_NONE;
	// Before places two numeric fields right after the first '{' and keeps the rest of the file
	// unchanged.
	Original.FindChar(TEXT('{'), Brace);
	const FString Before = TEXT("{\n\t\"VelumoRatio\": 1.10,\n\t\"VelumoBig\": 12345678901234567890,") + Original.RightChop(Brace + 1);
	// Written without a BOM, then reloaded, so the project manager's in-memory descriptor includes
	// the added numbers before the enable.
	FFileHelper::SaveStringToFile(Before, *File, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
	TestTrue(TEXT("project with numbers loaded"), Brace != INDEX_NONE && IProjectManager::Get().LoadProjectFile(File));
	FString BackupPath;
	FString Error;
	// Must enable the plugin in the project file and report the backup it made, or an error that
	// is shown in the check's message.
	const bool bEnabled = FVelumoPluginDependencies::EnableInProject({ Name }, BackupPath, Error);
	TestTrue(FString::Printf(TEXT("enabled %s (%s)"), *Name, *Error), bEnabled);
	FString After;
	FFileHelper::LoadFileToString(After, *File);
	// The name is searched in quotes so that a longer name containing it does not match.
	TestTrue(TEXT("project file names it"), After.Contains(TEXT("\"") + Name + TEXT("\"")));
	TestTrue(TEXT("the user's numbers keep their text"),
		After.Contains(TEXT("\"VelumoRatio\": 1.10,"), ESearchCase::CaseSensitive) && After.Contains(TEXT("\"VelumoBig\": 12345678901234567890,"), ESearchCase::CaseSensitive));
	FString Backup;
	FFileHelper::LoadFileToString(Backup, *BackupPath);
	// The backup must equal Before, the file with the added numbers but before the plugin was
	// enabled.
	TestEqual(TEXT("backup is the file as it was"), Backup, Before);
	TestTrue(TEXT("backup under Saved/Velumo/Backups"), BackupPath.Contains(TEXT("Saved/Velumo/Backups/")));

	// Put the open project back whatever the checks found: in memory, on disk, and without the backup folder.
	FText Ignored;
	// Disables the plugin in memory, writes the original text back, then reloads it so memory and
	// disk agree again.
	IProjectManager::Get().SetPluginEnabled(Name, false, Ignored);
	FFileHelper::SaveStringToFile(Original, *File, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
	IProjectManager::Get().LoadProjectFile(File);
	if (!BackupPath.IsEmpty())
	{
		// Removes the backup's whole folder, not just the backup file.
		IFileManager::Get().DeleteDirectory(*FPaths::GetPath(BackupPath), false, true);
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoPathRulesTest, "Velumo.Detect.PathRules",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoPathRulesTest::RunTest(const FString&)
{
	struct FCase
	{
		const TCHAR* Segment;
		bool bSafe;
	};
	// The rejected cases cover empty and dot names, both separator kinds, a drive name, the
	// reserved device name CON and a trailing dot.
	const FCase Cases[] = {
		{ TEXT("TreeTools"), true },
		{ TEXT("Water_2-b"), true },
		{ TEXT(""), false },
		{ TEXT("."), false },
		{ TEXT(".."), false },
		{ TEXT("a/b"), false },
		{ TEXT("a\\b"), false },
		{ TEXT("..\\.."), false },
		{ TEXT("C:"), false },
		{ TEXT("CON"), false },
		{ TEXT("Trees."), false },
	};
	for (const FCase& Case : Cases)
	{
		TestEqual(FString::Printf(TEXT("segment \"%s\""), Case.Segment), FVelumoPathRules::IsSafeSegment(Case.Segment), Case.bSafe);
	}

	// Mount points read from a header that are no plain folder name never become plugin needs.
	FVelumoInstallPlan Plan;
	// A root that does not exist; the header is supplied directly, keyed by a path below it.
	Plan.PackageRoot = TEXT("/nowhere");
	FVelumoPackageHeader Header;
	Header.bValid = true;
	// Only "/GoodMount/Thing" has a first segment that passes IsSafeSegment; "..", "a\\b" and "C:"
	// all fail it.
	Header.ReferencedNames = { TEXT("/../Evil/Thing"), TEXT("/a\\b/Thing"), TEXT("/C:/Thing"), TEXT("/GoodMount/Thing") };
	FVelumoPackageHeaders Headers;
	Headers.Emplace(TEXT("/nowhere/Thing.uasset"), Header);
	const TArray<FVelumoPluginDependency> Needs = FVelumoPluginDependencies::Scan(Plan, TArray<FVelumoEditorPlugin>(), false, &Headers);
	TestEqual(TEXT("only the plain mount point is a need"), Needs.Num(), 1);
	// The case-sensitive compare also checks that the mount name is kept exactly as written.
	TestTrue(TEXT("plain mount point kept"), Needs.Num() == 1 && Needs[0].Name.Equals(TEXT("GoodMount"), ESearchCase::CaseSensitive));

	// Linux finds a Windows package's "source" folder ignoring case, as the engine on Windows would.
	const FVelumoDetectTestStage Fixture;
	const FString Manifest = ManifestPath();
	// A code plugin with foreign binaries whose source folder is spelled in lower case.
	WriteStageFile(Fixture.Stage, TEXT("Lower/Lower.uplugin"), Descriptor(CodeModuleTail));
	WriteStageFile(Fixture.Stage, TEXT("Lower") + Manifest, TEXT("{ \"BuildId\": \"another-build\", \"Modules\": {} }"));
	WriteStageFile(Fixture.Stage, TEXT("Lower/source/Code/Code.Build.cs"), TEXT("x"));
	const FVelumoInstallPlan LowerPlan = FVelumoInstallPlanner::ClassifyPackage(Fixture.Stage, Fixture.Project);
	// A 5.3 code project: the build ids differ, so the verdict turns on whether the lower-case
	// source folder is found.
	const FVelumoCompatibilityReport Report = FVelumoCompatibilityReport::Check(LowerPlan, MakeTestEngineInfo(5, 3, true));
	TestTrue(TEXT("lower-case source folder found"), HasEntry(Report, EVelumoPluginCompat::CompileOnRestart, TEXT("Lower")));
	TestFalse(TEXT("not taken for foreign binaries"), HasEntry(Report, EVelumoPluginCompat::ForeignBinaries, TEXT("Lower")));
	// FindChildFolder returns the folder's spelling on disk, so the path ends in "/source" rather
	// than "/Source".
	TestTrue(TEXT("folder lookup ignores case"), FVelumoPathRules::FindChildFolder(FPaths::Combine(Fixture.Stage, TEXT("Lower")), TEXT("Source")).EndsWith(TEXT("/source"), ESearchCase::CaseSensitive));
	return true;
}

#endif
