#include "Platform/VelumoCrypto.h"
#include "Site/VelumoJson.h"
#include "Tests/VelumoFakeServer.h"
#include "Tests/VelumoFaultyPlatformFile.h"
#include "UI/VelumoController.h"
#include "UI/VelumoControllerConfig.h"
#include "Update/VelumoSelfUpdate.h"
#include "VelumoSettings.h"

#include "Dom/JsonObject.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/AutomationTest.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/OutputDeviceRedirector.h"
#include "Misc/Paths.h"
#include "Platform/VelumoSecretStore.h"

#if PLATFORM_WINDOWS
#include "Windows/WindowsHWrapper.h"
#else
#include "Async/MappedFileHandle.h"
#endif

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	/** An installed plugin of release 1.0.0 for engine 5.8 in a folder of its own; deleted with it. */
	struct FVelumoFakePluginFolder
	{
		FVelumoFakePluginFolder()
			: Root(FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"),
				FGuid::NewGuid().ToString())))
			, PluginDir(FPaths::Combine(Root, TEXT("Plugins/Velumo")))
			, WorkDir(FPaths::Combine(Root, TEXT("Work")))
		{
			Write(TEXT("Velumo.uplugin"), TEXT("{\"VersionName\": \"1.0.0\", \"EngineVersion\": \"5.8.0\"}\n"));
			Write(TEXT("Binaries/Win64/UnrealEditor-Velumo.dll"), TEXT("old win64 module\n"));
			Write(TEXT("Binaries/Mac/libUnrealEditor-Velumo.dylib"), TEXT("old mac module\n"));
			Write(TEXT("Source/Velumo/Private/Secret.cpp"), TEXT("// the old release shipped its source\n"));
			Write(TEXT("Intermediate/Build/leftover.obj"), TEXT("leftover\n"));
		}

		~FVelumoFakePluginFolder()
		{
			IFileManager::Get().DeleteDirectory(*Root, false, true);
		}

		FVelumoFakePluginFolder(const FVelumoFakePluginFolder&) = delete;
		FVelumoFakePluginFolder& operator=(const FVelumoFakePluginFolder&) = delete;

		void Write(const FString& RelativePath, const FString& Text) const
		{
			FFileHelper::SaveStringToFile(Text, *FPaths::Combine(PluginDir, RelativePath));
		}

		FString Read(const FString& RelativePath) const
		{
			FString Text;
			FFileHelper::LoadFileToString(Text, *FPaths::Combine(PluginDir, RelativePath));
			return Text;
		}

		bool Exists(const FString& RelativePath) const
		{
			return IFileManager::Get().FileExists(*FPaths::Combine(PluginDir, RelativePath));
		}

		FString Root;
		FString PluginDir;
		FString WorkDir;
	};

	/**
	 * The loaded module as the running editor holds it: readable and renamable, never writable. Windows is asked
	 * for exactly that sharing; elsewhere the engine's mapped-file handle is held the same way.
	 */
	struct FVelumoHeldFile
	{
		explicit FVelumoHeldFile(const FString& Path)
		{
#if PLATFORM_WINDOWS
			Handle = ::CreateFileW(*Path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
				FILE_ATTRIBUTE_NORMAL, nullptr);
			bHeld = Handle != INVALID_HANDLE_VALUE;
#else
			Mapped.Reset(FPlatformFileManager::Get().GetPlatformFile().OpenMapped(*Path));
			bHeld = Mapped.IsValid();
#endif
		}

		~FVelumoHeldFile()
		{
			Close();
		}

		FVelumoHeldFile(const FVelumoHeldFile&) = delete;
		FVelumoHeldFile& operator=(const FVelumoHeldFile&) = delete;

		void Close()
		{
			if (!bHeld)
			{
				return;
			}
#if PLATFORM_WINDOWS
			::CloseHandle(Handle);
#else
			Mapped.Reset();
#endif
			bHeld = false;
		}

		bool bHeld = false;
#if PLATFORM_WINDOWS
		HANDLE Handle = INVALID_HANDLE_VALUE;
#else
		TUniquePtr<IMappedFileHandle> Mapped;
#endif
	};

	FString SiteAddress(const TCHAR* Path)
	{
		return FString(UVelumoSettings::DefaultSiteBaseUrl) + Path;
	}

	FString FixtureSha256(const TCHAR* Name)
	{
		return FVelumoCrypto::Sha256FileHex(GetFixtureArchivePath(Name));
	}

	FVelumoReleasePackage MakeTestRelease()
	{
		FVelumoReleasePackage Release;
		Release.Version = TEXT("1.1.0");
		Release.Url = SiteAddress(TEXT("/wp-content/uploads/velumo/1.1.0/Velumo-1.1.0-UE5.8-Win64.zip"));
		Release.Sha256 = FixtureSha256(TEXT("plugin-update-1.1.0.zip"));
		return Release;
	}

	FVelumoSelfUpdateResult ApplyFixture(const FVelumoFakePluginFolder& Plugin, const TCHAR* Archive, const FVelumoReleasePackage& Release,
		const TCHAR* EngineText, const FString& Platform)
	{
		return FVelumoSelfUpdate::ApplyPluginUpdate(GetFixtureArchivePath(Archive), Release, EngineText, Platform, Plugin.PluginDir,
			Plugin.WorkDir);
	}

	struct FVelumoRefuseCase
	{
		const TCHAR* What;
		const TCHAR* Archive;
		FVelumoReleasePackage Release;
		const TCHAR* EngineText;
		const TCHAR* ExpectedError;
	};

	FVelumoReleasePackage WithSha256(FVelumoReleasePackage Release, const FString& Sha256)
	{
		Release.Sha256 = Sha256;
		return Release;
	}

	FVelumoReleasePackage WithVersion(FVelumoReleasePackage Release, const FString& Version)
	{
		Release.Version = Version;
		return Release;
	}
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSelfUpdateApplyTest, "Velumo.Update.Apply",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSelfUpdateApplyTest::RunTest(const FString&)
{
	for (const TCHAR* Platform : { TEXT("Win64"), TEXT("Mac") })
	{
		const FVelumoFakePluginFolder Plugin;
		const FVelumoSelfUpdateResult Result = ApplyFixture(Plugin, TEXT("plugin-update-1.1.0.zip"), MakeTestRelease(), TEXT("5.8"), Platform);
		TestTrue(FString::Printf(TEXT("updated: %s %s"), Platform, *Result.ErrorCode), Result.ErrorCode.IsEmpty());
		TestTrue(TEXT("the new descriptor"), Plugin.Read(TEXT("Velumo.uplugin")).Contains(TEXT("\"1.1.0\"")));
		TestEqualInsensitive(TEXT("the new Win64 module"), *Plugin.Read(TEXT("Binaries/Win64/UnrealEditor-Velumo.dll")),
			TEXT("new win64 module\n"));
		TestEqualInsensitive(TEXT("the new Mac module"), *Plugin.Read(TEXT("Binaries/Mac/libUnrealEditor-Velumo.dylib")),
			TEXT("new mac module\n"));
		TestTrue(TEXT("the precompiled stub"), Plugin.Exists(TEXT("Source/Velumo/Velumo.Build.cs")));
		TestFalse(TEXT("the old release's source is gone"), Plugin.Exists(TEXT("Source/Velumo/Private/Secret.cpp")));
		TestFalse(TEXT("build leftovers are gone"), Plugin.Exists(TEXT("Intermediate/Build/leftover.obj")));
		TestFalse(TEXT("the folders they emptied are gone"), IFileManager::Get().DirectoryExists(
			*FPaths::Combine(Plugin.PluginDir, TEXT("Intermediate"))));
		TestTrue(TEXT("the old descriptor was backed up"),
			IFileManager::Get().FileExists(*FPaths::Combine(Result.BackupDir, TEXT("Velumo.uplugin"))));
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSelfUpdateRefuseTest, "Velumo.Update.Refuse",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSelfUpdateRefuseTest::RunTest(const FString&)
{
	const FVelumoReleasePackage Good = MakeTestRelease();
	const FVelumoRefuseCase Cases[] =
	{
		{ TEXT("a damaged or swapped file"), TEXT("plugin-update-1.1.0.zip"), WithSha256(Good, FString::ChrN(64, TEXT('0'))),
			TEXT("5.8"), TEXT("update_corrupt") },
		{ TEXT("a checksum that is no SHA-256"), TEXT("plugin-update-1.1.0.zip"), WithSha256(Good, Good.Sha256.Left(63)),
			TEXT("5.8"), TEXT("update_corrupt") },
		{ TEXT("another version than announced"), TEXT("plugin-update-1.1.0.zip"), WithVersion(Good, TEXT("1.2.0")), TEXT("5.8"),
			TEXT("update_mismatch") },
		{ TEXT("built for another engine"), TEXT("plugin-update-1.1.0.zip"), Good, TEXT("5.3"), TEXT("update_mismatch") },
		{ TEXT("not a plugin"), TEXT("plugin-update-not-a-plugin.zip"),
			WithSha256(Good, FixtureSha256(TEXT("plugin-update-not-a-plugin.zip"))), TEXT("5.8"), TEXT("update_mismatch") },
		// The site announced the checksum of what it serves, but the archive itself is wrong.
		{ TEXT("a damaged archive"), TEXT("plugin-update-damaged.zip"),
			WithSha256(Good, FixtureSha256(TEXT("plugin-update-damaged.zip"))), TEXT("5.8"), TEXT("update_mismatch") },
		{ TEXT("a descriptor of another version"), TEXT("plugin-update-wrong-version.zip"),
			WithSha256(Good, FixtureSha256(TEXT("plugin-update-wrong-version.zip"))), TEXT("5.8"), TEXT("update_mismatch") },
		{ TEXT("a descriptor for another engine"), TEXT("plugin-update-engine-5.3.zip"),
			WithSha256(Good, FixtureSha256(TEXT("plugin-update-engine-5.3.zip"))), TEXT("5.8"), TEXT("update_mismatch") },
		{ TEXT("an engine text that only begins the same (5.80)"), TEXT("plugin-update-1.1.0.zip"), Good, TEXT("5.80"),
			TEXT("update_mismatch") },
	};
	for (const FVelumoRefuseCase& Case : Cases)
	{
		const FVelumoFakePluginFolder Plugin;
		const FVelumoSelfUpdateResult Result = ApplyFixture(Plugin, Case.Archive, Case.Release, Case.EngineText, TEXT("Win64"));
		TestEqualInsensitive(Case.What, *Result.ErrorCode, Case.ExpectedError);
		TestTrue(FString::Printf(TEXT("%s: the installed plugin is untouched"), Case.What),
			Plugin.Read(TEXT("Velumo.uplugin")).Contains(TEXT("\"1.0.0\"")) && Plugin.Exists(TEXT("Source/Velumo/Private/Secret.cpp")));
	}

	const FVelumoFakePluginFolder Plugin;
	const FVelumoSelfUpdateResult Result = FVelumoSelfUpdate::ApplyPluginUpdate(GetFixtureArchivePath(TEXT("plugin-update-1.1.0.zip")),
		Good, TEXT("5.8"), TEXT("Win64"), FPaths::Combine(Plugin.Root, TEXT("NoSuchFolder/Velumo")), Plugin.WorkDir);
	TestEqualInsensitive(TEXT("a plugin folder that cannot be written"), *Result.ErrorCode, TEXT("update_not_writable"));
	TestFalse(TEXT("the write probe is gone"), Plugin.Exists(TEXT(".velumo-write-check")));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSelfUpdateHeldFileTest, "Velumo.Update.HeldFile",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSelfUpdateHeldFileTest::RunTest(const FString&)
{
	const FVelumoFakePluginFolder Plugin;
	FVelumoHeldFile Held(FPaths::Combine(Plugin.PluginDir, TEXT("Binaries/Win64/UnrealEditor-Velumo.dll")));
	TestTrue(TEXT("the module file is held"), Held.bHeld);

	const FVelumoSelfUpdateResult Result = ApplyFixture(Plugin, TEXT("plugin-update-1.1.0.zip"), MakeTestRelease(), TEXT("5.8"), TEXT("Win64"));
	TestTrue(FString(TEXT("updated while held: ")) + Result.ErrorCode, Result.ErrorCode.IsEmpty());
	TestEqualInsensitive(TEXT("the new module is in place"), *Plugin.Read(TEXT("Binaries/Win64/UnrealEditor-Velumo.dll")),
		TEXT("new win64 module\n"));

	Held.Close();
	FVelumoSelfUpdate::CleanOldPluginFiles(Plugin.PluginDir);
	TArray<FString> Left;
	IFileManager::Get().FindFilesRecursive(Left, *Plugin.PluginDir, TEXT("*.velumo-old*"), true, false);
	TestEqual(TEXT("nothing set aside is left after the next start"), Left.Num(), 0);
	return true;
}

// A copy that fails half-way through the replacement puts the installed plugin back as it was, also where the
// release turned a file into a folder, and beside a module file that the editor holds.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSelfUpdateRollBackTest, "Velumo.Update.RollBack",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSelfUpdateRollBackTest::RunTest(const FString&)
{
	const FVelumoFakePluginFolder Plugin;
	// The installed plugin has a file where the release has a folder (Source/Velumo/Velumo.Build.cs).
	IFileManager::Get().DeleteDirectory(*FPaths::Combine(Plugin.PluginDir, TEXT("Source")), false, true);
	Plugin.Write(TEXT("Source/Velumo"), TEXT("an installed file\n"));
	const TCHAR* const HeldModule = TEXT("Binaries/Win64/UnrealEditor-Velumo.dll");
	FVelumoHeldFile Held(FPaths::Combine(Plugin.PluginDir, HeldModule));
	TestTrue(TEXT("the module file is held"), Held.bHeld);

	TArray<FString> Installed;
	IFileManager::Get().FindFilesRecursive(Installed, *Plugin.PluginDir, TEXT("*"), true, false);
	constexpr int32 ReleaseFiles = 4;
	FVelumoSelfUpdateResult Result;
	{
		// Every installed file is copied to the backup, then each release file into the plugin: the last of these fails.
		FVelumoFaultyPlatformFile Faulty(Plugin.PluginDir);
		Faulty.FailAt(FVelumoFaultyPlatformFile::EOperation::Copy, Installed.Num() + ReleaseFiles, false);
		Result = ApplyFixture(Plugin, TEXT("plugin-update-1.1.0.zip"), MakeTestRelease(), TEXT("5.8"), TEXT("Win64"));
		TestEqual(TEXT("the failing copy was reached"), Faulty.GetFailures(), 1);
	}
	TestEqualInsensitive(TEXT("a failed replacement"), *Result.ErrorCode, TEXT("update_failed"));
	TestTrue(TEXT("the backup is named"), !Result.BackupDir.IsEmpty());
	TestTrue(TEXT("everything came back, so no backup is kept for the user"), Result.KeptBackupDir.IsEmpty());
	TestEqualInsensitive(TEXT("the file the release made a folder is back"), *Plugin.Read(TEXT("Source/Velumo")),
		TEXT("an installed file\n"));
	TestTrue(TEXT("the old descriptor is back"), Plugin.Read(TEXT("Velumo.uplugin")).Contains(TEXT("\"1.0.0\"")));
	TestEqualInsensitive(TEXT("the old module is back"), *Plugin.Read(HeldModule), TEXT("old win64 module\n"));
	TestEqualInsensitive(TEXT("the old Mac module is back"), *Plugin.Read(TEXT("Binaries/Mac/libUnrealEditor-Velumo.dylib")),
		TEXT("old mac module\n"));
	TestTrue(TEXT("the build leftover is back"), Plugin.Exists(TEXT("Intermediate/Build/leftover.obj")));
	TestFalse(TEXT("nothing of the release is left"), Plugin.Exists(TEXT("Source/Velumo/Velumo.Build.cs")));
	// The held module was set aside under the plain name; the new module that the roll-back set aside took the next.
	TestTrue(TEXT("the held module stays set aside"), Plugin.Exists(FString(HeldModule) + TEXT(".velumo-old")));
	TestFalse(TEXT("the new module set aside under the next number is deleted"), Plugin.Exists(FString(HeldModule) + TEXT(".velumo-old1")));

	Held.Close();
	FVelumoSelfUpdate::CleanOldPluginFiles(Plugin.PluginDir);
	TArray<FString> Left;
	IFileManager::Get().FindFilesRecursive(Left, *Plugin.PluginDir, TEXT("*.velumo-old*"), true, false);
	TestEqual(TEXT("nothing set aside is left after the next start"), Left.Num(), 0);
	return true;
}

namespace
{
	/** The plugin's warnings written on the game thread while it lives. */
	class FVelumoWarningListener : public FOutputDevice
	{
	public:
		FVelumoWarningListener()
		{
			GLog->AddOutputDevice(this);
		}

		virtual ~FVelumoWarningListener() override
		{
			GLog->RemoveOutputDevice(this);
		}

		virtual void Serialize(const TCHAR* V, ELogVerbosity::Type Verbosity, const FName& Category) override
		{
			if (Verbosity == ELogVerbosity::Warning && Category == FName(TEXT("LogVelumo")))
			{
				Warnings.Add(V);
			}
		}

		TArray<FString> Warnings;
	};

	/** What a controller with its folders under Root shows of an apply's result, in English and in Chinese. */
	TArray<FString> ShownErrors(const FString& Root, const FVelumoSelfUpdateResult& Result)
	{
		FVelumoControllerConfig Config;
		Config.ProjectDir = FPaths::Combine(Root, TEXT("project"));
		Config.DownloadDirectory = FPaths::Combine(Root, TEXT("downloads"));
		Config.StateDir = FPaths::Combine(Root, TEXT("s"));
		Config.SecretStore = IVelumoSecretStore::CreateInMemory();
		Config.OpenUrl = [](const FString&) {};
		const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Controller = FVelumoController::Create(Config);
		TArray<FString> Shown;
		Controller->ShowError = [&Shown](const FText& Message) { Shown.Add(Message.ToString()); };
		const FString Language = GetDefault<UVelumoSettings>()->Language;
		for (const TCHAR* Pick : { TEXT("en"), TEXT("zh") })
		{
			GetMutableDefault<UVelumoSettings>()->Language = Pick;
			Controller->OnSelfUpdateApplied(Result, MakeTestRelease());
		}
		GetMutableDefault<UVelumoSettings>()->Language = Language;
		return Shown;
	}
}

// The release makes the installed file Docs/readme a folder; a later copy fails, and the release's files in that
// folder cannot be moved, as when another program holds them. The roll-back cannot put Docs/readme back: the
// backup stays, a warning names it, and the user hears where the plugin's files are instead of "unchanged".
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSelfUpdateRollBackKeptTest, "Velumo.Update.RollBackKept",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSelfUpdateRollBackKeptTest::RunTest(const FString&)
{
	const FVelumoFakePluginFolder Plugin;
	Plugin.Write(TEXT("Docs/readme"), TEXT("the installed readme\n"));
	TArray<FString> Installed;
	IFileManager::Get().FindFilesRecursive(Installed, *Plugin.PluginDir, TEXT("*"), true, false);
	constexpr int32 ReleaseFiles = 6;
	const TCHAR* const Archive = TEXT("plugin-update-docs-folder.zip");
	FVelumoSelfUpdateResult Result;
	TArray<FString> Warnings;
	{
		FVelumoFaultyPlatformFile Faulty(Plugin.PluginDir);
		// Every installed file is copied to the backup, then each release file into the plugin: the last of these fails.
		Faulty.FailAt(FVelumoFaultyPlatformFile::EOperation::Copy, Installed.Num() + ReleaseFiles, false);
		Faulty.FailMovesFrom(TEXT("/Docs/readme/"));
		FVelumoWarningListener Listener;
		Result = ApplyFixture(Plugin, Archive, WithSha256(MakeTestRelease(), FixtureSha256(Archive)), TEXT("5.8"), TEXT("Win64"));
		Warnings = Listener.Warnings;
		TestTrue(TEXT("the failing copy was reached and a held file refused"), Faulty.GetFailures() >= 2);
	}
	TestEqualInsensitive(TEXT("a failed replacement"), *Result.ErrorCode, TEXT("update_failed"));
	TestFalse(TEXT("Docs/readme could not be put back"), Plugin.Exists(TEXT("Docs/readme")));
	if (!TestFalse(TEXT("the backup is named"), Result.BackupDir.IsEmpty()))
	{
		return true;
	}
	TestEqual(TEXT("the backup is kept for the user"), Result.KeptBackupDir, Result.BackupDir);
	FString Readme;
	FFileHelper::LoadFileToString(Readme, *FPaths::Combine(Result.KeptBackupDir, TEXT("Docs/readme")));
	TestEqual(TEXT("the installed readme is in it"), Readme, FString(TEXT("the installed readme\n")));
	TestTrue(TEXT("the rest is back"), Plugin.Read(TEXT("Velumo.uplugin")).Contains(TEXT("\"1.0.0\"")));
	TestTrue(TEXT("a warning names the backup"), Warnings.ContainsByPredicate([&Result](const FString& Line)
	{
		return Line.Contains(Result.KeptBackupDir);
	}));

	const TArray<FString> Shown = ShownErrors(Plugin.Root, Result);
	if (TestEqual(TEXT("one error per language"), Shown.Num(), 2))
	{
		TestTrue(FString::Printf(TEXT("English names the backup: %s"), *Shown[0]),
			Shown[0].Contains(Result.KeptBackupDir) && Shown[0].Contains(TEXT("could not be put back")));
		TestTrue(FString::Printf(TEXT("Chinese names the backup: %s"), *Shown[1]),
			Shown[1].Contains(Result.KeptBackupDir) && Shown[1].Contains(TEXT("未能放回原处")));
	}
	FVelumoSelfUpdateResult Restored = Result;
	Restored.KeptBackupDir.Empty();
	const TArray<FString> Unchanged = ShownErrors(Plugin.Root, Restored);
	TestTrue(TEXT("a complete roll-back still reads as unchanged"), Unchanged.Num() == 2
		&& Unchanged[0] == TEXT("The update could not be installed; the current version is unchanged."));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSelfUpdatePickTest, "Velumo.Update.PickRelease",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSelfUpdatePickTest::RunTest(const FString&)
{
	const FString S = FString::ChrN(64, TEXT('a'));
	const FString Site = UVelumoSettings::DefaultSiteBaseUrl;
	const FString PlainSite = Site.Replace(TEXT("https://"), TEXT("http://"));
	const FString Files = FString::Printf(
		TEXT("[{\"engine\":\"5.7\",\"platform\":\"Win64\",\"url\":\"%s/a.zip\",\"sha256\":\"%s\"},")
		TEXT("{\"engine\":\"5.8\",\"url\":\"%s/b.zip\",\"sha256\":\"%s\"},")
		TEXT("{\"engine\":\"5.8\",\"platform\":\"Mac\",\"url\":\"%s/c.zip\",\"sha256\":\"%s\"},")
		TEXT("{\"engine\":\"5.6\",\"platform\":\"Win64\",\"url\":\"%s/d.zip\"}]"),
		*Site, *S, *Site, *S, *PlainSite, *S, *Site);
	const TSharedPtr<FJsonObject> Answer = FVelumoJson::Parse(FString::Printf(TEXT("{\"latest\":\"1.1.0\",\"files\":%s}"), *Files));

	FVelumoReleasePackage Release;
	TestTrue(TEXT("this engine's Win64 file (platform defaults to Win64)"),
		FVelumoSelfUpdate::ParseUpdateManifest(Answer, TEXT("5.8"), TEXT("Win64"), Release));
	TestEqualInsensitive(TEXT("its url"), *Release.Url, *(Site + TEXT("/b.zip")));
	TestEqualInsensitive(TEXT("the announced version"), *Release.Version, TEXT("1.1.0"));
	TestFalse(TEXT("not over plain http"), FVelumoSelfUpdate::ParseUpdateManifest(Answer, TEXT("5.8"), TEXT("Mac"), Release));
	TestFalse(TEXT("not without a checksum"), FVelumoSelfUpdate::ParseUpdateManifest(Answer, TEXT("5.6"), TEXT("Win64"), Release));
	TestFalse(TEXT("not for an engine with no file"), FVelumoSelfUpdate::ParseUpdateManifest(Answer, TEXT("5.3"), TEXT("Win64"), Release));

	// The version names the downloaded archive: a version that is a path never gives a release.
	for (const TCHAR* Latest : { TEXT("../../../Plugins/Velumo/Binaries/x"), TEXT("1.1.0/../../x"), TEXT("..\\\\x"), TEXT("") })
	{
		const TSharedPtr<FJsonObject> Bad = FVelumoJson::Parse(FString::Printf(TEXT("{\"latest\":\"%s\",\"files\":%s}"), Latest, *Files));
		FVelumoReleasePackage Untouched;
		TestFalse(FString::Printf(TEXT("no release for the version \"%s\""), Latest),
			FVelumoSelfUpdate::ParseUpdateManifest(Bad, TEXT("5.8"), TEXT("Win64"), Untouched));
		TestTrue(FString::Printf(TEXT("the out release stays empty for \"%s\""), Latest), Untouched.Url.IsEmpty());
	}
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSelfUpdateReleaseRulesTest, "Velumo.Update.ReleaseRules",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSelfUpdateReleaseRulesTest::RunTest(const FString&)
{
	struct FCase { const TCHAR* Version; bool bPlain; };
	const FCase Cases[] =
	{
		{ TEXT("1.1.0"), true },
		{ TEXT("2.0.0-beta_1"), true },
		{ TEXT(""), false },
		{ TEXT(".."), false },
		{ TEXT("1..2"), false },
		{ TEXT(".1"), false },
		{ TEXT("1.1.0/x"), false },
		{ TEXT("1.1.0\\x"), false },
		{ TEXT("C:x"), false },
		{ TEXT("1.1 0"), false },
	};
	for (const FCase& Case : Cases)
	{
		TestEqual(FString::Printf(TEXT("version \"%s\""), Case.Version), FVelumoSelfUpdate::IsPlainVersion(Case.Version), Case.bPlain);
	}
	TestTrue(TEXT("64 characters"), FVelumoSelfUpdate::IsPlainVersion(FString::ChrN(64, TEXT('1'))));
	TestFalse(TEXT("65 characters"), FVelumoSelfUpdate::IsPlainVersion(FString::ChrN(65, TEXT('1'))));

	const FVelumoReleasePackage Good = MakeTestRelease();
	FVelumoReleasePackage PlainHttp = Good;
	PlainHttp.Url = Good.Url.Replace(TEXT("https://"), TEXT("http://"));
	TestTrue(TEXT("a release of the site over https with its checksum"), FVelumoSelfUpdate::IsUsableRelease(Good));
	TestFalse(TEXT("a release over plain http"), FVelumoSelfUpdate::IsUsableRelease(PlainHttp));
	TestFalse(TEXT("a release without a full checksum"), FVelumoSelfUpdate::IsUsableRelease(WithSha256(Good, TEXT("abc"))));
	TestFalse(TEXT("a release whose version is a path"), FVelumoSelfUpdate::IsUsableRelease(WithVersion(Good, TEXT("../x"))));
	return true;
}

#endif
