#include "SampleResources.h"

#include "Tests/VelumoTestPackages.h"

#include "Containers/StringConv.h"
#include "HAL/FileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <archive.h>
#include <archive_entry.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{
	std::string ToUtf8(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	bool Fail(const FString& What)
	{
		std::fprintf(stderr, "LocalSite: could not make %s\n", TCHAR_TO_UTF8(*What));
		return false;
	}

	/** Zips every file under Stage, names relative to it, stored or deflated; replaces Zip whole. */
	bool ZipFolder(const FString& Stage, const FString& Zip, bool bStore)
	{
		TArray<FString> Files;
		IFileManager::Get().FindFilesRecursive(Files, *Stage, TEXT("*"), true, false);
		Files.Sort();
		const FString Temp = Zip + TEXT(".tmp");
		archive* Writer = archive_write_new();
		archive_write_set_format_zip(Writer);
		archive_write_set_options(Writer, bStore ? "zip:compression=store" : "zip:compression=deflate");
		bool bOk = archive_write_open_filename(Writer, ToUtf8(Temp).c_str()) == ARCHIVE_OK;
		std::vector<char> Buffer(1 << 20);
		for (int32 Index = 0; bOk && Index < Files.Num(); ++Index)
		{
			FString Relative = Files[Index];
			FPaths::MakePathRelativeTo(Relative, *(Stage + TEXT("/")));
			std::ifstream In(ToUtf8(Files[Index]), std::ios::binary);
			archive_entry* Entry = archive_entry_new();
			archive_entry_set_pathname_utf8(Entry, ToUtf8(Relative).c_str());
			archive_entry_set_size(Entry, IFileManager::Get().FileSize(*Files[Index]));
			archive_entry_set_filetype(Entry, AE_IFREG);
			archive_entry_set_perm(Entry, 0644);
			archive_entry_set_mtime(Entry, 1790000000, 0);
			bOk = In && archive_write_header(Writer, Entry) == ARCHIVE_OK;
			while (bOk && In)
			{
				In.read(Buffer.data(), static_cast<std::streamsize>(Buffer.size()));
				const std::streamsize Read = In.gcount();
				bOk = Read == 0 || archive_write_data(Writer, Buffer.data(), static_cast<size_t>(Read)) == Read;
			}
			archive_entry_free(Entry);
		}
		bOk = archive_write_close(Writer) == ARCHIVE_OK && bOk;
		archive_write_free(Writer);
		return bOk && IFileManager::Get().Move(*Zip, *Temp);
	}

	/** A small RGB PNG of a smooth pattern, as a photo's stand-in; the editor's image import decodes it. */
	/** RGB pixels, row after row. */
	bool SavePng(const FString& File, uint32 Width, uint32 Height, const std::vector<uint8>& Pixels)
	{
		png_image Image = {};
		Image.version = PNG_IMAGE_VERSION;
		Image.width = Width;
		Image.height = Height;
		Image.format = PNG_FORMAT_RGB;
		IFileManager::Get().MakeDirectory(*FPaths::GetPath(File), true);
		const bool bOk = png_image_write_to_file(&Image, ToUtf8(File).c_str(), 0, Pixels.data(), 0, nullptr) != 0;
		png_image_free(&Image);
		return bOk;
	}

	bool WritePng(const FString& File, uint32 Width, uint32 Height, uint8 Tint)
	{
		std::vector<uint8> Pixels(static_cast<size_t>(Width) * Height * 3);
		for (uint32 Y = 0; Y < Height; ++Y)
		{
			for (uint32 X = 0; X < Width; ++X)
			{
				uint8* Pixel = &Pixels[(static_cast<size_t>(Y) * Width + X) * 3];
				Pixel[0] = static_cast<uint8>(X * 255 / Width);
				Pixel[1] = static_cast<uint8>(Y * 255 / Height);
				Pixel[2] = Tint;
			}
		}
		return SavePng(File, Width, Height, Pixels);
	}

	/** A photo-like scan that does not compress, so that a run's download lasts long enough to show its progress. */
	bool WriteScanPng(const FString& File, uint32 Width, uint32 Height)
	{
		std::vector<uint8> Pixels(static_cast<size_t>(Width) * Height * 3);
		uint32 State = 0x9E3779B9u;
		for (uint8& Channel : Pixels)
		{
			State = State * 1664525u + 1013904223u;
			Channel = static_cast<uint8>(State >> 24);
		}
		return SavePng(File, Width, Height, Pixels);
	}

	bool WriteText(const FString& File, const FString& Text)
	{
		return FFileHelper::SaveStringToFile(Text, *File, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
	}

	/** A package file of the pack's content: a real summary and name table, nothing loadable. */
	bool WritePackage(const FString& Stage, const FString& GamePath, const TArray<FString>& Names)
	{
		const FString File = FPaths::Combine(Stage, TEXT("Content"), GamePath.Mid(6)) + TEXT(".uasset");
		IFileManager::Get().MakeDirectory(*FPaths::GetPath(File), true);
		return VelumoTestPackages::WritePackageWithNames(File, GamePath, Names);
	}

	bool MakeStoneKit(const FString& Stage)
	{
		return WritePackage(Stage, TEXT("/Game/StoneKit/Rock"), { TEXT("/Game/StoneKit/Materials/M_Stone"), TEXT("StaticMesh") })
			&& WritePackage(Stage, TEXT("/Game/StoneKit/Pebble"), { TEXT("/Game/StoneKit/Materials/M_Stone"), TEXT("StaticMesh") })
			&& WritePackage(Stage, TEXT("/Game/StoneKit/Materials/M_Stone"), { TEXT("/Script/Engine.Material"), TEXT("Material") })
			&& WriteText(FPaths::Combine(Stage, TEXT("README.txt")), TEXT("Stone Kit: two rocks and their material.\n"))
			&& WriteScanPng(FPaths::Combine(Stage, TEXT("SourceArt/rock_scan.png")), 1280, 1024);
	}

	/** A plugin whose descriptor and assets ask for the engine's Water plugin, which projects have off by default. */
	bool MakeTreeTools(const FString& Stage)
	{
		const FString Plugin = FPaths::Combine(Stage, TEXT("Plugins/TreeTools"));
		const FString Descriptor = TEXT(
			"{\n"
			"\t\"FileVersion\": 3,\n"
			"\t\"Version\": 1,\n"
			"\t\"VersionName\": \"1.0\",\n"
			"\t\"FriendlyName\": \"Tree Tools\",\n"
			"\t\"CanContainContent\": true,\n"
			"\t\"Plugins\": [ { \"Name\": \"Water\", \"Enabled\": true } ]\n"
			"}\n");
		const FString Leaf = FPaths::Combine(Plugin, TEXT("Content/Leaves/Leaf.uasset"));
		IFileManager::Get().MakeDirectory(*FPaths::GetPath(Leaf), true);
		return WriteText(FPaths::Combine(Plugin, TEXT("TreeTools.uplugin")), Descriptor)
			&& VelumoTestPackages::WritePackageWithNames(Leaf, TEXT("/TreeTools/Leaves/Leaf"),
				{ TEXT("/Water/Materials/M_Shore"), TEXT("/Script/Engine.StaticMesh") });
	}

	bool MakeRockPhotos(const FString& Stage)
	{
		return WritePng(FPaths::Combine(Stage, TEXT("Textures/rock_albedo.png")), 64, 64, 90)
			&& WritePng(FPaths::Combine(Stage, TEXT("Textures/rock_normal.png")), 64, 64, 255);
	}

	/** Appends Bytes (whole mebibytes) of pseudo-random bytes to File. */
	bool AppendNoise(const FString& File, int64 Bytes, std::mt19937_64& Random)
	{
		std::vector<uint64> Noise((1 << 20) / sizeof(uint64));
		std::ofstream Out(ToUtf8(File), std::ios::binary | std::ios::app);
		bool bOk = static_cast<bool>(Out);
		for (int64 Written = 0; bOk && Written < Bytes; Written += 1 << 20)
		{
			for (uint64& Word : Noise)
			{
				Word = Random();
			}
			Out.write(reinterpret_cast<const char*>(Noise.data()), 1 << 20);
			bOk = static_cast<bool>(Out);
		}
		return bOk;
	}

	/** Stage, zip, clean up: the folder holds only finished zips. */
	bool MakeOne(const FString& Folder, const FString& Slug, bool (*Fill)(const FString&), bool bStore)
	{
		const FString Stage = FPaths::Combine(Folder, TEXT(".stage-") + Slug);
		IFileManager::Get().DeleteDirectory(*Stage, false, true);
		const bool bOk = IFileManager::Get().MakeDirectory(*Stage, true) && Fill(Stage)
			&& ZipFolder(Stage, FPaths::Combine(Folder, Slug + TEXT(".zip")), bStore);
		IFileManager::Get().DeleteDirectory(*Stage, false, true);
		return bOk || Fail(Slug);
	}
}

namespace LocalSite
{
	bool MakeSamples(const FString& Folder)
	{
		return MakeOne(Folder, TEXT("stone-kit"), &MakeStoneKit, false)
			&& MakeOne(Folder, TEXT("tree-tools"), &MakeTreeTools, false)
			&& MakeOne(Folder, TEXT("rock-photos"), &MakeRockPhotos, false);
	}

	bool MakeBenchPack(const FString& Folder, int64 TotalBytes)
	{
		constexpr int64 FileBytes = 64ll << 20;
		const FString Stage = FPaths::Combine(Folder, TEXT(".stage-bench-pack"));
		IFileManager::Get().DeleteDirectory(*Stage, false, true);
		std::mt19937_64 Random(20261214);
		bool bOk = true;
		for (int64 Index = 0; bOk && Index * FileBytes < TotalBytes; ++Index)
		{
			const FString GamePath = FString::Printf(TEXT("/Game/BenchPack/Block%03lld"), Index);
			// The bulk data after the header: incompressible, like a store's texture data.
			bOk = WritePackage(Stage, GamePath, { TEXT("/Script/Engine.Texture2D"), TEXT("Texture2D") })
				&& AppendNoise(FPaths::Combine(Stage, TEXT("Content"), GamePath.Mid(6)) + TEXT(".uasset"), FileBytes, Random);
		}
		bOk = bOk && ZipFolder(Stage, FPaths::Combine(Folder, TEXT("bench-pack.zip")), true);
		IFileManager::Get().DeleteDirectory(*Stage, false, true);
		return bOk || Fail(TEXT("bench-pack"));
	}

	bool MakeBenchRelease(const FString& Folder, int64 TotalBytes, const FString& EngineText)
	{
		const FString Stage = FPaths::Combine(Folder, TEXT(".stage-bench-release"));
		IFileManager::Get().DeleteDirectory(*Stage, false, true);
		std::mt19937_64 Random(20261215);
		const FString Descriptor = FString::Printf(
			TEXT("{\n\t\"FileVersion\": 3,\n\t\"VersionName\": \"%s\",\n\t\"FriendlyName\": \"Velumo\",\n\t\"EngineVersion\": \"%s.0\"\n}\n"),
			BenchReleaseVersion, *EngineText);
		const FString Binaries = FPaths::Combine(Stage, TEXT("Binaries/Win64"));
		const FString Zip = FPaths::Combine(Folder, BenchReleaseFile);
		const bool bOk = WriteText(FPaths::Combine(Stage, TEXT("Velumo.uplugin")), Descriptor)
			&& WriteText(FPaths::Combine(Binaries, TEXT("UnrealEditor-Velumo.dll")), TEXT("the bench release's module\n"))
			&& AppendNoise(FPaths::Combine(Binaries, TEXT("UnrealEditor-Velumo.pdb")), FMath::Max<int64>(TotalBytes, 1 << 20), Random)
			&& ZipFolder(Stage, Zip, true);
		IFileManager::Get().DeleteDirectory(*Stage, false, true);
		return bOk || Fail(BenchReleaseFile);
	}

	FString TitleForSlug(const FString& Slug)
	{
		TArray<FString> Words;
		Slug.ParseIntoArray(Words, TEXT("-"), true);
		for (FString& Word : Words)
		{
			Word[0] = FChar::ToUpper(Word[0]);
		}
		return FString::Join(Words, TEXT(" "));
	}
}
