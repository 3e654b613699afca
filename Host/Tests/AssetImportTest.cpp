#include "CoreMinimal.h"
#include "AssetToolsModule.h"
#include "AutomatedAssetImportData.h"
#include "Containers/StringConv.h"
#include "Engine/Texture2D.h"
#include "FileHelpers.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformFileManager.h"
#include "HostSupport/HostGameThread.h"
#include "HostSupport/HostSlowTask.h"
#include "IAssetTools.h"
#include "Misc/Base64.h"
#include "Misc/FeedbackContext.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Misc/ScopedSlowTask.h"
#include "Modules/ModuleManager.h"
#include "Serialization/MemoryReader.h"
#include "UObject/Package.h"
#include "UObject/PackageFileSummary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
	/** 1 x 1, one RGBA pixel. */
	const TCHAR* const OnePixelPng = TEXT("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");

	std::string Narrow(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	FString ToF(const std::string& Text)
	{
		return FString(UTF8_TO_TCHAR(Text.c_str()));
	}

	/** A scratch folder mounted as /HostImportN/, so imports land in it and nowhere else. */
	class FImportScratch
	{
	public:
		FImportScratch()
		{
			static std::atomic<int> Counter{0};
			const std::string Name = "Import" + std::to_string(::getpid()) + "x" + std::to_string(Counter++);
			Root = fs::path(VELUMO_TEST_STAGE_DIR) / "HostTests" / Name;
			fs::remove_all(Root);
			fs::create_directories(Root / "Content");
			MountPoint = ToF("/Host" + Name + "/");
			FPackageName::RegisterMountPoint(MountPoint, ToF((Root / "Content").string()));
			UE::Host::SetGameThread();
		}

		~FImportScratch()
		{
			FPackageName::UnRegisterMountPoint(MountPoint, ToF((Root / "Content").string()));
			std::error_code Error;
			fs::remove_all(Root, Error);
		}

		FString WriteFile(const char* Name, const TArray<uint8>& Bytes) const
		{
			const FString File = ToF((Root / Name).string());
			EXPECT_TRUE(FFileHelper::SaveArrayToFile(Bytes, *File));
			return File;
		}

		FString Destination() const
		{
			return MountPoint + TEXT("Pictures");
		}

		fs::path Root;
		FString MountPoint;
	};

	TArray<uint8> PngBytes()
	{
		TArray<uint8> Bytes;
		EXPECT_TRUE(FBase64::Decode(OnePixelPng, Bytes));
		return Bytes;
	}

	TArray<UObject*> Import(const TArray<FString>& Files, const FString& Destination, bool bReplaceExisting = false)
	{
		UAutomatedAssetImportData* Data = NewObject<UAutomatedAssetImportData>(GetTransientPackage());
		Data->Filenames = Files;
		Data->DestinationPath = Destination;
		Data->bReplaceExisting = bReplaceExisting;
		return FModuleManager::LoadModuleChecked<FAssetToolsModule>("AssetTools").Get().ImportAssetsAutomated(Data);
	}

	/** Lines the slow task prints, kept instead of logged. */
	class FRecordingContext : public FFeedbackContext
	{
	public:
		virtual void Serialize(const TCHAR* V, ELogVerbosity::Type, const FName&) override
		{
			Lines.push_back(Narrow(V));
		}
		std::vector<std::string> Lines;
	};
}

TEST(AssetImport, PngBecomesATextureSavedAsAPackageFile)
{
	FImportScratch Scratch;
	const FString Png = Scratch.WriteFile("Rock Face.png", PngBytes());
	const TArray<UObject*> Objects = Import({ Png }, Scratch.Destination());
	ASSERT_EQ(Objects.Num(), 1);
	const UTexture2D* Texture = Cast<UTexture2D>(Objects[0]);
	ASSERT_NE(Texture, nullptr);
	EXPECT_EQ(Texture->GetSizeX(), 1);
	EXPECT_EQ(Texture->GetSizeY(), 1);
	EXPECT_EQ(Texture->Source.GetFormat(), TSF_BGRA8);
	EXPECT_EQ(Texture->Source.GetMipData().Num(), 4);
	UPackage* Package = Texture->GetOutermost();
	// Characters an object name cannot hold become "_", as the editor names imported assets.
	EXPECT_EQ(Narrow(Package->GetName()), Narrow(Scratch.Destination()) + "/Rock_Face");
	EXPECT_TRUE(Package->IsDirty());
	EXPECT_FALSE(FPackageName::DoesPackageExist(Package->GetName()));

	ASSERT_TRUE(UEditorLoadingAndSavingUtils::SavePackages({ Package }, false));
	FString File;
	ASSERT_TRUE(FPackageName::DoesPackageExist(Package->GetName(), &File));
	EXPECT_EQ(Narrow(File), (Scratch.Root / "Content" / "Pictures" / "Rock_Face.uasset").string());
	EXPECT_FALSE(Package->IsDirty());
	TArray<uint8> Bytes;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Bytes, *File));
	FMemoryReader Reader(Bytes);
	FPackageFileSummary Summary;
	Reader << Summary;
	EXPECT_FALSE(Reader.IsError());
	EXPECT_EQ(Narrow(Summary.PackageName), Narrow(Package->GetName()));
	const std::string Text(reinterpret_cast<const char*>(Bytes.GetData()), Bytes.Num());
	EXPECT_NE(Text.find("Texture2D"), std::string::npos);
	EXPECT_NE(Text.find("/Script/Engine"), std::string::npos);
}

TEST(AssetImport, DamagedUnknownAndExistingFilesImportNothing)
{
	FImportScratch Scratch;
	TArray<uint8> Cut = PngBytes();
	Cut.SetNum(50);
	TArray<uint8> Wrong = PngBytes();
	Wrong[20] ^= 0xFF;
	const FString Good = Scratch.WriteFile("good.png", PngBytes());
	const FString Short = Scratch.WriteFile("short.png", Cut);
	const FString BadHeader = Scratch.WriteFile("badcrc.png", Wrong);
	const FString Text = Scratch.WriteFile("picture.png.txt", PngBytes());
	const FString Mesh = Scratch.WriteFile("rock.fbx", PngBytes());

	for (const FString& File : { Short, BadHeader, Text, Mesh })
	{
		EXPECT_EQ(Import({ File }, Scratch.Destination()).Num(), 0) << Narrow(File);
	}
	EXPECT_EQ(Import({ Good }, TEXT("/NotMounted/Pictures")).Num(), 0);
	EXPECT_EQ(Import({ Good }, Scratch.Destination() + TEXT("/Bad Name")).Num(), 0);

	const TArray<UObject*> First = Import({ Short, Good }, Scratch.Destination());
	ASSERT_EQ(First.Num(), 1);
	EXPECT_EQ(Import({ Good }, Scratch.Destination()).Num(), 0) << "in memory, not replaced";
	UPackage* Package = First[0]->GetOutermost();
	ASSERT_TRUE(UEditorLoadingAndSavingUtils::SavePackages({ Package }, true));
	const TArray<UObject*> Replaced = Import({ Good }, Scratch.Destination(), true);
	ASSERT_EQ(Replaced.Num(), 1);
	EXPECT_NE(Replaced[0], First[0]);
	EXPECT_EQ(Replaced[0]->GetOutermost(), Package) << "the new asset takes the old one's package";
}

TEST(AssetImport, SlowTaskDialogPrintsItsProgressAndTheScriptedCancel)
{
	FRecordingContext Context;
	{
		FScopedSlowTask Task(3.0f, FText::FromString(TEXT("Working...")), true, Context);
		EXPECT_TRUE(Context.Lines.empty()) << "nothing printed before the dialog";
		Task.MakeDialog(true, false);
		Task.EnterProgressFrame(1.0f, FText::FromString(TEXT("first")));
		Task.EnterProgressFrame(1.0f, FText::FromString(TEXT("second")));
	}
	ASSERT_EQ(Context.Lines.size(), 3u);
	EXPECT_EQ(Context.Lines[0], "Progress 0%: Working...");
	EXPECT_EQ(Context.Lines[1], "Progress 0%: first");
	EXPECT_EQ(Context.Lines[2], "Progress 33%: second");

	FRecordingContext Quiet;
	{
		FScopedSlowTask Task(2.0f, FText::FromString(TEXT("no dialog")), true, Quiet);
		Task.EnterProgressFrame(1.0f);
	}
	EXPECT_TRUE(Quiet.Lines.empty());

	UE::Host::SetSlowTaskCancelAfterFrames(2);
	{
		FScopedSlowTask Task(5.0f, FText(), true, Context);
		Task.MakeDialog(true);
		Task.EnterProgressFrame();
		EXPECT_FALSE(Task.ShouldCancel());
		Task.EnterProgressFrame();
		EXPECT_TRUE(Task.ShouldCancel());
	}
	{
		FScopedSlowTask Task(5.0f, FText(), true, Context);
		Task.MakeDialog(false);
		Task.EnterProgressFrame();
		Task.EnterProgressFrame();
		EXPECT_FALSE(Task.ShouldCancel()) << "no cancel button, no cancel";
	}
	UE::Host::SetSlowTaskCancelAfterFrames(INDEX_NONE);
}

namespace
{
	/** Passes everything down and counts moves, as an engine wrapper layer would. */
	class FCountingPlatformFile final : public IPlatformFile
	{
	public:
		using IPlatformFile::IterateDirectory;
		using IPlatformFile::IterateDirectoryStat;
		virtual bool Initialize(IPlatformFile* Inner, const TCHAR*) override { Lower = Inner; return true; }
		virtual IPlatformFile* GetLowerLevel() override { return Lower; }
		virtual void SetLowerLevel(IPlatformFile* NewLowerLevel) override { Lower = NewLowerLevel; }
		virtual const TCHAR* GetName() const override { return TEXT("Counting"); }
		virtual bool FileExists(const TCHAR* F) override { return Lower->FileExists(F); }
		virtual int64 FileSize(const TCHAR* F) override { return Lower->FileSize(F); }
		virtual bool DeleteFile(const TCHAR* F) override { return Lower->DeleteFile(F); }
		virtual bool IsReadOnly(const TCHAR* F) override { return Lower->IsReadOnly(F); }
		virtual bool MoveFile(const TCHAR* To, const TCHAR* From) override { ++Moves; return !bFailMoves && Lower->MoveFile(To, From); }
		virtual bool SetReadOnly(const TCHAR* F, bool b) override { return Lower->SetReadOnly(F, b); }
		virtual FDateTime GetTimeStamp(const TCHAR* F) override { return Lower->GetTimeStamp(F); }
		virtual void SetTimeStamp(const TCHAR* F, FDateTime D) override { Lower->SetTimeStamp(F, D); }
		virtual FDateTime GetAccessTimeStamp(const TCHAR* F) override { return Lower->GetAccessTimeStamp(F); }
		virtual FString GetFilenameOnDisk(const TCHAR* F) override { return Lower->GetFilenameOnDisk(F); }
		virtual IFileHandle* OpenRead(const TCHAR* F, bool b) override { return Lower->OpenRead(F, b); }
		virtual IFileHandle* OpenWrite(const TCHAR* F, bool a, bool b) override { return Lower->OpenWrite(F, a, b); }
		virtual bool DirectoryExists(const TCHAR* D) override { return Lower->DirectoryExists(D); }
		virtual bool CreateDirectory(const TCHAR* D) override { return Lower->CreateDirectory(D); }
		virtual bool DeleteDirectory(const TCHAR* D) override { return Lower->DeleteDirectory(D); }
		virtual FFileStatData GetStatData(const TCHAR* F) override { return Lower->GetStatData(F); }
		virtual bool IterateDirectory(const TCHAR* D, FDirectoryVisitor& V) override { return Lower->IterateDirectory(D, V); }
		virtual bool IterateDirectoryStat(const TCHAR* D, FDirectoryStatVisitor& V) override { return Lower->IterateDirectoryStat(D, V); }

		IPlatformFile* Lower = nullptr;
		int32 Moves = 0;
		bool bFailMoves = false;
	};
}

TEST(AssetImport, FileManagerGoesThroughAWrapperLayerOnTop)
{
	FImportScratch Scratch;
	const FString From = Scratch.WriteFile("a.txt", PngBytes());
	const FString To = ToF((Scratch.Root / "b.txt").string());
	IPlatformFile& Physical = FPlatformFileManager::Get().GetPlatformFile();
	FCountingPlatformFile Counting;
	ASSERT_TRUE(Counting.Initialize(&Physical, TEXT("")));
	FPlatformFileManager::Get().SetPlatformFile(Counting);
	Counting.bFailMoves = true;
	EXPECT_FALSE(IFileManager::Get().Move(*To, *From, false, false, true, true));
	Counting.bFailMoves = false;
	EXPECT_TRUE(IFileManager::Get().Move(*To, *From, false, false, true, true));
	FPlatformFileManager::Get().SetPlatformFile(Physical);
	EXPECT_EQ(Counting.Moves, 2);
	EXPECT_TRUE(IFileManager::Get().FileExists(*To));
	EXPECT_EQ(&FPlatformFileManager::Get().GetPlatformFile(), &Physical);
}
