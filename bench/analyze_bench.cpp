// Package analysis of one extracted package of 20,000 files: Content folders, plugins with their sources,
// loose assets placed by their headers, and media. Prints the time per file, and the ratio against listing the
// same tree with `find -type f`, the floor that any analysis pays.
//
// The package is made once and kept under the build folder (bench-data/); delete it to make it again.

#include "BenchSupport.h"

#include "Install/VelumoEngineInfo.h"
#include "Install/VelumoPackageAnalyzer.h"

#include "Containers/StringConv.h"
#include "Curves/CurveFloat.h"
#include "HostSupport/HostGameThread.h"
#include "Misc/EngineVersion.h"
#include "Misc/Paths.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"


namespace
{
	namespace fs = std::filesystem;

	/** Bump when the layout changes, so that an old cached package is made again. */
	constexpr const char* LayoutVersion = "analyze-package-v2";
	constexpr int FileCount = 20000;

	// Loose assets are copies of one saved package whose name is rewritten in place; every name has this length.
	constexpr const char* TemplateName = "/Game/BenchLoose/A00000";

	FString ToFString(const fs::path& Path)
	{
		return FString(UTF8_TO_TCHAR(Path.string().c_str()));
	}

	void WriteText(const fs::path& File, const std::string& Text)
	{
		fs::create_directories(File.parent_path());
		std::ofstream Out(File, std::ios::binary);
		Out << Text;
	}

	std::string Numbered(const char* Prefix, int Number, int Width)
	{
		char Buffer[64];
		std::snprintf(Buffer, sizeof(Buffer), "%s%0*d", Prefix, Width, Number);
		return Buffer;
	}

	/** One real package saved by the engine, to be copied under other names. */
	std::vector<char> SaveTemplateAsset(const fs::path& Folder)
	{
		const FString LongName(TemplateName);
		UPackage* Package = CreatePackage(*LongName);
		UCurveFloat* Curve = NewObject<UCurveFloat>(Package, FName(TEXT("A00000")), RF_Public | RF_Standalone);
		FSavePackageArgs SaveArgs;
		SaveArgs.TopLevelFlags = RF_Public | RF_Standalone;
		const fs::path File = Folder / "template.uasset";
		UPackage::SavePackage(Package, Curve, *ToFString(File), SaveArgs);
		std::ifstream In(File, std::ios::binary);
		return std::vector<char>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
	}

	/** The template with its summary's package name (the first occurrence) replaced by Name of the same length. */
	void WriteAssetCopy(const fs::path& File, std::vector<char> Bytes, const std::string& Name)
	{
		const std::string From(TemplateName);
		const auto Found = std::search(Bytes.begin(), Bytes.end(), From.begin(), From.end());
		if (Found != Bytes.end() && Name.size() == From.size())
		{
			std::copy(Name.begin(), Name.end(), Found);
		}
		fs::create_directories(File.parent_path());
		std::ofstream Out(File, std::ios::binary);
		Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
	}

	std::string PluginDescriptor(const std::string& Name)
	{
		return "{\n\t\"FileVersion\": 3,\n\t\"Version\": 1,\n\t\"VersionName\": \"1.0\",\n\t\"FriendlyName\": \"" + Name
			+ "\",\n\t\"Modules\": [ { \"Name\": \"" + Name + "\", \"Type\": \"Runtime\", \"LoadingPhase\": \"Default\" } ],\n"
			"\t\"Plugins\": [ { \"Name\": \"Water\", \"Enabled\": true } ]\n}\n";
	}

	/** Makes the package: 8,000 + 2,000 + 5,000 + 4,000 + 1,000 files. */
	void MakePackage(const fs::path& Package, const std::vector<char>& Asset)
	{
		for (int Pack = 0; Pack < 20; ++Pack)
		{
			for (int Sub = 0; Sub < 10; ++Sub)
			{
				const fs::path Folder = Package / "Content" / Numbered("Pack", Pack, 2) / Numbered("Sub", Sub, 1);
				for (int Index = 0; Index < 20; ++Index)
				{
					WriteAssetCopy(Folder / (Numbered("Asset", Index, 3) + ".uasset"), Asset, TemplateName);
					WriteText(Folder / (Numbered("Asset", Index, 3) + ".uexp"), "x");
				}
			}
		}
		for (int Extra = 0; Extra < 4; ++Extra)
		{
			for (int Set = 0; Set < 10; ++Set)
			{
				for (int Index = 0; Index < 50; ++Index)
				{
					const fs::path File = Package / Numbered("Extra", Extra, 1) / "Content" / (Numbered("Extra", Extra, 1) + Numbered("Set", Set, 1))
						/ (Numbered("Thing", Index, 2) + ".uasset");
					WriteAssetCopy(File, Asset, TemplateName);
				}
			}
		}
		for (int Plugin = 0; Plugin < 20; ++Plugin)
		{
			const std::string Name = Numbered("Plugin", Plugin, 2);
			const fs::path Folder = Package / "Plugins" / Name;
			WriteText(Folder / (Name + ".uplugin"), PluginDescriptor(Name));
			for (int Index = 0; Index < 150; ++Index)
			{
				WriteAssetCopy(Folder / "Content" / "Icons" / (Numbered("Icon", Index, 3) + ".uasset"), Asset, TemplateName);
			}
			for (int Index = 0; Index < 99; ++Index)
			{
				WriteText(Folder / "Source" / Name / "Private" / (Numbered("File", Index, 2) + ".cpp"), "x");
			}
		}
		for (int Index = 0; Index < 2000; ++Index)
		{
			// One in ten is saved under a plugin's mount, the rest under /Game; each keeps the template's length.
			const std::string Name = Index % 10 == 0 ? Numbered("/Plugin0", Index % 10, 1) + Numbered("/BenchL/A", Index, 5)
				: Numbered("/Game/BenchLoose/A", Index, 5);
			WriteAssetCopy(Package / "Loose" / (Numbered("A", Index, 5) + ".uasset"), Asset, Name);
			WriteText(Package / "Loose" / (Numbered("A", Index, 5) + ".uexp"), "x");
		}
		for (int Index = 0; Index < 1000; ++Index)
		{
			WriteText(Package / "Media" / "Textures" / (Numbered("T", Index, 4) + (Index % 2 ? ".png" : ".fbx")), "x");
		}
	}

	fs::path BenchDataFolder()
	{
		// <build>/bench/analyze_bench -> <build>/bench-data
		return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bench-data" / LayoutVersion;
	}

	/** The cached package, made first when it is missing or was left half made. */
	bool PreparePackage(const fs::path& Data)
	{
		const fs::path Done = Data / "complete";
		if (fs::exists(Done))
		{
			return true;
		}
		std::printf("making the package of %d files under %s (once)\n", FileCount, Data.string().c_str());
		std::fflush(stdout);
		fs::remove_all(Data);
		fs::create_directories(Data / "project" / "Content");
		fs::create_directories(Data / "project" / "Plugins" / "Plugin00");
		const std::vector<char> Asset = SaveTemplateAsset(Data);
		if (Asset.size() < 64)
		{
			std::fprintf(stderr, "analyze_bench: the engine did not save the template asset\n");
			return false;
		}
		MakePackage(Data / "package", Asset);
		WriteText(Done, "");
		return true;
	}

	size_t CountFiles(const fs::path& Folder)
	{
		size_t Count = 0;
		for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Folder))
		{
			Count += Entry.is_regular_file() ? 1 : 0;
		}
		return Count;
	}
}

int main()
{
	UE::Host::SetGameThread();
	const fs::path Data = BenchDataFolder();
	if (!PreparePackage(Data))
	{
		return 1;
	}
	const fs::path Package = Data / "package";
	const size_t Files = CountFiles(Package);

	FVelumoEngineInfo EngineInfo;
	EngineInfo.EngineVersion = FEngineVersion::Current();
	int32 Items = 0;
	int32 Problems = 0;
	const double Ours = VelumoBench::BestSeconds(3, [&]()
	{
		const FVelumoPackageAnalysis Analysis = FVelumoPackageAnalyzer::AnalyzePackage(ToFString(Package), ToFString(Data / "project"),
			EngineInfo, TArray<FVelumoEditorPlugin>(), false, nullptr);
		Items = Analysis.Plan.Items.Num();
		Problems = Analysis.Plan.Problems.Num();
	});
	const double Find = VelumoBench::BestSeconds(3, [&]()
	{
		VelumoBench::RunTool({ "find", Package.string(), "-type", "f" });
	});

	std::printf("analyze: %zu files, %d items, %d problems, %.1f us per file\n", Files, Items, Problems, Ours * 1.0e6 / static_cast<double>(Files));
	VelumoBench::PrintRatio("analyze 20,000 files", Ours, "find -type f", Find);
	return 0;
}
