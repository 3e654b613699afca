// Plugin and project descriptors, plugin discovery and the project manager, on a small engine and project
// written into a scratch folder of the build's stage.

#include "Interfaces/IPluginManager.h"
#include "Interfaces/IProjectManager.h"
#include "ModuleDescriptor.h"
#include "PluginDescriptor.h"
#include "ProjectDescriptor.h"

#include "Containers/StringConv.h"
#include "HostSupport/HostPaths.h"
#include "Misc/Paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
	namespace fs = std::filesystem;

	// Converts an FString to a UTF-8 std::string, so gtest can compare it against plain literals
	// and std::filesystem can use it as a path.
	std::string ToStd(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	FString ToF(const std::string& Text)
	{
		return FString(UTF8_TO_TCHAR(Text.c_str()));
	}

	// Creates the parent folders first, so one call can write a descriptor several levels deep,
	// such as Plugins/Runtime/OnByDefault. Binary mode writes each "\n" unchanged, which lets the
	// save test check the exact bytes.
	void WriteFile(const fs::path& Path, const std::string& Text)
	{
		fs::create_directories(Path.parent_path());
		std::ofstream Out(Path, std::ios::binary);
		Out << Text;
	}

	// Reads the whole file byte for byte. The project manager test compares the text before and
	// after an unsaved change as exact strings.
	std::string ReadFile(const fs::path& Path)
	{
		std::ifstream In(Path, std::ios::binary);
		std::stringstream Buffer;
		Buffer << In.rdbuf();
		return Buffer.str();
	}

	/** A folder of its own under the build's stage, removed at the end of the test. */
	class FScratch
	{
	public:
		// The folder name joins the process id with a counter shared by the whole process, such as
		// Projects-1234-0 and then Projects-1234-1, so test processes running side by side and
		// successive tests get separate folders. remove_all first clears whatever an earlier run
		// with the same name left behind.
		FScratch()
		{
			static std::atomic<int> Counter{0};
			Root = fs::path(VELUMO_TEST_STAGE_DIR) / "HostTests"
				/ ("Projects-" + std::to_string(::getpid()) + "-" + std::to_string(Counter++));
			fs::remove_all(Root);
			fs::create_directories(Root);
		}

		// Uses the error_code overload of remove_all, so a folder that cannot be removed does not
		// throw out of a destructor.
		~FScratch()
		{
			std::error_code Error;
			fs::remove_all(Root, Error);
		}

		fs::path Root;
	};

	// Extra is pasted straight after the VersionName member, so it must start with a comma.
	// PluginJson("") gives a two-member object, and ",\n\t\"EnabledByDefault\": true" adds a third
	// member.
	std::string PluginJson(const std::string& Extra)
	{
		return "{\n\t\"FileVersion\": 3,\n\t\"VersionName\": \"1.0\"" + Extra + "\n}\n";
	}

	/**
	 * Engine plugins: OnByDefault (enabled by default), OffByDefault (disabled), Plain (no default: off for an
	 * engine plugin), Needed (off, but the project plugin Tool depends on it), Shadowed (also in the project),
	 * Broken (no FileVersion). Project plugins: Tool (no default: on), Inner.uplugin deep below Tool's folder
	 * (never found), Shadowed. The project switches OnByDefault off and names an optional plugin that is missing.
	 */
	class ProjectsFixture : public ::testing::Test
	{
	protected:
		// The files are written first, then the engine folder and project file are set, and only
		// then is the plugin list refreshed. The refresh scans those paths, so running it earlier
		// would find none of these plugins.
		void SetUp() override
		{
			const fs::path Engine = Scratch.Root / "Engine";
			const fs::path Project = Scratch.Root / "Game";
			WriteFile(Engine / "Plugins/Runtime/OnByDefault/OnByDefault.uplugin", PluginJson(",\n\t\"EnabledByDefault\": true"));
			WriteFile(Engine / "Plugins/Experimental/OffByDefault/OffByDefault.uplugin", PluginJson(
				",\n\t\"EnabledByDefault\": false,\n\t\"Modules\": [\n\t\t{ \"Name\": \"Off\", \"Type\": \"Runtime\" },\n\t\t{ \"Name\": \"OffEditor\", \"Type\": \"Editor\", \"LoadingPhase\": \"PostEngineInit\" }\n\t]"));
			WriteFile(Engine / "Plugins/Plain/Plain.uplugin", PluginJson(""));
			WriteFile(Engine / "Plugins/Needed/Needed.uplugin", PluginJson(",\n\t\"EnabledByDefault\": false"));
			WriteFile(Engine / "Plugins/Shadowed/Shadowed.uplugin", PluginJson(",\n\t\"EnabledByDefault\": false"));
			// This descriptor has no FileVersion, which LoadFailsWithAReason shows makes loading
			// fail, so discovery has to skip it.
			WriteFile(Engine / "Plugins/Broken/Broken.uplugin", "{}");
			WriteFile(Project / "Plugins/Tool/Tool.uplugin", PluginJson(
				",\n\t\"Modules\": [ { \"Name\": \"Tool\", \"Type\": \"Editor\" } ],\n\t\"Plugins\": [ { \"Name\": \"Needed\", \"Enabled\": true } ]"));
			// Lies two folders below Tool, whose own folder already holds a descriptor. The
			// discovery test expects it never to be found.
			WriteFile(Project / "Plugins/Tool/Nested/Deep/Inner.uplugin", PluginJson(""));
			// Sits under an extra Group folder that has no descriptor, so the scan has to descend
			// through plain folders to find this copy.
			WriteFile(Project / "Plugins/Group/Shadowed/Shadowed.uplugin", PluginJson(",\n\t\"FriendlyName\": \"Project copy\""));
			ProjectFile = Project / "Game.uproject";
			// CustomKey and the Extra member of a plugin reference are unknown to the descriptor
			// and are checked later to survive a save. The OnByDefault entry turns off an engine
			// default. NotInstalled is optional and names no plugin on disk.
			WriteFile(ProjectFile,
				"{\n"
				"\t\"FileVersion\": 3,\n"
				"\t\"EngineAssociation\": \"5.3\",\n"
				"\t\"Category\": \"\",\n"
				"\t\"Description\": \"\",\n"
				"\t\"CustomKey\": { \"Kept\": [ 1, 2 ] },\n"
				"\t\"Plugins\": [\n"
				"\t\t{ \"Name\": \"OnByDefault\", \"Enabled\": false },\n"
				"\t\t{ \"Name\": \"NotInstalled\", \"Enabled\": true, \"Optional\": true, \"Extra\": \"kept\" }\n"
				"\t]\n"
				"}\n");

			UE::Host::SetEngineDir(ToF(Engine.string()));
			FPaths::SetProjectFilePath(ToF(ProjectFile.string()));
			IPluginManager::Get().RefreshPluginsList();
		}

		// Looks a plugin up by name through the manager. The result is null when no discovered
		// plugin has that name, so callers test IsValid before using it.
		TSharedPtr<IPlugin> Find(const char* Name)
		{
			return IPluginManager::Get().FindPlugin(Name);
		}

		FScratch Scratch;
		fs::path ProjectFile;
	};
}

// Every case is written over the same file and loaded both as a plugin and as a project
// descriptor. Both must return false and also fill in a non-empty reason.
TEST(ProjectsDescriptors, LoadFailsWithAReason)
{
	FScratch Scratch;
	struct FCase
	{
		const char* Name;
		const char* Text;
	};
	const FCase Cases[] = {
		{"invalid JSON", "{ \"FileVersion\": 3, "},
		{"root is not an object", "[ 1, 2 ]"},
		{"no FileVersion", "{}"},
		{"newer FileVersion", "{ \"FileVersion\": 99 }"},
		{"module without a type", "{ \"FileVersion\": 3, \"Modules\": [ { \"Name\": \"A\" } ] }"},
		{"module with an unknown type", "{ \"FileVersion\": 3, \"Modules\": [ { \"Name\": \"A\", \"Type\": \"Sometimes\" } ] }"},
		{"reference without Enabled", "{ \"FileVersion\": 3, \"Plugins\": [ { \"Name\": \"A\" } ] }"},
	};
	for (const FCase& Case : Cases)
	{
		const fs::path File = Scratch.Root / "Case.uplugin";
		WriteFile(File, Case.Text);
		FPluginDescriptor Plugin;
		FText Reason;
		EXPECT_FALSE(Plugin.Load(ToF(File.string()), Reason)) << Case.Name;
		EXPECT_FALSE(Reason.IsEmpty()) << Case.Name;
		FProjectDescriptor Project;
		FText ProjectReason;
		EXPECT_FALSE(Project.Load(ToF(File.string()), ProjectReason)) << Case.Name;
		EXPECT_FALSE(ProjectReason.IsEmpty()) << Case.Name;
	}
	// This path is never written, so loading it must fail with a reason rather than give a
	// descriptor with default values.
	FPluginDescriptor Missing;
	FText Reason;
	EXPECT_FALSE(Missing.Load(ToF((Scratch.Root / "Nope.uplugin").string()), Reason));
	EXPECT_FALSE(Reason.IsEmpty());
}

// Read parses JSON text directly without touching disk, and is given a member of each kind:
// strings, numbers, booleans, enums, modules and references.
TEST(ProjectsDescriptors, PluginFieldsAreRead)
{
	FPluginDescriptor Descriptor;
	FText Reason;
	ASSERT_TRUE(Descriptor.Read(ToF(R"({
		"FileVersion": 3, "Version": 7, "VersionName": "1.2.3", "FriendlyName": "Friendly", "Category": "Editor",
		"EngineVersion": "5.3.0", "EnabledByDefault": false, "CanContainContent": true, "Installed": true,
		"Modules": [ { "Name": "Mod", "Type": "Editor", "LoadingPhase": "PostEngineInit", "PlatformAllowList": [ "Linux" ] } ],
		"Plugins": [ { "Name": "Dep", "Enabled": true, "Optional": true } ]
	})"), Reason)) << ToStd(Reason.ToString());
	EXPECT_EQ(Descriptor.Version, 7);
	EXPECT_EQ(ToStd(Descriptor.VersionName), "1.2.3");
	EXPECT_EQ(ToStd(Descriptor.EngineVersion), "5.3.0");
	EXPECT_EQ(Descriptor.EnabledByDefault, EPluginEnabledByDefault::Disabled);
	EXPECT_TRUE(Descriptor.bCanContainContent);
	EXPECT_TRUE(Descriptor.bInstalled);
	ASSERT_EQ(Descriptor.Modules.Num(), 1);
	EXPECT_TRUE(Descriptor.Modules[0].Name == FName(TEXT("Mod")));
	EXPECT_EQ(Descriptor.Modules[0].Type, EHostType::Editor);
	EXPECT_EQ(Descriptor.Modules[0].LoadingPhase, ELoadingPhase::PostEngineInit);
	ASSERT_EQ(Descriptor.Plugins.Num(), 1);
	EXPECT_TRUE(Descriptor.Plugins[0].bEnabled);
	EXPECT_TRUE(Descriptor.Plugins[0].bOptional);

	// A descriptor with only FileVersion keeps EnabledByDefault as Unspecified. The fixture shows
	// Unspecified resolves to off for an engine plugin and on for a project plugin.
	FPluginDescriptor Defaults;
	ASSERT_TRUE(Defaults.Read(ToF(R"({ "FileVersion": 3 })"), Reason));
	EXPECT_EQ(Defaults.EnabledByDefault, EPluginEnabledByDefault::Unspecified);
	EXPECT_TRUE(Defaults.EngineVersion.IsEmpty());
}

// Every value below Max has to survive ToString followed by FromString. An unknown name parses to
// Max, which is how a caller can tell a bad name apart from a real value.
TEST(ProjectsDescriptors, EnumNamesRoundTrip)
{
	for (int32 Value = 0; Value < EHostType::Max; ++Value)
	{
		const EHostType::Type Type = static_cast<EHostType::Type>(Value);
		EXPECT_EQ(EHostType::FromString(EHostType::ToString(Type)), Type);
	}
	for (int32 Value = 0; Value < ELoadingPhase::Max; ++Value)
	{
		const ELoadingPhase::Type Phase = static_cast<ELoadingPhase::Type>(Value);
		EXPECT_EQ(ELoadingPhase::FromString(ELoadingPhase::ToString(Phase)), Phase);
	}
	EXPECT_EQ(EHostType::FromString(TEXT("Editor")), EHostType::Editor);
	EXPECT_EQ(EHostType::FromString(TEXT("NoSuchType")), EHostType::Max);
	EXPECT_EQ(ELoadingPhase::FromString(TEXT("NoSuchPhase")), ELoadingPhase::Max);
}

// ordered_json keeps members in file order, so the test can see both the values and the order that
// Save writes.
TEST(ProjectsDescriptors, SaveKeepsUnknownFieldsInOrder)
{
	FScratch Scratch;
	const fs::path File = Scratch.Root / "Keep.uplugin";
	WriteFile(File, R"({ "FileVersion": 3, "Zeta": "first", "VersionName": "1.0", "Alpha": { "Deep": true },
		"Modules": [ { "Name": "M", "Type": "Runtime", "Custom": 5 } ] })");
	FPluginDescriptor Descriptor;
	FText Reason;
	ASSERT_TRUE(Descriptor.Load(ToF(File.string()), Reason));
	Descriptor.VersionName = TEXT("2.0");
	ASSERT_TRUE(Descriptor.Save(ToF(File.string()), Reason)) << ToStd(Reason.ToString());

	const std::string Text = ReadFile(File);
	const nlohmann::ordered_json Json = nlohmann::ordered_json::parse(Text);
	EXPECT_EQ(Json["VersionName"], "2.0");
	EXPECT_EQ(Json["Zeta"], "first");
	EXPECT_EQ(Json["Alpha"]["Deep"], true);
	EXPECT_EQ(Json["Modules"][0]["Custom"], 5) << "unknown members of a module entry survive";
	EXPECT_EQ(Json["Modules"][0]["Type"], "Runtime");
	// Zeta comes before Alpha in the input, so finding it first in the output shows members keep
	// their order rather than being sorted.
	EXPECT_LT(Text.find("\"Zeta\""), Text.find("\"Alpha\"")) << "unknown members keep their order";
	EXPECT_EQ(Text.find('\r'), std::string::npos);
	EXPECT_NE(Text.find("\n\t\"FileVersion\": 3"), std::string::npos) << "pretty JSON with tabs";

	FPluginDescriptor Reloaded;
	ASSERT_TRUE(Reloaded.Load(ToF(File.string()), Reason));
	EXPECT_EQ(ToStd(Reloaded.VersionName), "2.0");
}

TEST_F(ProjectsFixture, DiscoveryFindsEngineAndProjectPlugins)
{
	const TSharedPtr<IPlugin> Tool = Find("tool");
	ASSERT_TRUE(Tool.IsValid()) << "names compare without case";
	EXPECT_EQ(ToStd(Tool->GetName()), "Tool");
	EXPECT_EQ(Tool->GetLoadedFrom(), EPluginLoadedFrom::Project);
	EXPECT_EQ(Tool->GetType(), EPluginType::Project);
	// fs::equivalent compares the folders on disk, so two different spellings of the same path
	// still count as equal.
	EXPECT_TRUE(fs::equivalent(ToStd(Tool->GetBaseDir()), ProjectFile.parent_path() / "Plugins/Tool"));
	EXPECT_TRUE(fs::equivalent(ToStd(Tool->GetDescriptorFileName()), ProjectFile.parent_path() / "Plugins/Tool/Tool.uplugin"));
	EXPECT_EQ(ToStd(Tool->GetMountedAssetPath()), "/Tool/");
	EXPECT_EQ(ToStd(Tool->GetFriendlyName()), "Tool");

	// The deeply nested plugin, the descriptor that fails to load and the project's reference to
	// an uninstalled plugin all give no plugin.
	EXPECT_FALSE(Find("Inner").IsValid()) << "no search below a plugin's own folder";
	EXPECT_FALSE(Find("Broken").IsValid()) << "a descriptor that does not load is no plugin";
	EXPECT_FALSE(Find("NotInstalled").IsValid());

	const TSharedPtr<IPlugin> Shadowed = Find("Shadowed");
	ASSERT_TRUE(Shadowed.IsValid());
	EXPECT_EQ(Shadowed->GetLoadedFrom(), EPluginLoadedFrom::Project) << "a project plugin replaces the engine's";
	EXPECT_EQ(ToStd(Shadowed->GetFriendlyName()), "Project copy");

	const TSharedPtr<IPlugin> Off = Find("OffByDefault");
	ASSERT_TRUE(Off.IsValid());
	ASSERT_EQ(Off->GetDescriptor().Modules.Num(), 2);
	EXPECT_EQ(ToStd(Off->GetDescriptor().Modules[1].Name.ToString()), "OffEditor");

	// Both the engine and the project hold a Shadowed descriptor, yet only one entry with that
	// name may appear among the discovered plugins.
	int32 Discovered = 0;
	for (const TSharedRef<IPlugin>& Plugin : IPluginManager::Get().GetDiscoveredPlugins())
	{
		Discovered += Plugin->GetName() == TEXT("Shadowed") ? 1 : 0;
	}
	EXPECT_EQ(Discovered, 1) << "one plugin per name";
}

TEST_F(ProjectsFixture, EnabledStatesFollowDefaultsProjectAndDependencies)
{
	struct FCase
	{
		const char* Name;
		bool bEnabled;
	};
	// Each expected state follows from the fixture: the project's reference overrides a default, a
	// missing default means off for engine plugins and on for project plugins, and an enabled
	// plugin's dependency is switched on.
	const FCase Cases[] = {
		{"OnByDefault", false},   // enabled by default, switched off by the project
		{"OffByDefault", false},  // disabled by default
		{"Plain", false},         // engine plugin without a default
		{"Tool", true},           // project plugin without a default
		{"Needed", true},         // off by default, needed by the enabled Tool
		{"Shadowed", true},       // the project's copy, no default
	};
	for (const FCase& Case : Cases)
	{
		const TSharedPtr<IPlugin> Plugin = Find(Case.Name);
		ASSERT_TRUE(Plugin.IsValid()) << Case.Name;
		EXPECT_EQ(Plugin->IsEnabled(), Case.bEnabled) << Case.Name;
		// The enabled-only lookup must agree with IsEnabled, both for plugins that are on and for
		// those that are off.
		EXPECT_EQ(IPluginManager::Get().FindEnabledPlugin(Case.Name).IsValid(), Case.bEnabled) << Case.Name;
	}
	for (const TSharedRef<IPlugin>& Plugin : IPluginManager::Get().GetEnabledPlugins())
	{
		EXPECT_TRUE(Plugin->IsEnabled());
	}
}

TEST_F(ProjectsFixture, ProjectManagerEnablesInMemoryAndSavesKeepingTheRest)
{
	IProjectManager& Projects = IProjectManager::Get();
	const FProjectDescriptor* Project = Projects.GetCurrentProject();
	ASSERT_NE(Project, nullptr);
	EXPECT_EQ(ToStd(Project->EngineAssociation), "5.3");
	EXPECT_FALSE(Projects.IsCurrentProjectDirty());

	FText Reason;
	// An unknown name is refused with a reason and leaves the project unchanged, so it is not
	// marked dirty.
	EXPECT_FALSE(Projects.SetPluginEnabled(TEXT("NoSuchPlugin"), true, Reason));
	EXPECT_FALSE(Reason.IsEmpty());
	EXPECT_FALSE(Projects.IsCurrentProjectDirty());

	const std::string Before = ReadFile(ProjectFile);
	// The name is given in lower case, but the saved reference reads "OffByDefault", the plugin's
	// own spelling.
	ASSERT_TRUE(Projects.SetPluginEnabled(TEXT("offbydefault"), true, Reason));
	EXPECT_TRUE(Projects.IsCurrentProjectDirty());
	EXPECT_EQ(ReadFile(ProjectFile), Before) << "nothing reaches the disk before the save";
	// The change only touches the descriptor held in memory. The discovered plugin keeps its
	// enabled state until the list is refreshed.
	EXPECT_FALSE(Find("OffByDefault")->IsEnabled()) << "the plugin itself changes with a restart";

	ASSERT_TRUE(Projects.SaveCurrentProjectToDisk(Reason)) << ToStd(Reason.ToString());
	EXPECT_FALSE(Projects.IsCurrentProjectDirty());
	nlohmann::ordered_json Saved = nlohmann::ordered_json::parse(ReadFile(ProjectFile));
	// The two original references stay in place, and the new reference is appended at index 2.
	ASSERT_EQ(Saved["Plugins"].size(), 3u);
	EXPECT_EQ(Saved["Plugins"][2]["Name"], "OffByDefault");
	EXPECT_EQ(Saved["Plugins"][2]["Enabled"], true);
	EXPECT_FALSE(Saved["Plugins"][2].contains("Optional")) << "Optional is written only when set";
	EXPECT_EQ(Saved["Plugins"][1]["Extra"], "kept");
	EXPECT_EQ(Saved["Plugins"][1]["Optional"], true);
	EXPECT_EQ(Saved["CustomKey"]["Kept"][1], 2);
	// FileVersion stays the first key after the save.
	EXPECT_EQ(Saved.begin().key(), "FileVersion");

	// Switching it off again restores the engine's default, so the reference goes away.
	ASSERT_TRUE(Projects.SetPluginEnabled(TEXT("OffByDefault"), false, Reason));
	// Switching OffByDefault off again and OnByDefault on puts both back to their engine defaults,
	// so their references go. Only the optional NotInstalled entry is left.
	ASSERT_TRUE(Projects.SetPluginEnabled(TEXT("OnByDefault"), true, Reason));
	ASSERT_TRUE(Projects.SaveCurrentProjectToDisk(Reason));
	Saved = nlohmann::ordered_json::parse(ReadFile(ProjectFile));
	ASSERT_EQ(Saved["Plugins"].size(), 1u);
	EXPECT_EQ(Saved["Plugins"][0]["Name"], "NotInstalled");

	// The refresh rereads the saved project, which no longer switches OnByDefault off, so its
	// default applies again.
	IPluginManager::Get().RefreshPluginsList();
	EXPECT_TRUE(Find("OnByDefault")->IsEnabled()) << "a refresh reads the saved project";
}
