// Package analysis, timed per file as packages grow tenfold: time per file must stay flat, whatever the package
// holds. Four packages, each at two sizes:
// - a plain package (Content folders, plugins with their sources, loose assets placed by their headers, media)
//   of 20,000 and 200,000 files, also timed against listing the same tree with `find -type f`, the floor that
//   any analysis pays;
// - hostile ones: one asset whose name table lists 20,000 or 200,000 distinct mount points; 16,000 or 160,000
//   plugin folders; 40,000 or 400,000 files with as many distinct extensions;
// - and hostile archives, prepared as the pipeline prepares a download (extraction, then analysis of what it gave):
//   each must be refused well under a second.
//
// The packages are made once and kept under the build folder (bench-data/); delete them to make them again.

#include "BenchHostileArchives.h"
#include "BenchSupport.h"

#include "Install/VelumoEngineInfo.h"
#include "Install/VelumoPackageAnalyzer.h"
#include "Tests/VelumoTestPackages.h"

#include "Containers/StringConv.h"
#include "Curves/CurveFloat.h"
#include "HostSupport/HostGameThread.h"
#include "Misc/EngineVersion.h"
#include "Misc/Paths.h"
#include "UObject/Package.h"
#include "UObject/SavePackage.h"
#include "UObject/UObjectGlobals.h"

#include <functional>

namespace
{
	namespace fs = std::filesystem;

	/** Bump when the layout changes, so that an old cached package is made again. */
	constexpr const char* LayoutVersion = "analyze-package-v4";
	/** How much larger the second package of each kind is. */
	constexpr int Growth = 10;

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

	/** Makes the plain package: (8,000 + 2,000 + 5,000 + 4,000 + 1,000) x Scale files. */
	void MakePackage(const fs::path& Package, const std::vector<char>& Asset, int Scale)
	{
		for (int Pack = 0; Pack < 20 * Scale; ++Pack)
		{
			for (int Sub = 0; Sub < 10; ++Sub)
			{
				const fs::path Folder = Package / "Content" / Numbered("Pack", Pack, 3) / Numbered("Sub", Sub, 1);
				for (int Index = 0; Index < 20; ++Index)
				{
					WriteAssetCopy(Folder / (Numbered("Asset", Index, 3) + ".uasset"), Asset, TemplateName);
					WriteText(Folder / (Numbered("Asset", Index, 3) + ".uexp"), "x");
				}
			}
		}
		for (int Extra = 0; Extra < 4; ++Extra)
		{
			for (int Set = 0; Set < 10 * Scale; ++Set)
			{
				for (int Index = 0; Index < 50; ++Index)
				{
					const fs::path File = Package / Numbered("Extra", Extra, 1) / "Content" / (Numbered("Extra", Extra, 1) + Numbered("Set", Set, 3))
						/ (Numbered("Thing", Index, 2) + ".uasset");
					WriteAssetCopy(File, Asset, TemplateName);
				}
			}
		}
		for (int Plugin = 0; Plugin < 20 * Scale; ++Plugin)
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
		for (int Index = 0; Index < 2000 * Scale; ++Index)
		{
			// One in ten is saved under the mount of a plugin that the project has, the rest under /Game; each keeps
			// the template's length.
			const std::string Name = Index % 10 == 0 ? Numbered("/Extern00/BenchL/A", Index, 5) : Numbered("/Game/BenchLoose/A", Index, 5);
			WriteAssetCopy(Package / "Loose" / (Numbered("A", Index, 5) + ".uasset"), Asset, Name);
			WriteText(Package / "Loose" / (Numbered("A", Index, 5) + ".uexp"), "x");
		}
		for (int Index = 0; Index < 1000 * Scale; ++Index)
		{
			WriteText(Package / "Media" / "Textures" / (Numbered("T", Index, 5) + (Index % 2 ? ".png" : ".fbx")), "x");
		}
	}

	/** One asset whose name table lists Count distinct mount points, as a package made to stall the scan would. */
	void MakeMountNamesPackage(const fs::path& Package, int Count)
	{
		TArray<FString> Names;
		Names.Reserve(Count);
		for (int Index = 0; Index < Count; ++Index)
		{
			Names.Add(FString::Printf(TEXT("/Mount%07d/Thing"), Index));
		}
		fs::create_directories(Package / "Content" / "Wide");
		VelumoTestPackages::WritePackageWithNames(ToFString(Package / "Content" / "Wide" / "Many.uasset"), TEXT("/Game/Wide/Many"), Names);
	}

	void MakePluginFoldersPackage(const fs::path& Package, int Count)
	{
		for (int Index = 0; Index < Count; ++Index)
		{
			const std::string Name = Numbered("P", Index, 6);
			WriteText(Package / Name / (Name + ".uplugin"), "{ \"FileVersion\": 3, \"Version\": 1, \"VersionName\": \"1.0\" }\n");
		}
	}

	void MakeExtensionsPackage(const fs::path& Package, int Count)
	{
		fs::create_directories(Package / "Files");
		for (int Index = 0; Index < Count; ++Index)
		{
			std::ofstream(Package / "Files" / (Numbered("f", Index, 6) + Numbered(".e", Index, 6)));
		}
	}

	fs::path BenchDataFolder()
	{
		// <build>/bench/analyze_bench -> <build>/bench-data
		return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bench-data" / LayoutVersion;
	}

	/** The package of one kind and size under Data, made first when it is missing or was left half made. */
	void PreparePackage(const fs::path& Data, const std::string& Name, const std::function<void(const fs::path&)>& Make)
	{
		const fs::path Folder = Data / Name;
		const fs::path Done = Folder / "complete";
		if (fs::exists(Done))
		{
			return;
		}
		std::printf("making the package %s under %s (once)\n", Name.c_str(), Data.string().c_str());
		std::fflush(stdout);
		fs::remove_all(Folder);
		fs::create_directories(Folder / "package");
		Make(Folder / "package");
		WriteText(Done, "");
	}


	struct FMeasure
	{
		double Seconds = 0.0;
		int32 Items = 0;
		int32 Problems = 0;
		int32 Needs = 0;
	};

	FMeasure Analyze(const fs::path& Package, const fs::path& Project, int Repeats)
	{
		FVelumoEngineInfo EngineInfo;
		EngineInfo.EngineVersion = FEngineVersion::Current();
		FMeasure Measure;
		Measure.Seconds = VelumoBench::BestSeconds(Repeats, [&]()
		{
			const FVelumoPackageAnalysis Analysis = FVelumoPackageAnalyzer::AnalyzePackage(ToFString(Package), ToFString(Project),
				EngineInfo, TArray<FVelumoEditorPlugin>(), false, nullptr);
			Measure.Items = Analysis.Plan.Items.Num();
			Measure.Problems = Analysis.Plan.Problems.Num();
			Measure.Needs = Analysis.Dependencies.Num();
		});
		return Measure;
	}

	/** A kind of package at its two sizes: Units (files, names, plugins) at the first size, and how to make it. */
	struct FPackageKind
	{
		const char* Name;
		const char* Unit;
		int Units;
		/** Listing one file is no floor to compare with. */
		bool bCompareWithFind;
		std::function<void(const fs::path&, int)> Make;
	};
}

int main()
{
	UE::Host::SetGameThread();
	const fs::path Data = BenchDataFolder();
	const fs::path Project = Data / "project";
	fs::create_directories(Project / "Content");
	fs::create_directories(Project / "Plugins" / "Extern00");
	const std::vector<char> Asset = SaveTemplateAsset(Data);
	if (Asset.size() < 64)
	{
		std::fprintf(stderr, "analyze_bench: the engine did not save the template asset\n");
		return 1;
	}

	const FPackageKind Kinds[] =
	{
		{ "plain", "file", 20000, true, [&Asset](const fs::path& Package, int Scale) { MakePackage(Package, Asset, Scale); } },
		{ "mount names in one asset", "name", 20000, false, [](const fs::path& Package, int Scale) { MakeMountNamesPackage(Package, 20000 * Scale); } },
		{ "plugin folders", "plugin", 16000, true, [](const fs::path& Package, int Scale) { MakePluginFoldersPackage(Package, 16000 * Scale); } },
		{ "distinct extensions", "file", 40000, true, [](const fs::path& Package, int Scale) { MakeExtensionsPackage(Package, 40000 * Scale); } },
	};
	for (const FPackageKind& Kind : Kinds)
	{
		double PerUnit[2] = {};
		double OverFloor[2] = {};
		for (int Step = 0; Step < 2; ++Step)
		{
			const int Scale = Step == 0 ? 1 : Growth;
			const int Units = Kind.Units * Scale;
			std::string Folder = std::string(Kind.Name) + "-" + std::to_string(Units);
			std::replace(Folder.begin(), Folder.end(), ' ', '-');
			PreparePackage(Data, Folder, [&Kind, Scale](const fs::path& Package) { Kind.Make(Package, Scale); });
			const fs::path Package = Data / Folder / "package";
			const FMeasure Measure = Analyze(Package, Project, 3);
			PerUnit[Step] = Measure.Seconds * 1.0e6 / Units;
			std::printf("analyze %s, %d %ss: %.2f us per %s (%d items, %d problems, %d needs)\n", Kind.Name, Units, Kind.Unit,
				PerUnit[Step], Kind.Unit, Measure.Items, Measure.Problems, Measure.Needs);
			if (Kind.bCompareWithFind)
			{
				const double Find = VelumoBench::BestSeconds(3, [&]() { VelumoBench::RunTool({ "find", Package.string(), "-type", "f" }); });
				OverFloor[Step] = Find > 0.0 ? Measure.Seconds / Find : 0.0;
				VelumoBench::PrintRatio("analyze " + Folder, Measure.Seconds, "find -type f", Find);
			}
		}
		std::printf("analyze %s, %d to %d %ss: time per %s x%.2f", Kind.Name, Kind.Units, Kind.Units * Growth, Kind.Unit, Kind.Unit,
			PerUnit[0] > 0.0 ? PerUnit[1] / PerUnit[0] : 0.0);
		if (Kind.bCompareWithFind && OverFloor[0] > 0.0)
		{
			std::printf(", ratio to find x%.2f", OverFloor[1] / OverFloor[0]);
		}
		std::printf("\n");
		std::fflush(stdout);
	}

	const std::vector<VelumoBench::FHostileArchive> Hostile = VelumoBench::PrepareHostileArchives(Data.parent_path());
	if (Hostile.empty())
	{
		std::fprintf(stderr, "analyze_bench: the hostile archives are missing\n");
		return 1;
	}
	VelumoBench::FScratchDir Scratch("analyze");
	const FString Work = ToFString(Scratch.Path / "work");
	FVelumoEngineInfo EngineInfo;
	EngineInfo.EngineVersion = FEngineVersion::Current();
	for (const VelumoBench::FHostileArchive& Case : Hostile)
	{
		const TArray<FString> Volumes = { ToFString(Case.Path) };
		EVelumoExtractStatus Status = EVelumoExtractStatus::Ok;
		int32 Items = 0;
		const double Seconds = VelumoBench::BestSeconds(3, [&]()
		{
			fs::remove_all(Scratch.Path / "work");
			const int32 NotCancelled = 0;
			const FVelumoExtractResult Extract = FVelumoArchiveExtractor::Extract(Volumes, Work, 0, &NotCancelled);
			Status = Extract.Status;
			if (Extract.Status == EVelumoExtractStatus::Ok)
			{
				Items = FVelumoPackageAnalyzer::AnalyzePackage(Extract.RootDir, ToFString(Project), EngineInfo, TArray<FVelumoEditorPlugin>(),
					false, &NotCancelled).Plan.Items.Num();
			}
		});
		std::printf("prepare hostile %s: %s (%d items) in %.3f s\n", Case.Label.c_str(), VelumoBench::ExtractStatusName(Status), Items, Seconds);
		std::fflush(stdout);
	}
	return 0;
}
