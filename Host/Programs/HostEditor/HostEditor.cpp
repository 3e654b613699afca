// The headless editor: opens a project, loads the modules of its enabled plugins, runs frames and, when asked,
// the automation suite.
//
//   HostEditor <path>/<Project>.uproject [-RunTests=<prefix>] [-List] [-ExitAfterStartup] [-Frames=N]
//              [-RunSeconds=S] [-EngineDir=<dir>] [-TestTimeLimit=S] [-PrintWindows]
//              [-DialogAnswers=Yes,No,...] [-FolderAnswers=<folder>|cancel,...]
//              [-Road=<slug> [-RoadBench] [-RoadResources=<folder>] [-RoadTimeLimit=S] [-RoadPictures=<folder>]]
//              [-SelfUpdateRoad [-RoadBench] [-RoadResources=<folder>] [-RoadTimeLimit=S]]
//
// -PrintWindows prints every open window's widget tree whenever it changes; the answers options script what the
// next message dialogs and folder pickers answer (else they take their unattended default). -Road installs one
// resource from the local site end to end, as `./velumo.sh run` shows it (RunRoad.h); -RoadBench adds the frame
// figures and the standard tools' time and takes no pictures; the road's pictures go to -RoadPictures, by default
// run-pictures beside the build's bin folder. -SelfUpdateRoad updates the plugin itself from the tab to the
// release that the local site offers, on the same frame recording.

#include "CoreMinimal.h"
#include "CoreGlobals.h"
#include "Containers/StringConv.h"
#include "Containers/Ticker.h"
#include "Framework/Application/SlateApplication.h"
#include "HAL/PlatformTime.h"
#include "HostSupport/HostAutomation.h"
#include "HostSupport/HostConfig.h"
#include "HostSupport/HostEditorRestart.h"
#include "HostSupport/HostGameThread.h"
#include "HostSupport/HostLog.h"
#include "HostSupport/HostMessageDialog.h"
#include "HostSupport/HostPaths.h"
#include "HostSupport/HostSlate.h"
#include "RunRoad.h"
#include "Interfaces/IPluginManager.h"
#include "Logging/LogMacros.h"
#include "Misc/CoreDelegates.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "ToolMenus.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <langinfo.h>
#include <string>
#include <strings.h>
#include <system_error>
#include <unistd.h>
#include <vector>

DEFINE_LOG_CATEGORY_STATIC(LogHostEditor, Log, All);

namespace
{
	/** How long `-ExitAfterStartup` keeps the editor running, so that start-up work posted by modules completes. */
	constexpr double StartupSeconds = 2.0;
	/** Longest sleep between frames while a test runs: latent commands poll at this rate. */
	constexpr double TestFrameSeconds = 0.01;
	/** Longest sleep between idle frames; posted work and due tickers wake the loop sooner. */
	constexpr double IdleFrameSeconds = 0.1;
	/** Shortest frame: a ticker with no delay fires every frame, and must not turn the loop into a spin. */
	constexpr double MinFrameSeconds = 0.002;

	volatile std::sig_atomic_t GStopRequested = 0;

	void OnStopSignal(int)
	{
		GStopRequested = 1;
	}

	struct FEditorOptions
	{
		std::string ProjectFile;
		std::string EngineDir;
		std::string TestPrefix;
		bool bRunTests = false;
		bool bList = false;
		bool bExitAfterStartup = false;
		long Frames = -1;
		double RunSeconds = -1.0;
		double TestTimeLimit = UE::Host::FAutomationRunner::DefaultTestTimeLimitSeconds;
		bool bPrintWindows = false;
		bool bRoad = false;
		HostRoad::FRoadOptions Road;
	};

	void PrintLine(const std::string& Line)
	{
		std::fwrite(Line.data(), 1, Line.size(), stdout);
		std::fputc('\n', stdout);
		std::fflush(stdout);
	}

	void PrintUsage()
	{
		std::fprintf(stderr,
			"usage: HostEditor <path>/<Project>.uproject [-RunTests=<prefix>] [-List] [-ExitAfterStartup]\n"
			"                  [-Frames=N] [-RunSeconds=S] [-EngineDir=<dir>] [-TestTimeLimit=S] [-PrintWindows]\n"
			"                  [-DialogAnswers=Yes,No,...] [-FolderAnswers=<folder>|cancel,...]\n"
			"                  [-Road=<slug> [-RoadBench] [-RoadResources=<folder>] [-RoadTimeLimit=S] [-RoadPictures=<folder>]]\n"
			"                  [-SelfUpdateRoad [-RoadBench] [-RoadResources=<folder>] [-RoadTimeLimit=S]]\n");
	}

	/** The value of "-Name=Value" (name without case), or false when the argument is not that option. */
	bool MatchValue(const std::string& Argument, const char* Name, std::string& OutValue)
	{
		std::string Body = Argument;
		while (!Body.empty() && Body[0] == '-')
		{
			Body.erase(0, 1);
		}
		const size_t NameLength = std::strlen(Name);
		if (Body.size() <= NameLength || Body[NameLength] != '=' || strncasecmp(Body.c_str(), Name, NameLength) != 0)
		{
			return false;
		}
		OutValue = Body.substr(NameLength + 1);
		return true;
	}

	bool MatchFlag(const std::string& Argument, const char* Name)
	{
		std::string Body = Argument;
		while (!Body.empty() && Body[0] == '-')
		{
			Body.erase(0, 1);
		}
		return strcasecmp(Body.c_str(), Name) == 0;
	}

	bool ParseNumber(const std::string& Text, double& OutValue)
	{
		char* End = nullptr;
		errno = 0;
		const double Value = std::strtod(Text.c_str(), &End);
		if (Text.empty() || End == nullptr || *End != '\0' || errno != 0 || Value < 0.0)
		{
			return false;
		}
		OutValue = Value;
		return true;
	}

	std::vector<std::string> SplitList(const std::string& Text)
	{
		std::vector<std::string> Parts;
		size_t Start = 0;
		while (Start <= Text.size())
		{
			const size_t End = std::min(Text.find(',', Start), Text.size());
			Parts.push_back(Text.substr(Start, End - Start));
			Start = End + 1;
		}
		return Parts;
	}

	bool PushDialogAnswers(const std::string& List)
	{
		static const std::pair<const char*, EAppReturnType::Type> Names[] = {
			{ "No", EAppReturnType::No }, { "Yes", EAppReturnType::Yes }, { "YesAll", EAppReturnType::YesAll },
			{ "NoAll", EAppReturnType::NoAll }, { "Cancel", EAppReturnType::Cancel }, { "Ok", EAppReturnType::Ok },
			{ "Retry", EAppReturnType::Retry }, { "Continue", EAppReturnType::Continue },
		};
		for (const std::string& Part : SplitList(List))
		{
			const auto* Found = std::find_if(std::begin(Names), std::end(Names),
				[&Part](const auto& Name) { return strcasecmp(Name.first, Part.c_str()) == 0; });
			if (Found == std::end(Names))
			{
				return false;
			}
			UE::Host::PushMessageDialogAnswer(Found->second);
		}
		return true;
	}

	void PushFolderAnswers(const std::string& List)
	{
		for (const std::string& Part : SplitList(List))
		{
			const bool bCancel = strcasecmp(Part.c_str(), "cancel") == 0;
			UE::Host::PushDirectoryDialogAnswer(!bCancel, bCancel ? FString() : FString(UTF8_TO_TCHAR(Part.c_str())));
		}
	}

	bool ParseOptions(int ArgC, char** ArgV, FEditorOptions& Out)
	{
		for (int Index = 1; Index < ArgC; ++Index)
		{
			const std::string Argument = ArgV[Index];
			std::string Value;
			double Number = 0.0;
			if (MatchValue(Argument, "RunTests", Value))
			{
				Out.bRunTests = true;
				Out.TestPrefix = Value;
			}
			else if (MatchFlag(Argument, "RunTests"))
			{
				Out.bRunTests = true;
			}
			else if (MatchFlag(Argument, "List"))
			{
				Out.bList = true;
			}
			else if (MatchFlag(Argument, "ExitAfterStartup"))
			{
				Out.bExitAfterStartup = true;
			}
			else if (MatchValue(Argument, "Frames", Value))
			{
				if (!ParseNumber(Value, Number) || Number > static_cast<double>(LONG_MAX))
				{
					std::fprintf(stderr, "HostEditor: -Frames needs a whole number, got '%s'\n", Value.c_str());
					return false;
				}
				Out.Frames = static_cast<long>(Number);
			}
			else if (MatchValue(Argument, "RunSeconds", Value))
			{
				if (!ParseNumber(Value, Out.RunSeconds))
				{
					std::fprintf(stderr, "HostEditor: -RunSeconds needs a number of seconds, got '%s'\n", Value.c_str());
					return false;
				}
			}
			else if (MatchValue(Argument, "TestTimeLimit", Value))
			{
				if (!ParseNumber(Value, Out.TestTimeLimit) || Out.TestTimeLimit <= 0.0)
				{
					std::fprintf(stderr, "HostEditor: -TestTimeLimit needs a number of seconds, got '%s'\n", Value.c_str());
					return false;
				}
			}
			else if (MatchFlag(Argument, "PrintWindows"))
			{
				Out.bPrintWindows = true;
			}
			else if (MatchValue(Argument, "DialogAnswers", Value))
			{
				if (!PushDialogAnswers(Value))
				{
					std::fprintf(stderr, "HostEditor: -DialogAnswers takes Yes, No, Ok, Cancel, ... separated by commas, got '%s'\n", Value.c_str());
					return false;
				}
			}
			else if (MatchValue(Argument, "FolderAnswers", Value))
			{
				PushFolderAnswers(Value);
			}
			else if (MatchValue(Argument, "Road", Value))
			{
				Out.bRoad = true;
				Out.Road.Slug = FString(UTF8_TO_TCHAR(Value.c_str()));
			}
			else if (MatchFlag(Argument, "SelfUpdateRoad"))
			{
				Out.bRoad = true;
				Out.Road.bSelfUpdate = true;
			}
			else if (MatchFlag(Argument, "RoadBench"))
			{
				Out.Road.bBench = true;
			}
			else if (MatchValue(Argument, "RoadResources", Value))
			{
				Out.Road.ResourcesDir = FString(UTF8_TO_TCHAR(std::filesystem::absolute(Value).lexically_normal().string().c_str()));
			}
			else if (MatchValue(Argument, "RoadPictures", Value))
			{
				Out.Road.PicturesDir = FString(UTF8_TO_TCHAR(std::filesystem::absolute(Value).lexically_normal().string().c_str()));
			}
			else if (MatchValue(Argument, "RoadTimeLimit", Value))
			{
				if (!ParseNumber(Value, Out.Road.TimeLimitSeconds) || Out.Road.TimeLimitSeconds <= 0.0)
				{
					std::fprintf(stderr, "HostEditor: -RoadTimeLimit needs a number of seconds, got '%s'\n", Value.c_str());
					return false;
				}
			}
			else if (MatchValue(Argument, "EngineDir", Value))
			{
				Out.EngineDir = Value;
			}
			else if (!Argument.empty() && Argument[0] != '-' && Out.ProjectFile.empty())
			{
				Out.ProjectFile = Argument;
			}
			else
			{
				std::fprintf(stderr, "HostEditor: ignoring unknown argument '%s'\n", Argument.c_str());
			}
		}
		return !Out.ProjectFile.empty();
	}

	/** libarchive converts entry names through the locale, and every text file is UTF-8: insist on a UTF-8 LC_CTYPE. */
	void EnsureUtf8Locale()
	{
		std::setlocale(LC_ALL, "");
		// Numbers are formatted and parsed the same way whatever the user's region.
		std::setlocale(LC_NUMERIC, "C");
		const char* Codeset = nl_langinfo(CODESET);
		if (Codeset != nullptr && strcasecmp(Codeset, "UTF-8") == 0)
		{
			return;
		}
		if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
		{
			std::setlocale(LC_CTYPE, "en_US.UTF-8");
		}
	}

	std::filesystem::path ExecutableDir()
	{
		std::error_code Error;
		const std::filesystem::path Executable = std::filesystem::read_symlink("/proc/self/exe", Error);
		return Error ? std::filesystem::current_path() : Executable.parent_path();
	}

	FString ToFString(const std::string& Text)
	{
		return FString(UTF8_TO_TCHAR(Text.c_str()));
	}

	std::string ToUtf8(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	/** One module of an enabled plugin, in the order start-up loads it. */
	struct FModuleToLoad
	{
		ELoadingPhase::Type Phase = ELoadingPhase::Default;
		FString ModuleName;
		FString PluginName;
		FString BinariesDir;
		bool bFromProject = false;
	};

	TArray<FModuleToLoad> CollectPluginModules()
	{
		TArray<FModuleToLoad> Modules;
		for (const TSharedRef<IPlugin>& Plugin : IPluginManager::Get().GetEnabledPlugins())
		{
			const bool bFromProject = Plugin->GetLoadedFrom() == EPluginLoadedFrom::Project;
			for (const FModuleDescriptor& Module : Plugin->GetDescriptor().Modules)
			{
				if (!Module.IsLoadedInCurrentConfiguration())
				{
					continue;
				}
				FModuleToLoad Entry;
				Entry.Phase = Module.LoadingPhase;
				Entry.ModuleName = Module.Name.ToString();
				Entry.PluginName = Plugin->GetName();
				Entry.BinariesDir = Plugin->GetBaseDir() + TEXT("/Binaries/Linux");
				Entry.bFromProject = bFromProject;
				Modules.Add(MoveTemp(Entry));
			}
		}
		std::stable_sort(Modules.GetData(), Modules.GetData() + Modules.Num(),
			[](const FModuleToLoad& A, const FModuleToLoad& B) { return A.Phase < B.Phase; });
		return Modules;
	}

	/**
	 * Loads the modules of the enabled plugins. A project plugin's module must load. An engine plugin's module
	 * loads only when the host implements it (host modules are linked into the host library): the staged engine
	 * carries descriptors, not binaries.
	 */
	bool LoadPluginModules()
	{
		bool bAllLoaded = true;
		FModuleManager& ModuleManager = FModuleManager::Get();
		for (const FModuleToLoad& Entry : CollectPluginModules())
		{
			if (!Entry.bFromProject && !ModuleManager.ModuleExists(*Entry.ModuleName))
			{
				continue;
			}
			if (Entry.bFromProject)
			{
				ModuleManager.AddBinariesDirectory(*Entry.BinariesDir, true);
			}
			if (ModuleManager.LoadModule(FName(*Entry.ModuleName)) == nullptr)
			{
				PrintLine("HostEditor: could not load module " + ToUtf8(Entry.ModuleName + TEXT(" of plugin ") + Entry.PluginName));
				bAllLoaded = bAllLoaded && !Entry.bFromProject;
				continue;
			}
			PrintLine("HostEditor: loaded module " + ToUtf8(Entry.ModuleName + TEXT(" (plugin ") + Entry.PluginName + TEXT(")")));
		}
		return bAllLoaded;
	}

	/** Prints each open window's tree when it differs from what was printed for that window last. */
	class FWindowPrinter
	{
	public:
		void PrintChanges()
		{
			Printed.RemoveAll([](const FPrinted& Entry) { return !Entry.Window.IsValid(); });
			for (const TSharedRef<SWindow>& Window : UE::Host::GetOpenWindows())
			{
				const FString Tree = UE::Host::DescribeWidgets(Window);
				FPrinted* Entry = Printed.FindByPredicate([&Window](const FPrinted& Candidate) { return Candidate.Window == Window; });
				if (Entry != nullptr && Entry->Tree.Equals(Tree, ESearchCase::CaseSensitive))
				{
					continue;
				}
				if (Entry == nullptr)
				{
					Entry = &Printed.Add_GetRef(FPrinted{ Window, FString() });
				}
				Entry->Tree = Tree;
				PrintLine("HostEditor: window \"" + ToUtf8(Window->GetTitle().ToString()) + "\":\n" + ToUtf8(Tree));
			}
		}

	private:
		struct FPrinted
		{
			TWeakPtr<SWindow> Window;
			FString Tree;
		};

		TArray<FPrinted> Printed;
	};

	/** Set by -PrintWindows. */
	FWindowPrinter* GWindowPrinter = nullptr;
	/** Set by -Road. */
	HostRoad::FRoad* GRoad = nullptr;

	/** Runs frames until Done answers true, a stop signal arrives or the engine is asked to exit. */
	template <typename DoneType, typename BusyType>
	void RunFrames(UE::Host::FAutomationRunner* Runner, DoneType&& IsDone, BusyType&& IsBusy)
	{
		double LastTime = FPlatformTime::Seconds();
		while (!GStopRequested && !IsEngineExitRequested())
		{
			const double FrameStart = FPlatformTime::Seconds();
			UE::Host::RunGameThreadTasks();
			const double Now = FPlatformTime::Seconds();
			FTSTicker::GetCoreTicker().Tick(static_cast<float>(Now - LastTime));
			LastTime = Now;
			FSlateApplication::Get().Tick();
			if (GWindowPrinter != nullptr)
			{
				GWindowPrinter->PrintChanges();
			}
			if (Runner != nullptr)
			{
				Runner->Tick();
			}
			if (GRoad != nullptr)
			{
				// The frame as the editor's own work makes it; the road's looking on is not part of it.
				GRoad->RecordFrame(FPlatformTime::Seconds() - FrameStart);
				GRoad->Tick();
			}
			UE::Host::AdvanceFrameCounter();
			if (IsDone())
			{
				break;
			}
			// Posted game-thread work ends the wait at once; only the ticker's deadline and the frame floor bound it.
			const double Limit = IsBusy() ? TestFrameSeconds : IdleFrameSeconds;
			const double Wait = std::max(std::min(UE::Host::GetCoreTickerSecondsToNextFire(), Limit), MinFrameSeconds);
			UE::Host::WaitForGameThreadWork(Wait);
		}
	}

	/** Runs the selected tests; answers the exit status and the totals line, which the editor prints last. */
	int32 RunTests(const FEditorOptions& Options, std::string& OutTotals)
	{
		UE::Host::FAutomationRunner Runner(ToFString(Options.TestPrefix), Options.TestTimeLimit);
		Runner.SetPrintTotals(false);
		OutTotals = ToUtf8(Runner.GetTotalsLine());
		if (Runner.GetNumSelected() == 0)
		{
			PrintLine("HostEditor: no automation test matches '" + Options.TestPrefix + "'");
			return 1;
		}
		PrintLine("HostEditor: running " + std::to_string(Runner.GetNumSelected()) + " automation tests");
		GIsAutomationTesting = true;
		RunFrames(&Runner, [&Runner]() { return Runner.IsDone(); }, []() { return true; });
		GIsAutomationTesting = false;
		OutTotals = ToUtf8(Runner.GetTotalsLine());
		if (!Runner.IsDone())
		{
			PrintLine("HostEditor: the test run was interrupted");
			return 1;
		}
		UE_LOG(LogHostEditor, Display, TEXT("Automation: %s"), *Runner.GetTotalsLine());
		return Runner.GetNumFailed() == 0 ? 0 : 1;
	}

	int32 RunRoad(HostRoad::FRoad& Road)
	{
		GRoad = &Road;
		RunFrames(nullptr, [&Road]() { return Road.IsDone(); }, []() { return true; });
		GRoad = nullptr;
		return Road.Finish();
	}

	void RunEditorFrames(const FEditorOptions& Options)
	{
		if (Options.Frames >= 0)
		{
			long Remaining = Options.Frames;
			RunFrames(nullptr, [&Remaining]() { return --Remaining <= 0; }, []() { return false; });
			return;
		}
		double Seconds = Options.RunSeconds;
		if (Seconds < 0.0 && Options.bExitAfterStartup)
		{
			Seconds = StartupSeconds;
		}
		if (Seconds < 0.0)
		{
			PrintLine("HostEditor: running; stop with Ctrl+C");
			RunFrames(nullptr, []() { return false; }, []() { return false; });
			return;
		}
		const double EndTime = FPlatformTime::Seconds() + Seconds;
		RunFrames(nullptr, [EndTime]() { return FPlatformTime::Seconds() >= EndTime; }, []() { return false; });
	}

	void ShutDown()
	{
		// Modules shut down while the pool still runs, so that work they wait for can finish; then the pool stops.
		FCoreDelegates::OnEnginePreExit.Broadcast();
		// The editor closes its windows before modules shut down: widgets and window handlers made by a plugin
		// run and die while its library is still loaded. A module's shut-down then finds Slate gone.
		FSlateApplication::Shutdown();
		FCoreDelegates::OnPreExit.Broadcast();
		FCoreDelegates::OnExit.Broadcast();
		FModuleManager::Get().UnloadModulesAtShutdown();
		UE::Host::ShutdownThreadPool();
		UE::Host::CloseProjectLog();
	}
}

int main(int ArgC, char** ArgV)
{
	EnsureUtf8Locale();
	std::signal(SIGINT, &OnStopSignal);
	std::signal(SIGTERM, &OnStopSignal);

	FEditorOptions Options;
	if (!ParseOptions(ArgC, ArgV, Options))
	{
		PrintUsage();
		return 2;
	}
	std::error_code Error;
	const std::filesystem::path ProjectFile = std::filesystem::absolute(Options.ProjectFile, Error);
	if (Error || ProjectFile.extension() != ".uproject" || !std::filesystem::is_regular_file(ProjectFile, Error))
	{
		std::fprintf(stderr, "HostEditor: '%s' is not a .uproject file\n", Options.ProjectFile.c_str());
		return 2;
	}
	const std::filesystem::path EngineDir = Options.EngineDir.empty()
		? ExecutableDir() / ".." / "stage" / "Engine"
		: std::filesystem::absolute(Options.EngineDir, Error);

	UE::Host::SetGameThread();
	UE::Host::SetEngineDir(ToFString(std::filesystem::weakly_canonical(EngineDir, Error).string()));
	FPaths::SetProjectFilePath(ToFString(ProjectFile.lexically_normal().string()));
	if (!UE::Host::OpenProjectLog())
	{
		std::fprintf(stderr, "HostEditor: could not open the project log; logging to the console only\n");
	}
	UE::Host::InitConfigSystem();

	// The editor's own modules come up before any plugin's: Slate, the settings pages, the menus.
	FSlateApplication::Create();
	FModuleManager::Get().LoadModule(TEXT("Settings"));
	FModuleManager::Get().LoadModule(TEXT("ToolMenus"));
	UE::Host::SetEditorRestartExits(!Options.bRunTests);
	FWindowPrinter WindowPrinter;
	if (Options.bPrintWindows)
	{
		GWindowPrinter = &WindowPrinter;
	}

	TUniquePtr<HostRoad::FRoad> Road;
	if (Options.bRoad)
	{
		Options.Road.SiteProgram = ToFString((ExecutableDir() / "LocalSite").string());
		if (Options.Road.ResourcesDir.IsEmpty())
		{
			Options.Road.ResourcesDir = ToFString((ExecutableDir() / ".." / "stage" / "SiteResources").lexically_normal().string());
		}
		if (Options.Road.PicturesDir.IsEmpty() && !Options.Road.bBench)
		{
			Options.Road.PicturesDir = ToFString((ExecutableDir() / ".." / "run-pictures").lexically_normal().string());
		}
		Road = MakeUnique<HostRoad::FRoad>(Options.Road);
		if (!Road->Prepare(ToFString(ProjectFile.parent_path().lexically_normal().string())))
		{
			ShutDown();
			return 1;
		}
	}

	IPluginManager::Get().RefreshPluginsList();
	if (!LoadPluginModules())
	{
		ShutDown();
		return 1;
	}
	FCoreDelegates::OnPostEngineInit.Broadcast();
	UToolMenus::Get()->HostSetReady();
	FCoreDelegates::OnFEngineLoopInitComplete.Broadcast();
	UE_LOG(LogHostEditor, Display, TEXT("Editor started on %s"), *FPaths::GetProjectFilePath());

	int32 ExitCode = 0;
	std::string Totals;
	if (Options.bList)
	{
		for (const FString& Name : UE::Host::FAutomationRunner::ListTestNames())
		{
			PrintLine(ToUtf8(Name));
		}
	}
	else if (Options.bRunTests)
	{
		ExitCode = RunTests(Options, Totals);
	}
	else if (Road.IsValid())
	{
		ExitCode = RunRoad(*Road);
	}
	else
	{
		RunEditorFrames(Options);
	}

	ShutDown();
	GWindowPrinter = nullptr;
	Road.Reset();
	if (!Options.bList)
	{
		PrintLine("HostEditor: shut down cleanly");
	}
	if (Options.bRunTests && !Options.bList)
	{
		PrintLine(Totals);
	}
	return ExitCode;
}
