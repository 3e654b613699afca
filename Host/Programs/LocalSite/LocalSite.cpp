// The local site: the stand-in for the world outside the plugin that `./velumo.sh run` and the bench talk to. It is
// the automation suite's fake site server (the same routes and state, compiled in here: sign-in, account, plugin
// versions, problem reports, install tickets and ranged downloads) serving the resources that SampleResources.cpp
// makes, plus the authorize page as a user who allows access. Loopback only.
//
//   LocalSite <path>/<Project>.uproject -Serve=<folder>      serves every <slug>.zip of the folder; prints
//     [-BytesPerSecond=N]                                    "LocalSite: listening on http://127.0.0.1:<port>";
//                                                            paced, a download shows its progress as a user's does
//   LocalSite -MakeSamples=<folder>                          makes the sample resources
//     [-Release=<file>]                                      and offers the plugin release <file> as the latest version
//   LocalSite -MakeBenchPack=<folder> [-Bytes=N]             makes bench-pack.zip (1 GiB by default)
//   LocalSite -MakeBenchRelease=<folder> [-Bytes=N]          makes the bench's plugin release (200 MiB by default)
//
// It stops on SIGTERM or SIGINT, and when the process that started it ends.

#include "SampleResources.h"
#include "Tests/VelumoFakeServer.h"
#include "VelumoLog.h"

#include "CoreMinimal.h"
#include "Containers/StringConv.h"
#include "Containers/Ticker.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformTime.h"
#include "HostSupport/HostConfig.h"
#include "HostSupport/HostGameThread.h"
#include "Dom/JsonObject.h"
#include "HttpPath.h"
#include "HttpServerRequest.h"
#include "HttpServerResponse.h"
#include "Misc/FileHelper.h"
#include "Misc/EngineVersion.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "Platform/VelumoCrypto.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

DEFINE_LOG_CATEGORY(LogVelumo);

namespace
{
	volatile std::sig_atomic_t GStopRequested = 0;

	void OnStopSignal(int)
	{
		GStopRequested = 1;
	}

	void PrintLine(const FString& Line)
	{
		std::printf("LocalSite: %s\n", TCHAR_TO_UTF8(*Line));
		std::fflush(stdout);
	}

	bool MatchValue(const char* Argument, const char* Name, std::string& OutValue)
	{
		const size_t Length = std::strlen(Name);
		if (Argument[0] != '-' || std::strncmp(Argument + 1, Name, Length) != 0 || Argument[1 + Length] != '=')
		{
			return false;
		}
		OutValue = Argument + 2 + Length;
		return true;
	}

	FString ToFString(const std::string& Text)
	{
		return FString(UTF8_TO_TCHAR(Text.c_str()));
	}

	/** Every <slug>.zip of Folder, read whole: the fake server serves from memory. */
	int32 LoadResources(FVelumoFakeServer& Server, const FString& Folder)
	{
		TArray<FString> Zips;
		IFileManager::Get().FindFiles(Zips, *FPaths::Combine(Folder, TEXT("*.zip")), true, false);
		Zips.Sort();
		for (const FString& Zip : Zips)
		{
			const TSharedRef<FVelumoFakeResource> Resource = MakeShared<FVelumoFakeResource>();
			if (!FFileHelper::LoadFileToArray(Resource->Bytes, *FPaths::Combine(Folder, Zip)))
			{
				PrintLine(TEXT("could not read ") + Zip);
				continue;
			}
			const FString Slug = FPaths::GetBaseFilename(Zip);
			Resource->Sha256 = FVelumoCrypto::Sha256Hex(Resource->Bytes);
			Resource->FileName = Zip;
			Resource->Title = LocalSite::TitleForSlug(Slug);
			Server.Resources.Add(Slug, Resource);
			PrintLine(FString::Printf(TEXT("resource %s (%s, %d bytes)"), *Slug, *Resource->Title, Resource->Bytes.Num()));
		}
		return Server.Resources.Num();
	}

	/**
	 * The authorize page, as a user who is signed in to the site and allows the plugin: answers with the redirect
	 * to the plugin's loopback address, carrying a new code. A request the page refuses gets 400.
	 */
	void BindAuthorizePage(FVelumoFakeServer& Server)
	{
		Server.AddRoute(TEXT("/oauth/plugin/authorize"), EHttpServerRequestVerbs::VERB_GET, [&Server](const FHttpServerRequest& Request)
		{
			const FString Redirect = Server.AllowAuthorizeQuery(Request.QueryParams);
			if (Redirect.IsEmpty())
			{
				PrintLine(TEXT("authorize page refused the request"));
				return FVelumoFakeServer::ErrorResponse(400, TEXT("invalid_request"));
			}
			PrintLine(TEXT("authorize page: access allowed, redirecting to the plugin's loopback address"));
			TUniquePtr<FHttpServerResponse> Response = FHttpServerResponse::Create(FString(), TEXT("text/html"));
			Response->Code = static_cast<EHttpServerResponseCodes>(302);
			Response->Headers.Add(TEXT("Location"), { Redirect });
			return Response;
		});
	}

	/**
	 * The site's page that the plugin's tab shows (the settings' portal address is <site>/velumo/), and the
	 * catalogue of the resources it lists with their Install buttons.
	 */
	void BindPortalPage(FVelumoFakeServer& Server)
	{
		Server.AddRoute(TEXT("/velumo"), EHttpServerRequestVerbs::VERB_GET, [](const FHttpServerRequest&)
		{
			FString Page;
			if (!FFileHelper::LoadFileToString(Page, TEXT(VELUMO_LOCALSITE_PAGE)))
			{
				return FVelumoFakeServer::ErrorResponse(404, TEXT("not_found"));
			}
			return FHttpServerResponse::Create(Page, TEXT("text/html; charset=utf-8"));
		});
		Server.AddRoute(TEXT("/velumo/catalogue.json"), EHttpServerRequestVerbs::VERB_GET, [&Server](const FHttpServerRequest&)
		{
			TArray<TSharedPtr<FJsonValue>> Entries;
			for (const TPair<FString, TSharedRef<const FVelumoFakeResource>>& Resource : Server.Resources)
			{
				const TSharedRef<FJsonObject> Entry = MakeShared<FJsonObject>();
				Entry->SetStringField(TEXT("slug"), Resource.Key);
				Entry->SetStringField(TEXT("title"), Resource.Value->Title);
				Entries.Add(MakeShared<FJsonValueObject>(Entry));
			}
			FString Body;
			const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>> Writer =
				TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Body);
			FJsonSerializer::Serialize(Entries, Writer);
			return FVelumoFakeServer::JsonResponse(200, Body);
		});
	}

	/** What the site did since the last look, one line per kind; never a token or a code. */
	class FTrafficPrinter
	{
	public:
		void Print(const FVelumoFakeServer& Server)
		{
			if (Server.AccessTokens.Num() > AccessTokens)
			{
				PrintLine(TEXT("token endpoint: signed in (access and refresh token issued)"));
			}
			if (Server.MeRequests > MeRequests)
			{
				PrintLine(TEXT("account asked for"));
			}
			if (Server.VersionRequests > VersionRequests)
			{
				PrintLine(FString::Printf(TEXT("plugin versions asked for (latest %s, minimum %s)"), *Server.LatestVersion, *Server.MinimumVersion));
			}
			if (Server.TicketsIssued > TicketsIssued)
			{
				PrintLine(TEXT("install ticket issued"));
			}
			AccessTokens = Server.AccessTokens.Num();
			MeRequests = Server.MeRequests;
			VersionRequests = Server.VersionRequests;
			TicketsIssued = Server.TicketsIssued;
		}

	private:
		int32 AccessTokens = 0;
		int32 MeRequests = 0;
		int32 VersionRequests = 0;
		int32 TicketsIssued = 0;
	};

	/** Holds every download answer back and lets out a quarter of a second's worth four times a second. */
	class FDownloadPace
	{
	public:
		FDownloadPace(FVelumoFakeServer& Server, int64 BytesPerSecond)
			: bPaced(BytesPerSecond > 0)
		{
			if (bPaced)
			{
				Server.BytesPerResponse = FMath::Max<int64>(BytesPerSecond / 4, 1);
				Server.bHoldDownloads = true;
			}
		}

		void Tick(FVelumoFakeServer& Server, double Now)
		{
			if (bPaced && Now - LastRelease >= 0.25)
			{
				LastRelease = Now;
				Server.ReleaseHeldDownloads();
			}
		}

	private:
		bool bPaced = false;
		double LastRelease = 0.0;
	};

	/** The plugin release the version answer offers, as the latest version; false when the file cannot be read. */
	bool LoadRelease(FVelumoFakeServer& Server, const FString& File)
	{
		if (!FFileHelper::LoadFileToArray(Server.ReleaseZip, *File))
		{
			PrintLine(TEXT("could not read the release ") + File);
			return false;
		}
		Server.LatestVersion = LocalSite::BenchReleaseVersion;
		PrintLine(FString::Printf(TEXT("plugin release %s (%d bytes)"), LocalSite::BenchReleaseVersion, Server.ReleaseZip.Num()));
		return true;
	}

	int Serve(const std::string& ProjectFile, const FString& Folder, int64 BytesPerSecond, const FString& ReleaseFile)
	{
		// The site stops with whoever started it, also when that one crashed.
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		UE::Host::SetGameThread();
		FPaths::SetProjectFilePath(ToFString(std::filesystem::absolute(ProjectFile).lexically_normal().string()));
		UE::Host::InitConfigSystem();

		TUniquePtr<FVelumoFakeServer> Server = MakeUnique<FVelumoFakeServer>();
		if (Server->Port == 0)
		{
			PrintLine(TEXT("no free loopback port"));
			return 1;
		}
		// The bench's self-update needs the release alone.
		if (LoadResources(*Server, Folder) == 0 && ReleaseFile.IsEmpty())
		{
			PrintLine(TEXT("no resources in ") + Folder);
			return 1;
		}
		if (!ReleaseFile.IsEmpty() && !LoadRelease(*Server, ReleaseFile))
		{
			return 1;
		}
		// The whole range a client asks for in one answer: the site is not what the run measures.
		Server->BytesPerResponse = TNumericLimits<int32>::Max();
		BindAuthorizePage(*Server);
		BindPortalPage(*Server);
		FDownloadPace Pace(*Server, BytesPerSecond);
		PrintLine(TEXT("listening on ") + Server->GetBaseUrl());

		FTrafficPrinter Traffic;
		double LastTime = FPlatformTime::Seconds();
		while (!GStopRequested)
		{
			UE::Host::RunGameThreadTasks();
			const double Now = FPlatformTime::Seconds();
			FTSTicker::GetCoreTicker().Tick(static_cast<float>(Now - LastTime));
			LastTime = Now;
			Traffic.Print(*Server);
			Pace.Tick(*Server, Now);
			UE::Host::WaitForGameThreadWork(0.05);
		}
		Server.Reset();
		FModuleManager::Get().UnloadModulesAtShutdown();
		UE::Host::ShutdownThreadPool();
		return 0;
	}
}

int main(int ArgC, char** ArgV)
{
	std::signal(SIGINT, &OnStopSignal);
	std::signal(SIGTERM, &OnStopSignal);
	std::string ProjectFile;
	std::string Folder;
	std::string Value;
	bool bServe = false;
	bool bMakeSamples = false;
	bool bMakeBench = false;
	bool bMakeRelease = false;
	std::string ReleaseFile;
	int64 BenchBytes = -1;
	int64 BytesPerSecond = 0;
	for (int Index = 1; Index < ArgC; ++Index)
	{
		if (MatchValue(ArgV[Index], "Serve", Folder))
		{
			bServe = true;
		}
		else if (MatchValue(ArgV[Index], "MakeSamples", Folder))
		{
			bMakeSamples = true;
		}
		else if (MatchValue(ArgV[Index], "MakeBenchPack", Folder))
		{
			bMakeBench = true;
		}
		else if (MatchValue(ArgV[Index], "MakeBenchRelease", Folder))
		{
			bMakeRelease = true;
		}
		else if (MatchValue(ArgV[Index], "Release", ReleaseFile))
		{
			continue;
		}
		else if (MatchValue(ArgV[Index], "BytesPerSecond", Value))
		{
			BytesPerSecond = std::max<int64>(std::atoll(Value.c_str()), 0);
		}
		else if (MatchValue(ArgV[Index], "Bytes", Value))
		{
			BenchBytes = std::max<int64>(std::atoll(Value.c_str()), 1);
		}
		else if (ArgV[Index][0] != '-' && ProjectFile.empty())
		{
			ProjectFile = ArgV[Index];
		}
	}
	const FString Target = ToFString(std::filesystem::absolute(Folder).lexically_normal().string());
	if (bMakeSamples || bMakeBench || bMakeRelease)
	{
		UE::Host::SetGameThread();
		IFileManager::Get().MakeDirectory(*Target, true);
		const FEngineVersion& Engine = FEngineVersion::Current();
		const bool bOk = bMakeSamples ? LocalSite::MakeSamples(Target)
			: bMakeBench ? LocalSite::MakeBenchPack(Target, BenchBytes > 0 ? BenchBytes : 1ll << 30)
			: LocalSite::MakeBenchRelease(Target, BenchBytes > 0 ? BenchBytes : 200ll << 20,
				FString::Printf(TEXT("%d.%d"), Engine.GetMajor(), Engine.GetMinor()));
		UE::Host::ShutdownThreadPool();
		return bOk ? 0 : 1;
	}
	if (!bServe || ProjectFile.empty())
	{
		std::fprintf(stderr, "usage: LocalSite <Project>.uproject -Serve=<folder> [-Release=<file>] | -MakeSamples=<folder>"
			" | -MakeBenchPack=<folder> [-Bytes=N] | -MakeBenchRelease=<folder> [-Bytes=N]\n");
		return 2;
	}
	const FString Release = ReleaseFile.empty() ? FString() : ToFString(std::filesystem::absolute(ReleaseFile).lexically_normal().string());
	return Serve(ProjectFile, Target, BytesPerSecond, Release);
}
