// Hashes one 1 GiB file with FVelumoCrypto::Sha256FileHex and with `openssl dgst -sha256` in the same run and
// prints the throughput ratio (ours / openssl's; the target is at least 0.95). The input is made once and kept
// under the build folder, so later runs measure hashing, not writing.

#include "BenchSupport.h"

#include "Platform/VelumoCrypto.h"

#include "Containers/StringConv.h"

#include <cstring>

namespace
{
	constexpr size_t InputSize = size_t(1) << 30;
	constexpr int Repeats = 3;
	constexpr double TargetRatio = 0.95;

	/** build/<config>/bench-data beside the folder of this program (build/<config>/bench). */
	std::filesystem::path DataFolder()
	{
		std::error_code Error;
		const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Error);
		const std::filesystem::path Base = Error ? std::filesystem::current_path() : Self.parent_path().parent_path();
		return Base / "bench-data";
	}

	std::filesystem::path MakeInput()
	{
		const std::filesystem::path Folder = DataFolder();
		const std::filesystem::path File = Folder / "hash-input-1GiB.bin";
		std::error_code Error;
		if (std::filesystem::file_size(File, Error) == InputSize && !Error)
		{
			return File;
		}
		std::filesystem::create_directories(Folder);
		std::printf("making the 1 GiB input once: %s\n", File.c_str());
		std::fflush(stdout);
		const std::filesystem::path Temp = Folder / "hash-input-1GiB.bin.tmp";
		VelumoBench::WriteRandomFile(Temp, InputSize);
		std::filesystem::rename(Temp, File);
		return File;
	}

	/** Runs a program without a shell and returns what it wrote to its standard output. */
	std::string CaptureTool(const std::vector<std::string>& Arguments)
	{
		int Pipe[2];
		if (Arguments.empty() || ::pipe(Pipe) != 0)
		{
			return std::string();
		}
		std::vector<char*> Argv = VelumoBench::MakeArgv(Arguments);
		posix_spawn_file_actions_t Actions;
		posix_spawn_file_actions_init(&Actions);
		posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
		posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
		pid_t Child = 0;
		const int SpawnError = posix_spawnp(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ);
		posix_spawn_file_actions_destroy(&Actions);
		::close(Pipe[1]);
		std::string Output;
		char Chunk[4096];
		ssize_t Count = 0;
		while (SpawnError == 0 && (Count = ::read(Pipe[0], Chunk, sizeof(Chunk))) > 0)
		{
			Output.append(Chunk, static_cast<size_t>(Count));
		}
		::close(Pipe[0]);
		if (SpawnError == 0)
		{
			int Status = 0;
			::waitpid(Child, &Status, 0);
		}
		return Output;
	}

	/** The digest out of openssl's "SHA2-256(<file>)= <hex>" line. */
	std::string DigestOfOpensslLine(const std::string& Line)
	{
		const size_t Marker = Line.rfind("= ");
		if (Marker == std::string::npos)
		{
			return std::string();
		}
		std::string Digest = Line.substr(Marker + 2);
		while (!Digest.empty() && (Digest.back() == '\n' || Digest.back() == '\r'))
		{
			Digest.pop_back();
		}
		return Digest;
	}
}

int main()
{
	const std::filesystem::path Input = MakeInput();
	const FString InputPath(Input.c_str());

	// The first pass warms the page cache for both contenders and checks that they agree.
	const FString Ours = FVelumoCrypto::Sha256FileHex(InputPath);
	const std::string OursText(TCHAR_TO_UTF8(*Ours));
	const std::string Theirs = DigestOfOpensslLine(CaptureTool({ "openssl", "dgst", "-sha256", Input.string() }));
	if (OursText.empty() || OursText != Theirs)
	{
		std::fprintf(stderr, "hash_bench: digests differ: ours '%s', openssl '%s'\n", OursText.c_str(), Theirs.c_str());
		return 1;
	}

	const double OurSeconds = VelumoBench::BestSeconds(Repeats, [&]() { FVelumoCrypto::Sha256FileHex(InputPath); });
	bool bToolOk = true;
	const double ToolSeconds = VelumoBench::BestSeconds(Repeats, [&]()
	{
		bToolOk = VelumoBench::RunTool({ "openssl", "dgst", "-sha256", Input.string() }) && bToolOk;
	});
	if (!bToolOk)
	{
		std::fprintf(stderr, "hash_bench: openssl dgst failed\n");
		return 1;
	}

	VelumoBench::PrintRatio("sha256 of 1 GiB", OurSeconds, "openssl dgst -sha256", ToolSeconds);
	const double MiB = double(InputSize) / (1024.0 * 1024.0);
	const double Throughput = ToolSeconds / OurSeconds;
	std::printf("sha256 throughput: ours %.0f MiB/s, openssl %.0f MiB/s, throughput ratio %.2f (target >= %.2f)%s\n",
		MiB / OurSeconds, MiB / ToolSeconds, Throughput, TargetRatio, Throughput >= TargetRatio ? "" : " BELOW TARGET");
	std::fflush(stdout);
	return 0;
}
