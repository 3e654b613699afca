#pragma once

// Shared helpers of the benchmark programs: each program times our code and the standard tool on the same
// input in the same run and prints the ratio. Every bench/*.cpp is its own executable (see CMakeLists.txt).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace VelumoBench
{
	/** The best of Repeats runs, in seconds: the least disturbed run is the fairest comparison. */
	template <typename FunctionType>
	double BestSeconds(int Repeats, FunctionType&& Function)
	{
		double Best = 1.0e30;
		for (int Run = 0; Run < Repeats; ++Run)
		{
			const auto Start = std::chrono::steady_clock::now();
			Function();
			const std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
			Best = std::min(Best, Elapsed.count());
		}
		return Best;
	}

	/** What the spawn calls take: pointers into Arguments (which must outlive it), ending with a null. */
	inline std::vector<char*> MakeArgv(const std::vector<std::string>& Arguments)
	{
		std::vector<char*> Argv;
		for (const std::string& Argument : Arguments)
		{
			Argv.push_back(const_cast<char*>(Argument.c_str()));
		}
		Argv.push_back(nullptr);
		return Argv;
	}

	/** Runs a program without a shell, its output discarded; true when it exited with status 0. */
	inline bool RunTool(const std::vector<std::string>& Arguments)
	{
		if (Arguments.empty())
		{
			return false;
		}
		std::vector<char*> Argv = MakeArgv(Arguments);

		posix_spawn_file_actions_t Actions;
		posix_spawn_file_actions_init(&Actions);
		posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
		pid_t Child = 0;
		const int Error = posix_spawnp(&Child, Argv[0], &Actions, nullptr, Argv.data(), environ);
		posix_spawn_file_actions_destroy(&Actions);
		if (Error != 0)
		{
			return false;
		}
		int Status = 0;
		if (waitpid(Child, &Status, 0) != Child)
		{
			return false;
		}
		return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
	}

	/** A scratch folder under the system's temporary folder, removed with the object. */
	class FScratchDir
	{
	public:
		explicit FScratchDir(const std::string& Name)
		{
			Path = std::filesystem::temp_directory_path() / ("velumo-bench-" + Name + "-" + std::to_string(::getpid()));
			std::filesystem::remove_all(Path);
			std::filesystem::create_directories(Path);
		}

		~FScratchDir()
		{
			std::error_code Error;
			std::filesystem::remove_all(Path, Error);
		}

		std::filesystem::path Path;
	};

	/** Writes Size bytes of seeded pseudo-random data: the same input on every run. */
	inline void WriteRandomFile(const std::filesystem::path& File, size_t Size, unsigned Seed = 1)
	{
		std::mt19937_64 Random(Seed);
		std::ofstream Out(File, std::ios::binary);
		std::vector<char> Block(1 << 20);
		size_t Left = Size;
		while (Left > 0)
		{
			for (size_t Index = 0; Index < Block.size(); Index += sizeof(uint64_t))
			{
				const uint64_t Value = Random();
				std::copy_n(reinterpret_cast<const char*>(&Value), sizeof(Value), Block.data() + Index);
			}
			const size_t Chunk = std::min(Left, Block.size());
			Out.write(Block.data(), static_cast<std::streamsize>(Chunk));
			Left -= Chunk;
		}
	}

	/** One line per measurement: "<name>: ours 0.123 s, <tool> 0.100 s, ratio 1.23". */
	inline void PrintRatio(const std::string& Name, double OurSeconds, const std::string& Tool, double ToolSeconds)
	{
		const double Ratio = ToolSeconds > 0.0 ? OurSeconds / ToolSeconds : 0.0;
		std::printf("%s: ours %.3f s, %s %.3f s, ratio %.2f\n", Name.c_str(), OurSeconds, Tool.c_str(), ToolSeconds, Ratio);
		std::fflush(stdout);
	}
}
