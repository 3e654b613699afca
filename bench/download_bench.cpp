// Downloads one 1 GiB file from a local server with the download manager (ranged requests into a part file,
// SHA-256 verification included) and with `curl` in the same run, and prints both and the ratio (target: at least
// 0.9 times curl's throughput). Then kills a downloading process at three random points, restarts it to resume,
// and checks the finished file's SHA-256 each time. While the manager downloads in this process it records the
// peak resident memory and the longest game-thread frame.
//
// The server is part of this program: a thread per connection that answers GETs with Range from the input file
// through sendfile, so it costs both clients the same and little.

#include "BenchSupport.h"

#include "Download/VelumoDownloadManager.h"
#include "Platform/VelumoCrypto.h"

#include "Containers/StringConv.h"
#include "Containers/Ticker.h"
#include "HAL/PlatformTime.h"
#include "HostSupport/HostGameThread.h"
#include "Modules/ModuleManager.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace
{
	constexpr size_t InputSize = size_t(1) << 30;
	constexpr double TargetRatio = 0.9;
	constexpr int CrashTrials = 3;
	/** Best of this many runs each: the machine is shared, the least disturbed run is the fairest. */
	constexpr int Repeats = 3;

	FString ToFString(const fs::path& Path)
	{
		return FString(UTF8_TO_TCHAR(Path.string().c_str()));
	}

	std::string ToStd(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	fs::path BenchDataFolder()
	{
		// <build>/bench/download_bench -> <build>/bench-data
		return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bench-data";
	}

	/** The input and its digest, made once and kept for later runs. */
	bool PrepareInput(fs::path& OutFile, std::string& OutSha256)
	{
		const fs::path Folder = BenchDataFolder();
		OutFile = Folder / "download-input-1GiB.bin";
		const fs::path DigestFile = Folder / "download-input-1GiB.sha256";
		std::error_code Error;
		if (fs::file_size(OutFile, Error) != InputSize || Error || !fs::exists(DigestFile))
		{
			fs::create_directories(Folder);
			std::printf("making the 1 GiB input once: %s\n", OutFile.c_str());
			std::fflush(stdout);
			const fs::path Temp = Folder / "download-input-1GiB.bin.tmp";
			VelumoBench::WriteRandomFile(Temp, InputSize, 7);
			fs::rename(Temp, OutFile);
			std::ofstream(DigestFile) << ToStd(FVelumoCrypto::Sha256FileHex(ToFString(OutFile)));
		}
		std::ifstream(DigestFile) >> OutSha256;
		return OutSha256.size() == 64;
	}

	/** Serves one file to GETs with or without a Range header; one thread per connection, one request each. */
	class FRangeServer
	{
	public:
		explicit FRangeServer(const fs::path& InFile)
			: File(InFile)
		{
			Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			sockaddr_in Address{};
			Address.sin_family = AF_INET;
			Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			socklen_t Length = sizeof(Address);
			if (::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 || ::listen(Listener, 64) != 0
				|| ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
			{
				return;
			}
			Port = ntohs(Address.sin_port);
			Acceptor = std::thread([this]() { AcceptLoop(); });
		}

		~FRangeServer()
		{
			bStopping = true;
			::shutdown(Listener, SHUT_RDWR);
			::close(Listener);
			if (Acceptor.joinable())
			{
				Acceptor.join();
			}
		}

		std::string Url() const
		{
			return "http://127.0.0.1:" + std::to_string(Port) + "/payload.bin";
		}

		int Port = 0;

	private:
		void AcceptLoop()
		{
			while (!bStopping)
			{
				const int Connection = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
				if (Connection < 0)
				{
					continue;
				}
				std::thread([this, Connection]() { Serve(Connection); }).detach();
			}
		}

		void Serve(int Connection)
		{
			std::string Head;
			char Buffer[4096];
			while (Head.find("\r\n\r\n") == std::string::npos && Head.size() < 65536)
			{
				const ssize_t Count = ::recv(Connection, Buffer, sizeof(Buffer), 0);
				if (Count <= 0)
				{
					::close(Connection);
					return;
				}
				Head.append(Buffer, static_cast<size_t>(Count));
			}
			const int64_t Size = static_cast<int64_t>(fs::file_size(File));
			int64_t First = 0;
			int64_t Last = Size - 1;
			bool bRanged = false;
			const size_t RangeAt = Head.find("Range: bytes=");
			if (RangeAt != std::string::npos)
			{
				bRanged = true;
				First = std::strtoll(Head.c_str() + RangeAt + 13, nullptr, 10);
				const size_t Dash = Head.find('-', RangeAt + 13);
				const int64_t Wanted = std::strtoll(Head.c_str() + Dash + 1, nullptr, 10);
				Last = std::min(Wanted, Size - 1);
			}
			std::string Reply = bRanged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
			Reply += "Content-Length: " + std::to_string(Last - First + 1) + "\r\n";
			if (bRanged)
			{
				Reply += "Content-Range: bytes " + std::to_string(First) + "-" + std::to_string(Last) + "/" + std::to_string(Size) + "\r\n";
			}
			Reply += "ETag: \"bench-1\"\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
			::send(Connection, Reply.data(), Reply.size(), MSG_NOSIGNAL);
			const int Input = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
			off_t Offset = static_cast<off_t>(First);
			int64_t Left = Last - First + 1;
			while (Input >= 0 && Left > 0)
			{
				const ssize_t Sent = ::sendfile(Connection, Input, &Offset, static_cast<size_t>(std::min<int64_t>(Left, 1 << 30)));
				if (Sent <= 0)
				{
					break;
				}
				Left -= Sent;
			}
			if (Input >= 0)
			{
				::close(Input);
			}
			::shutdown(Connection, SHUT_WR);
			::close(Connection);
		}

		fs::path File;
		int Listener = -1;
		std::atomic<bool> bStopping{ false };
		std::thread Acceptor;
	};

	int64_t ResidentBytes()
	{
		std::ifstream Statm("/proc/self/statm");
		int64_t Pages = 0;
		int64_t Resident = 0;
		Statm >> Pages >> Resident;
		return Resident * static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
	}

	struct FRunResult
	{
		bool bCompleted = false;
		double Seconds = 0.0;
		double LongestFrame = 0.0;
		int64_t PeakResidentGrowth = 0;
		int64_t PeakResident = 0;
		int64_t ResumedFrom = -1;
		std::string File;
	};

	/**
	 * One download with the manager in this process, driving the game thread as the editor's frame loop does:
	 * continues an unfinished download in Folder when there is one, else starts one.
	 */
	FRunResult RunManager(const fs::path& Folder, const std::string& Url, const std::string& Sha256)
	{
		FVelumoInstallTicket Ticket;
		Ticket.Url = UTF8_TO_TCHAR(Url.c_str());
		Ticket.Size = static_cast<int64>(InputSize);
		Ticket.Sha256 = UTF8_TO_TCHAR(Sha256.c_str());
		Ticket.Tier = TEXT("premium");
		Ticket.Filename = TEXT("payload.bin");
		FRunResult Result;
		TSharedPtr<FVelumoDownloadManager> Manager = MakeShared<FVelumoDownloadManager>(ToFString(Folder),
			[Ticket](const FString&, const FString&)
			{
				FVelumoTicketResult Granted;
				Granted.bOk = true;
				Granted.Ticket = Ticket;
				return MakeFulfilledPromise<FVelumoTicketResult>(Granted).GetFuture();
			});
		Manager->SetAccount(TEXT("bench"), true);
		Manager->RestoreUnfinished();
		bool bDone = false;
		Manager->OnCompleted.AddLambda([&](const FGuid&, const FString& Path)
		{
			bDone = true;
			Result.bCompleted = true;
			Result.File = ToStd(Path);
		});
		Manager->OnFailed.AddLambda([&](const FGuid&, const FString&) { bDone = true; });

		const int64_t Baseline = ResidentBytes();
		const double Start = FPlatformTime::Seconds();
		const TArray<FVelumoDownloadItem> Unfinished = Manager->GetItems();
		if (Unfinished.Num() > 0)
		{
			Result.ResumedFrom = Unfinished[0].Received;
			Manager->Resume(Unfinished[0].Id);
		}
		else
		{
			Manager->Enqueue(TEXT("bench"), FString());
		}
		double Last = FPlatformTime::Seconds();
		double NextSample = Last;
		while (!bDone)
		{
			const double FrameStart = FPlatformTime::Seconds();
			UE::Host::RunGameThreadTasks();
			FTSTicker::GetCoreTicker().Tick(static_cast<float>(FrameStart - Last));
			Last = FrameStart;
			const double FrameEnd = FPlatformTime::Seconds();
			Result.LongestFrame = std::max(Result.LongestFrame, FrameEnd - FrameStart);
			// Sampled, not read every frame: the reading must not slow what it measures.
			if (FrameEnd >= NextSample)
			{
				NextSample = FrameEnd + 0.02;
				const int64_t Resident = ResidentBytes();
				Result.PeakResident = std::max(Result.PeakResident, Resident);
				Result.PeakResidentGrowth = std::max(Result.PeakResidentGrowth, Resident - Baseline);
			}
			UE::Host::WaitForGameThreadWork(std::min(UE::Host::GetCoreTickerSecondsToNextFire(), 0.1));
		}
		Result.Seconds = FPlatformTime::Seconds() - Start;
		Manager.Reset();
		return Result;
	}

	/** The child's side of the crash trials: download into Folder until done (or killed). */
	int RunChild(const fs::path& Folder, const std::string& Url, const std::string& Sha256)
	{
		const FRunResult Result = RunManager(Folder, Url, Sha256);
		if (Result.ResumedFrom >= 0)
		{
			std::printf("  resumed from %lld bytes\n", static_cast<long long>(Result.ResumedFrom));
		}
		std::fflush(stdout);
		FModuleManager::Get().UnloadModulesAtShutdown();
		UE::Host::ShutdownThreadPool();
		return Result.bCompleted ? 0 : 1;
	}

	pid_t SpawnChild(const fs::path& Folder, const std::string& Url, const std::string& Sha256)
	{
		const std::string Self = fs::canonical("/proc/self/exe").string();
		const std::string FolderText = Folder.string();
		std::vector<char*> Argv = { const_cast<char*>(Self.c_str()), const_cast<char*>("--child"), const_cast<char*>(FolderText.c_str()),
			const_cast<char*>(Url.c_str()), const_cast<char*>(Sha256.c_str()), nullptr };
		pid_t Child = 0;
		return ::posix_spawn(&Child, Self.c_str(), nullptr, nullptr, Argv.data(), environ) == 0 ? Child : -1;
	}

	int WaitChild(pid_t Child)
	{
		int Status = 0;
		::waitpid(Child, &Status, 0);
		return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
	}

	/** Kills a downloading process at a random point, resumes it in a new one, and checks the finished file. */
	bool RunCrashTrial(int Trial, const std::string& Url, const std::string& Sha256, double FullSeconds, std::mt19937& Random)
	{
		VelumoBench::FScratchDir Scratch("download-crash-" + std::to_string(Trial));
		std::uniform_real_distribution<double> KillAt(0.1 * FullSeconds, 0.8 * FullSeconds);
		const double Delay = KillAt(Random);
		const pid_t First = SpawnChild(Scratch.Path, Url, Sha256);
		std::this_thread::sleep_for(std::chrono::duration<double>(Delay));
		::kill(First, SIGKILL);
		WaitChild(First);
		const pid_t Second = SpawnChild(Scratch.Path, Url, Sha256);
		const bool bCompleted = WaitChild(Second) == 0;
		std::string Finished;
		for (const fs::directory_entry& Entry : fs::directory_iterator(Scratch.Path))
		{
			if (Entry.path().filename().string().find("-payload.bin") != std::string::npos)
			{
				Finished = Entry.path().string();
			}
		}
		const std::string Digest = Finished.empty() ? std::string() : ToStd(FVelumoCrypto::Sha256FileHex(UTF8_TO_TCHAR(Finished.c_str())));
		const bool bMatches = bCompleted && Digest == Sha256;
		std::printf("crash trial %d: killed after %.2f s, resumed, final SHA-256 %s the payload's\n", Trial + 1, Delay,
			bMatches ? "equals" : "DIFFERS FROM");
		std::fflush(stdout);
		return bMatches;
	}
}

int main(int ArgumentCount, char** Arguments)
{
	// A client killed mid-transfer must not take the serving process with it.
	std::signal(SIGPIPE, SIG_IGN);
	UE::Host::SetGameThread();
	if (ArgumentCount == 5 && std::strcmp(Arguments[1], "--child") == 0)
	{
		return RunChild(Arguments[2], Arguments[3], Arguments[4]);
	}

	fs::path Input;
	std::string Sha256;
	if (!PrepareInput(Input, Sha256))
	{
		std::printf("download: could not make the input\n");
		return 1;
	}
	int Status = 0;
	{
		FRangeServer Server(Input);
		if (Server.Port == 0)
		{
			std::printf("download: no loopback port\n");
			return 1;
		}
		FRunResult Best;
		for (int Run = 0; Run < Repeats; ++Run)
		{
			VelumoBench::FScratchDir Scratch("download-" + std::to_string(Run));
			const FRunResult Result = RunManager(Scratch.Path, Server.Url(), Sha256);
			if (!Result.bCompleted)
			{
				std::printf("download: the manager did not complete\n");
				Status = 1;
				break;
			}
			if (Run == 0 || Result.Seconds < Best.Seconds)
			{
				Best = Result;
			}
			Best.LongestFrame = std::max(Best.LongestFrame, Result.LongestFrame);
			Best.PeakResidentGrowth = std::max(Best.PeakResidentGrowth, Result.PeakResidentGrowth);
			Best.PeakResident = std::max(Best.PeakResident, Result.PeakResident);
		}
		VelumoBench::FScratchDir CurlScratch("download-curl");
		const fs::path CurlOut = CurlScratch.Path / "payload.bin";
		const double Curl = VelumoBench::BestSeconds(Repeats, [&]()
		{
			VelumoBench::RunTool({ "curl", "-s", "-o", CurlOut.string(), Server.Url() });
		});
		if (Status == 0)
		{
			const double Gib = static_cast<double>(InputSize) / (1024.0 * 1024.0 * 1024.0);
			std::printf("download 1 GiB over loopback: manager %.2f GiB/s (hashing included), curl %.2f GiB/s\n", Gib / Best.Seconds, Gib / Curl);
			const double Throughput = Curl / Best.Seconds;
			std::printf("download throughput ratio (manager / curl): %.2f (target at least %.2f)\n", Throughput, TargetRatio);
			VelumoBench::PrintRatio("download 1 GiB", Best.Seconds, "curl", Curl);
			std::printf("download memory: peak resident %.1f MiB while downloading, %.1f MiB above the start\n",
				static_cast<double>(Best.PeakResident) / (1024.0 * 1024.0), static_cast<double>(Best.PeakResidentGrowth) / (1024.0 * 1024.0));
			std::printf("download frames: longest game-thread frame %.2f ms\n", Best.LongestFrame * 1000.0);
			std::fflush(stdout);

			std::mt19937 Random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
			for (int Trial = 0; Trial < CrashTrials; ++Trial)
			{
				Status = RunCrashTrial(Trial, Server.Url(), Sha256, Best.Seconds, Random) ? Status : 1;
			}
		}
	}
	FModuleManager::Get().UnloadModulesAtShutdown();
	UE::Host::ShutdownThreadPool();
	return Status;
}
