// Installing a package into a project against `cp -a` of the same tree: 10,000 files of 1 GiB in all, in 100
// content folders, half of which already exist in the project and are replaced (their old files go into a backup
// folder). Each run starts from a fresh project with a cold-free page cache (the package was read before), and
// the best of three runs of each side (or as many as the first argument says) is compared.

#include "BenchSupport.h"

#include "Install/VelumoInstaller.h"
#include "Install/VelumoInstallPlanner.h"

#include "Containers/StringConv.h"
#include "HostSupport/HostGameThread.h"

namespace
{
	namespace fs = std::filesystem;

	constexpr int Folders = 100;
	constexpr int FilesPerFolder = 100;
	constexpr size_t TotalBytes = size_t(1) << 30;
	constexpr size_t FileBytes = TotalBytes / (Folders * FilesPerFolder);
	/** Every other folder exists in the project already; its old files are small, they are only moved aside. */
	constexpr size_t OldFileBytes = 1024;
	constexpr int DefaultRuns = 3;

	FString ToFString(const fs::path& Path)
	{
		return FString(UTF8_TO_TCHAR(Path.string().c_str()));
	}

	std::string FolderName(int Index)
	{
		char Buffer[32];
		std::snprintf(Buffer, sizeof(Buffer), "Set%03d", Index);
		return Buffer;
	}

	void MakePackage(const fs::path& Package)
	{
		for (int Folder = 0; Folder < Folders; ++Folder)
		{
			const fs::path Dir = Package / "Content" / FolderName(Folder);
			fs::create_directories(Dir);
			for (int File = 0; File < FilesPerFolder; ++File)
			{
				VelumoBench::WriteRandomFile(Dir / ("Asset" + std::to_string(File) + ".uasset"), FileBytes,
					static_cast<unsigned>(Folder * FilesPerFolder + File + 1));
			}
		}
	}

	/** A project whose Content holds the even-numbered folders with small old files. */
	void MakeProject(const fs::path& Project)
	{
		fs::remove_all(Project);
		for (int Folder = 0; Folder < Folders; Folder += 2)
		{
			const fs::path Dir = Project / "Content" / FolderName(Folder);
			fs::create_directories(Dir);
			for (int File = 0; File < FilesPerFolder; ++File)
			{
				VelumoBench::WriteRandomFile(Dir / ("Asset" + std::to_string(File) + ".uasset"), OldFileBytes, 7);
			}
		}
		VelumoBench::RunTool({ "sync" });
	}

	/** Reads every file once, so that neither side pays for the first read from disk. */
	void WarmCache(const fs::path& Package)
	{
		std::vector<char> Buffer(1 << 20);
		for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Package))
		{
			if (Entry.is_regular_file())
			{
				std::ifstream In(Entry.path(), std::ios::binary);
				while (In.read(Buffer.data(), static_cast<std::streamsize>(Buffer.size())) || In.gcount() > 0)
				{
				}
			}
		}
	}
}

int main(int Argc, char** Argv)
{
	const int Runs = Argc > 1 ? std::max(1, std::atoi(Argv[1])) : DefaultRuns;
	UE::Host::SetGameThread();
	VelumoBench::FScratchDir Scratch("install");
	const fs::path Package = Scratch.Path / "package";
	const fs::path Project = Scratch.Path / "project";
	const fs::path Copy = Scratch.Path / "copy";
	MakePackage(Package);
	WarmCache(Package);

	TMap<FString, EVelumoConflictChoice> Decisions;
	for (int Folder = 0; Folder < Folders; Folder += 2)
	{
		Decisions.Add(FString(TEXT("Content/")) + ToFString(FolderName(Folder)), EVelumoConflictChoice::Replace);
	}

	double Ours = 1.0e30;
	double Tool = 1.0e30;
	for (int Run = 0; Run < Runs; ++Run)
	{
		MakeProject(Project);
		const FVelumoInstallPlan Plan = FVelumoInstallPlanner::ClassifyPackage(ToFString(Package), ToFString(Project));
		FVelumoExecutePlanResult Result;
		Ours = std::min(Ours, VelumoBench::BestSeconds(1, [&]()
		{
			Result = FVelumoInstaller::ExecutePlan(Plan, Decisions, { TEXT("bench"), TEXT("1") });
		}));
		if (!Result.bOk || Result.Files.Num() != Folders * FilesPerFolder)
		{
			std::fprintf(stderr, "install_bench: the install failed: %s\n", TCHAR_TO_UTF8(*Result.Error));
			return 1;
		}

		fs::remove_all(Copy);
		fs::create_directories(Copy);
		VelumoBench::RunTool({ "sync" });
		bool bCopied = false;
		Tool = std::min(Tool, VelumoBench::BestSeconds(1, [&]()
		{
			bCopied = VelumoBench::RunTool({ "cp", "-a", (Package / "Content").string(), (Copy / "Content").string() });
		}));
		if (!bCopied)
		{
			std::fprintf(stderr, "install_bench: cp -a failed\n");
			return 1;
		}
	}
	VelumoBench::PrintRatio("install 10,000 files (1 GiB), half replacing with backups", Ours, "cp -a", Tool);
	return 0;
}
