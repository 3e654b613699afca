#include "CoreMinimal.h"
#include "Containers/StringConv.h"
#include "Curves/CurveFloat.h"
#include "HAL/FileManager.h"
#include "Misc/EngineVersion.h"
#include "Misc/FileHelper.h"
#include "Misc/PackageName.h"
#include "Serialization/MemoryReader.h"
#include "Serialization/MemoryWriter.h"
#include "UObject/ObjectRedirector.h"
#include "UObject/Package.h"
#include "UObject/PackageFileSummary.h"
#include "UObject/SavePackage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
	std::string Narrow(const FString& Text)
	{
		return std::string(TCHAR_TO_UTF8(*Text));
	}

	FString ToF(const std::string& Text)
	{
		return FString(UTF8_TO_TCHAR(Text.c_str()));
	}

	class FScratch
	{
	public:
		FScratch()
		{
			static std::atomic<int> Counter{0};
			Root = fs::path(VELUMO_TEST_STAGE_DIR) / "HostTests" / ("Packages-" + std::to_string(::getpid()) + "-" + std::to_string(Counter++));
			fs::remove_all(Root);
			fs::create_directories(Root);
		}

		~FScratch()
		{
			std::error_code Error;
			fs::remove_all(Root, Error);
		}

		FString File(const char* Name) const
		{
			return ToF((Root / Name).string());
		}

		fs::path Root;
	};

	/** A curve asset in a new package, saved to File; the objects are let go afterwards. */
	bool SaveCurve(const FString& PackageName, const FString& File, uint32 SaveFlags = SAVE_None, bool bByteSwap = false)
	{
		UPackage* Package = CreatePackage(*PackageName);
		UCurveFloat* Curve = NewObject<UCurveFloat>(Package, FPackageName::GetShortFName(PackageName), RF_Public | RF_Standalone);
		FSavePackageArgs Args;
		Args.TopLevelFlags = RF_Public | RF_Standalone;
		Args.SaveFlags = SaveFlags;
		Args.bForceByteSwapping = bByteSwap;
		const bool bSaved = UPackage::SavePackage(Package, Curve, *File, Args);
		Curve->ClearFlags(RF_Public | RF_Standalone);
		Curve->MarkAsGarbage();
		Package->MarkAsGarbage();
		return bSaved;
	}

	struct FReadPackage
	{
		FPackageFileSummary Summary;
		TArray<FString> Names;
		bool bError = false;
		int64 FileSize = 0;
		uint32 Footer = 0;
	};

	/** What a reader of the file sees: the summary, then the name table in the file's own versions. */
	FReadPackage ReadPackage(const FString& File)
	{
		FReadPackage Result;
		TArray<uint8> Bytes;
		if (!FFileHelper::LoadFileToArray(Bytes, *File))
		{
			Result.bError = true;
			return Result;
		}
		Result.FileSize = Bytes.Num();
		FMemoryReader Reader(Bytes);
		Reader << Result.Summary;
		Reader.SetUEVer(Result.Summary.GetFileVersionUE());
		Reader.SetLicenseeUEVer(Result.Summary.GetFileVersionLicenseeUE());
		Reader.Seek(Result.Summary.NameOffset);
		for (int32 Index = 0; Index < Result.Summary.NameCount && !Reader.IsError(); ++Index)
		{
			FNameEntrySerialized Entry(ENAME_LinkerConstructor);
			Reader << Entry;
			Result.Names.Add(Entry.GetPlainNameString());
		}
		Reader.Seek(Bytes.Num() - 4);
		Reader << Result.Footer;
		Result.bError = Reader.IsError();
		return Result;
	}

	TArray<uint8> SummaryBytes(const FPackageFileSummary& Source)
	{
		TArray<uint8> Bytes;
		FMemoryWriter Writer(Bytes);
		FPackageFileSummary Copy = Source;
		Writer << Copy;
		return Bytes;
	}

	FPackageFileSummary CurrentSummary(const TCHAR* PackageName)
	{
		FPackageFileSummary Summary;
		const FPackageFileVersion Current = GPackageFileUEVersion();
		Summary.Tag = static_cast<int32>(PACKAGE_FILE_TAG);
		Summary.SetFileVersions(Current.FileVersionUE4, Current.FileVersionUE5, GPackageFileLicenseeUEVersion());
		Summary.PackageName = PackageName;
		Summary.SavedByEngineVersion = FEngineVersion::Current();
		Summary.CompatibleWithEngineVersion = FEngineVersion::CompatibleWith();
		Summary.Generations.Add(FGenerationInfo(1, 2));
		return Summary;
	}

	void PatchInt32(TArray<uint8>& Bytes, int32 Offset, int32 Value)
	{
		for (int32 Byte = 0; Byte < 4; ++Byte)
		{
			Bytes[Offset + Byte] = static_cast<uint8>((static_cast<uint32>(Value) >> (8 * Byte)) & 0xFF);
		}
	}
}

TEST(Packages, SavedCurveCarriesTheCurrentSummaryAndItsNames)
{
	FScratch Scratch;
	const FString File = Scratch.File("Nested/Folder/Oak.uasset");
	ASSERT_TRUE(SaveCurve(TEXT("/Game/HostTest/Oak"), File));

	const FReadPackage Read = ReadPackage(File);
	ASSERT_FALSE(Read.bError);
	const FPackageFileSummary& Summary = Read.Summary;
	EXPECT_EQ(static_cast<uint32>(Summary.Tag), PACKAGE_FILE_TAG);
	EXPECT_EQ(Read.Footer, PACKAGE_FILE_TAG);
	EXPECT_EQ(Summary.GetFileVersionUE(), GPackageFileUEVersion());
	EXPECT_EQ(Summary.GetFileVersionUE().FileVersionUE4, 522);
	EXPECT_EQ(Summary.GetFileVersionUE().FileVersionUE5, 1009);
	EXPECT_FALSE(Summary.bUnversioned);
	EXPECT_EQ(Narrow(Summary.PackageName), "/Game/HostTest/Oak");
	EXPECT_TRUE(Summary.SavedByEngineVersion.ExactMatch(FEngineVersion::Current()));
	EXPECT_EQ(Summary.SavedByEngineVersion.GetMajor(), 5);
	EXPECT_EQ(Summary.SavedByEngineVersion.GetMinor(), 3);
	EXPECT_EQ(Summary.ExportCount, 1);
	EXPECT_GE(Summary.ImportCount, 3);
	EXPECT_GT(Summary.NameOffset, 0);
	EXPECT_LE(Summary.TotalHeaderSize, Read.FileSize);
	EXPECT_EQ(Summary.Generations.Num(), 1);

	for (const char* Expected : { "/Game/HostTest/Oak", "/Script/CoreUObject", "/Script/Engine", "CurveFloat", "Default__CurveFloat", "Oak", "None" })
	{
		EXPECT_TRUE(Read.Names.Contains(ToF(Expected))) << Expected;
	}
	EXPECT_EQ(Read.Names.Num(), Summary.NameCount);
}

TEST(Packages, RedirectorImportsItsDestinationPackage)
{
	FScratch Scratch;
	UPackage* TargetPackage = CreatePackage(TEXT("/Script/HostFakeModule"));
	UCurveFloat* Target = NewObject<UCurveFloat>(TargetPackage, FName(TEXT("Target")), RF_Public | RF_Standalone);
	UPackage* Package = CreatePackage(TEXT("/Game/HostTest/Moved"));
	UObjectRedirector* Redirector = NewObject<UObjectRedirector>(Package, FName(TEXT("Moved")), RF_Public | RF_Standalone);
	Redirector->DestinationObject = Target;
	FSavePackageArgs Args;
	Args.TopLevelFlags = RF_Public | RF_Standalone;
	const FString File = Scratch.File("Moved.uasset");
	ASSERT_TRUE(UPackage::SavePackage(Package, Redirector, *File, Args));

	const FReadPackage Read = ReadPackage(File);
	ASSERT_FALSE(Read.bError);
	for (const char* Expected : { "/Script/HostFakeModule", "Target", "/Script/CoreUObject", "ObjectRedirector", "/Script/Engine", "CurveFloat" })
	{
		EXPECT_TRUE(Read.Names.Contains(ToF(Expected))) << Expected;
	}
	for (UObject* Object : TArray<UObject*>{ Target, Redirector, TargetPackage, Package })
	{
		Object->ClearFlags(RF_Public | RF_Standalone);
		Object->MarkAsGarbage();
	}
}

TEST(Packages, ByteSwappedFilesReadLikeNormalOnesUnversionedOnesWithoutVersions)
{
	FScratch Scratch;
	const FString Swapped = Scratch.File("Swapped.uasset");
	const FString Unversioned = Scratch.File("Unversioned.uasset");
	ASSERT_TRUE(SaveCurve(TEXT("/Game/HostTest/Swapped"), Swapped, SAVE_None, true));
	ASSERT_TRUE(SaveCurve(TEXT("/Game/HostTest/Unversioned"), Unversioned, SAVE_Unversioned_Native));

	TArray<uint8> Head;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Head, *Swapped));
	EXPECT_EQ(Head[0], 0x9E);
	EXPECT_EQ(Head[3], 0xC1);
	const FReadPackage SwappedRead = ReadPackage(Swapped);
	EXPECT_EQ(static_cast<uint32>(SwappedRead.Summary.Tag), PACKAGE_FILE_TAG);
	EXPECT_EQ(Narrow(SwappedRead.Summary.PackageName), "/Game/HostTest/Swapped");
	EXPECT_EQ(SwappedRead.Summary.GetFileVersionUE(), GPackageFileUEVersion());
	EXPECT_TRUE(SwappedRead.Names.Contains(TEXT("/Script/Engine")));

	// The editor does not read a cooked (unversioned) package: the summary stops after its versions, which stay
	// 0, without an archive error and without marking the package unversioned.
	TArray<uint8> Bytes;
	ASSERT_TRUE(FFileHelper::LoadFileToArray(Bytes, *Unversioned));
	FMemoryReader Reader(Bytes);
	FPackageFileSummary Summary;
	Reader << Summary;
	EXPECT_FALSE(Reader.IsError());
	EXPECT_EQ(static_cast<uint32>(Summary.Tag), PACKAGE_FILE_TAG);
	EXPECT_FALSE(Summary.bUnversioned);
	EXPECT_EQ(Summary.GetFileVersionUE().FileVersionUE4, 0);
	EXPECT_EQ(Summary.GetFileVersionUE().FileVersionUE5, 0);
	EXPECT_EQ(Summary.GetFileVersionLicenseeUE(), 0);
	EXPECT_FALSE(Summary.IsFileVersionValid());
	EXPECT_TRUE(Summary.PackageName.IsEmpty());
	EXPECT_EQ(Summary.NameCount, 0);
}

TEST(Packages, SummaryRoundTripsAndNewerFilesAreTold)
{
	const FPackageFileSummary Source = CurrentSummary(TEXT("/Game/Round/Trip"));
	TArray<uint8> Bytes = SummaryBytes(Source);
	{
		FMemoryReader Reader(Bytes);
		FPackageFileSummary Read;
		Reader << Read;
		EXPECT_FALSE(Reader.IsError());
		EXPECT_EQ(Narrow(Read.PackageName), "/Game/Round/Trip");
		EXPECT_EQ(Read.GetFileVersionUE(), GPackageFileUEVersion());
		EXPECT_TRUE(Read.IsFileVersionValid());
		EXPECT_EQ(Read.Generations.Num(), 1);
		EXPECT_EQ(Reader.Tell(), Bytes.Num());
	}

	// Offsets: tag 0, legacy version 4, UE3 version 8, UE4 version 12, UE5 version 16.
	struct FCase
	{
		const char* Label;
		int32 Offset;
		int32 Value;
		int32 ExpectedUE4;
		bool bTooNew;
	};
	const FCase Cases[] = {
		{ "newer summary layout", 4, -9, 0, false },
		{ "unknown legacy version", 4, -99, 0, false },
		{ "UE3 package", 4, 1, 0, false },
		{ "UE5 version one above", 16, GPackageFileUEVersion().FileVersionUE5 + 1, GPackageFileUEVersion().FileVersionUE4, true },
		{ "UE4 version one above", 12, GPackageFileUEVersion().FileVersionUE4 + 1, GPackageFileUEVersion().FileVersionUE4 + 1, true },
	};
	for (const FCase& Case : Cases)
	{
		TArray<uint8> Changed = Bytes;
		PatchInt32(Changed, Case.Offset, Case.Value);
		FMemoryReader Reader(Changed);
		FPackageFileSummary Read;
		Reader << Read;
		EXPECT_EQ(Read.GetFileVersionUE().FileVersionUE4, Case.ExpectedUE4) << Case.Label;
		EXPECT_EQ(Read.IsFileVersionTooNew(), Case.bTooNew) << Case.Label;
		if (Case.ExpectedUE4 == 0)
		{
			EXPECT_TRUE(Read.PackageName.IsEmpty()) << Case.Label;
		}
	}

	TArray<uint8> WrongTag = Bytes;
	PatchInt32(WrongTag, 0, 0x12345678);
	FMemoryReader WrongTagReader(WrongTag);
	FPackageFileSummary WrongTagRead;
	WrongTagReader << WrongTagRead;
	EXPECT_EQ(WrongTagRead.Tag, 0x12345678);
	EXPECT_EQ(WrongTagReader.Tell(), 4);
}

TEST(Packages, DamagedSummariesFailWithoutReadingPastTheEnd)
{
	const FPackageFileSummary Source = CurrentSummary(TEXT("/Game/Damaged"));
	const TArray<uint8> Bytes = SummaryBytes(Source);

	TArray<uint8> Truncated(Bytes.GetData(), Bytes.Num() / 2);
	FMemoryReader TruncatedReader(Truncated);
	FPackageFileSummary TruncatedRead;
	TruncatedReader << TruncatedRead;
	EXPECT_TRUE(TruncatedReader.IsError());

	// The package name's length field follows the tag, four version fields, an empty custom-version list and
	// the header size: a huge length must fail the archive, not allocate.
	TArray<uint8> HugeName = Bytes;
	PatchInt32(HugeName, 32, 0x7FFFFFF0);
	FMemoryReader HugeNameReader(HugeName);
	FPackageFileSummary HugeNameRead;
	HugeNameReader << HugeNameRead;
	EXPECT_TRUE(HugeNameReader.IsError());
	EXPECT_TRUE(HugeNameRead.PackageName.IsEmpty());
}

TEST(Packages, NameEntriesRoundTripAnsiAndWide)
{
	TArray<uint8> Bytes;
	{
		FMemoryWriter Writer(Bytes);
		FNameEntrySerialized Ansi(ENAME_LinkerConstructor);
		std::strcpy(Ansi.AnsiName, "/Script/Engine");
		FNameEntrySerialized Wide(ENAME_LinkerConstructor);
		Wide.bIsWide = true;
		const FString Text = TEXT("/Game/树木/Oak");
		for (int32 Index = 0; Index < Text.Len(); ++Index)
		{
			Wide.WideName[Index] = Text[Index];
		}
		Writer << Ansi << Wide;
	}
	// Length 15 with terminator, 14 bytes of text plus the terminator, two 16-bit hashes; then the wide entry.
	ASSERT_EQ(Bytes.Num(), 4 + 15 + 4 + 4 + 13 * 2 + 4);
	FMemoryReader Reader(Bytes);
	FNameEntrySerialized First(ENAME_LinkerConstructor);
	FNameEntrySerialized Second(ENAME_LinkerConstructor);
	Reader << First << Second;
	EXPECT_FALSE(Reader.IsError());
	EXPECT_FALSE(First.bIsWide);
	EXPECT_EQ(Narrow(First.GetPlainNameString()), "/Script/Engine");
	EXPECT_TRUE(Second.bIsWide);
	EXPECT_EQ(Narrow(Second.GetPlainNameString()), "/Game/树木/Oak");

	// Files older than the name hashes carry none.
	FMemoryReader OldReader(Bytes);
	OldReader.SetUEVer(FPackageFileVersion::CreateUE4Version(VER_UE4_NAME_HASHES_SERIALIZED - 1));
	FNameEntrySerialized Old(ENAME_LinkerConstructor);
	OldReader << Old;
	EXPECT_EQ(OldReader.Tell(), 4 + 15);

	TArray<uint8> TooLong;
	FMemoryWriter TooLongWriter(TooLong);
	int32 Length = -(NAME_SIZE + 1);
	TooLongWriter << Length;
	TooLong.AddZeroed((NAME_SIZE + 1) * 2);
	FMemoryReader TooLongReader(TooLong);
	FNameEntrySerialized Damaged(ENAME_LinkerConstructor);
	TooLongReader << Damaged;
	EXPECT_TRUE(TooLongReader.IsCriticalError());
}

TEST(Packages, PackageNamesMapToMountedFolders)
{
	FScratch Scratch;
	const FString Content = ToF((Scratch.Root / "TreeContent").string());
	FPackageName::RegisterMountPoint(TEXT("/HostTrees/"), Content);

	FString File;
	ASSERT_TRUE(FPackageName::TryConvertLongPackageNameToFilename(TEXT("/HostTrees/Pines/Tall"), File, FPackageName::GetAssetPackageExtension()));
	EXPECT_EQ(Narrow(File), Narrow(Content) + "/Pines/Tall.uasset");
	FString PackageName;
	ASSERT_TRUE(FPackageName::TryConvertFilenameToLongPackageName(File, PackageName));
	EXPECT_EQ(Narrow(PackageName), "/HostTrees/Pines/Tall");
	EXPECT_FALSE(FPackageName::TryConvertLongPackageNameToFilename(TEXT("/NotMounted/Thing"), File));

	EXPECT_FALSE(FPackageName::DoesPackageExist(TEXT("/HostTrees/Pines/Tall")));
	ASSERT_TRUE(SaveCurve(TEXT("/HostTrees/Pines/Tall"), FPackageName::LongPackageNameToFilename(TEXT("/HostTrees/Pines/Tall"), FPackageName::GetAssetPackageExtension())));
	FString Found;
	EXPECT_TRUE(FPackageName::DoesPackageExist(TEXT("/HostTrees/Pines/Tall"), &Found));
	EXPECT_EQ(Narrow(Found), Narrow(Content) + "/Pines/Tall.uasset");

	struct FCase
	{
		const TCHAR* Name;
		bool bReadOnlyRoots;
		bool bValid;
	};
	const FCase Cases[] = {
		{ TEXT("/HostTrees/Pines/Tall"), false, true },
		{ TEXT("/Game/Props/Chair"), false, true },
		{ TEXT("/Script/Engine"), false, false },
		{ TEXT("/Script/Engine"), true, true },
		{ TEXT("HostTrees/Pines"), false, false },
		{ TEXT("/HostTrees/Pines/"), false, false },
		{ TEXT("/HostTrees//Pines"), false, false },
		{ TEXT("/HostTrees/Big Pine"), false, false },
		{ TEXT("/HostTrees/Pine.Tall"), false, false },
		{ TEXT("/NotMounted/Thing"), false, false },
		{ TEXT(""), false, false },
	};
	for (const FCase& Case : Cases)
	{
		EXPECT_EQ(FPackageName::IsValidLongPackageName(Case.Name, Case.bReadOnlyRoots), Case.bValid) << Narrow(Case.Name);
	}
	EXPECT_EQ(Narrow(FPackageName::GetShortName(TEXT("/Game/Trees/Oak"))), "Oak");
	EXPECT_EQ(Narrow(FPackageName::GetLongPackagePath(TEXT("/Game/Trees/Oak"))), "/Game/Trees");
	FPackageName::UnRegisterMountPoint(TEXT("/HostTrees/"), Content);
	EXPECT_FALSE(FPackageName::MountPointExists(TEXT("/HostTrees/")));
}
