#include "UObject/SavePackage.h"

#include "HAL/FileManager.h"
#include "Misc/EngineVersion.h"
#include "Misc/FileHelper.h"
#include "Misc/OutputDevice.h"
#include "Serialization/MemoryWriter.h"
#include "UObject/Class.h"
#include "UObject/Object.h"
#include "UObject/ObjectRedirector.h"
#include "UObject/Package.h"
#include "UObject/PackageFileSummary.h"
#include "UObject/UnrealType.h"

#include <algorithm>

namespace
{
	// Flags of an object that the file keeps (the rest describe the object's life in memory).
	constexpr EObjectFlags SavedObjectFlags = RF_Load;
	// Package flags that describe the package in memory, never written.
	constexpr uint32 TransientPackageFlags = PKG_NewlyCreated | PKG_IsSaving | PKG_CompiledIn | PKG_PlayInEditor;

	struct FImportEntry
	{
		FName ClassPackage;
		FName ClassName;
		int32 OuterIndex = 0;
		FName ObjectName;
	};

	struct FExportEntry
	{
		UObject* Object = nullptr;
		int32 ClassIndex = 0;
		int32 TemplateIndex = 0;
		int32 OuterIndex = 0;
		int64 SerialSize = 0;
		int64 SerialOffset = 0;
		bool bIsAsset = false;
	};

	/** Makes the tables of one package and writes it; FPackageIndex values: exports 1.., imports -1.., null 0. */
	class FPackageSaver
	{
	public:
		FPackageSaver(UPackage* InPackage, UObject* InAsset, const FSavePackageArgs& InArgs)
			: Package(InPackage)
			, Asset(InAsset)
			, Args(InArgs)
		{
		}

		/** The whole file, or false when nothing can be saved. */
		bool Build(TArray<uint8>& OutBytes);

	private:
		bool IsInPackage(const UObject* Object) const
		{
			return Object && Object != Package && Object->GetOutermost() == Package;
		}
		bool IsSavable(const UObject* Object) const
		{
			return Object && !Object->HasAnyFlags(RF_Transient) && !Object->IsGarbage();
		}

		void CollectExports();
		void AddExport(UObject* Object);
		int32 FindOrAddImport(UObject* Object);
		int32 IndexOf(UObject* Object);
		void ResolveExports();
		void CollectNames();
		void AddName(FName Name);

		void WriteName(FArchive& Ar, FName Name) const;
		void WriteNameMap(FArchive& Ar);
		void WriteImportMap(FArchive& Ar);
		void WriteExportMap(FArchive& Ar);
		void WriteDependsMap(FArchive& Ar);
		void WriteExportData(FArchive& Ar, FExportEntry& Export);
		void FillSummary(FPackageFileSummary& Summary) const;

		UPackage* Package;
		UObject* Asset;
		const FSavePackageArgs& Args;

		TArray<FExportEntry> Exports;
		TMap<UObject*, int32> ExportIndices;
		TArray<FImportEntry> Imports;
		TMap<UObject*, int32> ImportIndices;
		TArray<FName> Names;
		TMap<FName, int32> NameIndices;
	};

	void FPackageSaver::CollectExports()
	{
		if (IsInPackage(Asset) && IsSavable(Asset))
		{
			AddExport(Asset);
		}
		for (UObject* Inner : Package->GetInnerObjects())
		{
			if (IsSavable(Inner) && Inner->HasAnyFlags(Args.TopLevelFlags))
			{
				AddExport(Inner);
			}
		}
		// Objects of the package that a saved object points at are saved with it, whatever their flags.
		for (int32 Index = 0; Index < Exports.Num(); ++Index)
		{
			UObject* Object = Exports[Index].Object;
			for (TFieldIterator<FProperty> It(Object->GetClass()); It; ++It)
			{
				const FObjectProperty* Property = CastField<FObjectProperty>(*It);
				if (!Property)
				{
					continue;
				}
				for (int32 ArrayIndex = 0; ArrayIndex < Property->ArrayDim; ++ArrayIndex)
				{
					UObject* Referenced = Property->GetObjectPropertyValue_InContainer(Object, ArrayIndex);
					if (IsInPackage(Referenced) && IsSavable(Referenced))
					{
						AddExport(Referenced);
					}
				}
			}
		}
	}

	void FPackageSaver::AddExport(UObject* Object)
	{
		if (ExportIndices.Contains(Object))
		{
			return;
		}
		// An export's outer is an export too, listed before it.
		if (UObject* Outer = Object->GetOuter(); Outer && Outer != Package)
		{
			AddExport(Outer);
		}
		FExportEntry Entry;
		Entry.Object = Object;
		ExportIndices.Add(Object, Exports.Add(Entry) + 1);
	}

	int32 FPackageSaver::FindOrAddImport(UObject* Object)
	{
		if (const int32* Existing = ImportIndices.Find(Object))
		{
			return *Existing;
		}
		FImportEntry Entry;
		Entry.OuterIndex = Object->GetOuter() ? FindOrAddImport(Object->GetOuter()) : 0;
		const UClass* Class = Object->GetClass();
		Entry.ClassPackage = Class->GetOuter() ? Class->GetOuter()->GetFName() : FName();
		Entry.ClassName = Class->GetFName();
		Entry.ObjectName = Object->GetFName();
		const int32 Index = -(Imports.Add(Entry) + 1);
		ImportIndices.Add(Object, Index);
		return Index;
	}

	int32 FPackageSaver::IndexOf(UObject* Object)
	{
		if (!Object || Object == Package)
		{
			return 0;
		}
		if (const int32* Export = ExportIndices.Find(Object))
		{
			return *Export;
		}
		return FindOrAddImport(Object);
	}

	void FPackageSaver::ResolveExports()
	{
		for (FExportEntry& Export : Exports)
		{
			UObject* Object = Export.Object;
			Export.ClassIndex = IndexOf(Object->GetClass());
			Export.TemplateIndex = IndexOf(Object->GetArchetype());
			Export.OuterIndex = IndexOf(Object->GetOuter());
			Export.bIsAsset = Object == Asset || (Object->GetOuter() == Package && Object->HasAllFlags(RF_Public | RF_Standalone));
			for (TFieldIterator<FProperty> It(Object->GetClass()); It; ++It)
			{
				if (const FObjectProperty* Property = CastField<FObjectProperty>(*It))
				{
					for (int32 ArrayIndex = 0; ArrayIndex < Property->ArrayDim; ++ArrayIndex)
					{
						UObject* Referenced = Property->GetObjectPropertyValue_InContainer(Object, ArrayIndex);
						if (Referenced && !IsInPackage(Referenced) && IsValid(Referenced))
						{
							FindOrAddImport(Referenced);
						}
					}
				}
			}
			if (const UObjectRedirector* Redirector = Cast<UObjectRedirector>(Object))
			{
				IndexOf(Redirector->DestinationObject.Get());
			}
		}
	}

	void FPackageSaver::AddName(FName Name)
	{
		if (!NameIndices.Contains(Name))
		{
			NameIndices.Add(Name, 0);
			Names.Add(Name);
		}
	}

	void FPackageSaver::CollectNames()
	{
		AddName(NAME_None);
		AddName(Package->GetFName());
		for (const FImportEntry& Import : Imports)
		{
			AddName(Import.ClassPackage);
			AddName(Import.ClassName);
			AddName(Import.ObjectName);
		}
		for (const FExportEntry& Export : Exports)
		{
			AddName(Export.Object->GetFName());
		}
		// The engine keeps the table sorted so that saves of the same content compare equal.
		Names.Sort([](const FName& A, const FName& B) { return A.ToString().Compare(B.ToString(), ESearchCase::IgnoreCase) < 0; });
		for (int32 Index = 0; Index < Names.Num(); ++Index)
		{
			NameIndices.Add(Names[Index], Index);
		}
	}

	void FPackageSaver::WriteName(FArchive& Ar, FName Name) const
	{
		const int32* Found = NameIndices.Find(Name);
		int32 Index = Found ? *Found : 0;
		int32 Number = NAME_NO_NUMBER_INTERNAL;
		Ar << Index << Number;
	}

	void FPackageSaver::WriteNameMap(FArchive& Ar)
	{
		for (const FName& Name : Names)
		{
			const FString Text = Name.ToString();
			FNameEntrySerialized Entry(ENAME_LinkerConstructor);
			Entry.bIsWide = !Text.IsEmpty() && std::any_of(*Text, *Text + Text.Len(), [](TCHAR Char) { return Char >= 0x80; });
			const int32 Length = std::min(Text.Len(), NAME_SIZE - 1);
			for (int32 Index = 0; Index < Length; ++Index)
			{
				Entry.WideName[Index] = Text[Index];
				Entry.AnsiName[Index] = static_cast<ANSICHAR>(Text[Index]);
			}
			Ar << Entry;
		}
	}

	void FPackageSaver::WriteImportMap(FArchive& Ar)
	{
		for (FImportEntry& Import : Imports)
		{
			WriteName(Ar, Import.ClassPackage);
			WriteName(Ar, Import.ClassName);
			Ar << Import.OuterIndex;
			WriteName(Ar, Import.ObjectName);
			// The package the import lives in when it is not its outermost (none here), then bImportOptional.
			WriteName(Ar, NAME_None);
			bool bImportOptional = false;
			Ar << bImportOptional;
		}
	}

	void FPackageSaver::WriteExportMap(FArchive& Ar)
	{
		for (FExportEntry& Export : Exports)
		{
			int32 SuperIndex = 0;
			uint32 ObjectFlags = static_cast<uint32>(Export.Object->GetMaskedFlags(SavedObjectFlags));
			bool bForcedExport = false;
			bool bNotForClient = false;
			bool bNotForServer = false;
			bool bIsInheritedInstance = false;
			uint32 PackageFlags = 0;
			bool bNotAlwaysLoadedForEditorGame = true;
			bool bGeneratePublicHash = false;
			int32 FirstExportDependency = -1;
			int32 NoDependencies = 0;
			Ar << Export.ClassIndex << SuperIndex << Export.TemplateIndex << Export.OuterIndex;
			WriteName(Ar, Export.Object->GetFName());
			Ar << ObjectFlags << Export.SerialSize << Export.SerialOffset;
			Ar << bForcedExport << bNotForClient << bNotForServer << bIsInheritedInstance << PackageFlags;
			Ar << bNotAlwaysLoadedForEditorGame << Export.bIsAsset << bGeneratePublicHash;
			Ar << FirstExportDependency << NoDependencies << NoDependencies << NoDependencies << NoDependencies;
		}
	}

	void FPackageSaver::WriteDependsMap(FArchive& Ar)
	{
		for (int32 Index = 0; Index < Exports.Num(); ++Index)
		{
			int32 NoDepends = 0;
			Ar << NoDepends;
		}
	}

	void FPackageSaver::WriteExportData(FArchive& Ar, FExportEntry& Export)
	{
		Export.SerialOffset = Ar.Tell();
		// Only values that differ from the class defaults are written as tagged properties; a new object has none.
		WriteName(Ar, NAME_None);
		uint32 bHasGuid = 0;
		Ar << bHasGuid;
		Export.Object->Serialize(Ar);
		if (Export.Object->IsA(UObjectRedirector::StaticClass()))
		{
			int32 Destination = IndexOf(static_cast<UObjectRedirector*>(Export.Object)->DestinationObject.Get());
			Ar << Destination;
		}
		Export.SerialSize = Ar.Tell() - Export.SerialOffset;
	}

	void FPackageSaver::FillSummary(FPackageFileSummary& Summary) const
	{
		const FPackageFileVersion Version = GPackageFileUEVersion();
		Summary.Tag = static_cast<int32>(PACKAGE_FILE_TAG);
		Summary.SetFileVersions(Version.FileVersionUE4, Version.FileVersionUE5, GPackageFileLicenseeUEVersion(),
			(Args.SaveFlags & SAVE_Unversioned_Native) != 0);
		Summary.SetCustomVersionContainer(FCustomVersionContainer::GetRegistered());
		Summary.PackageName = Package->GetName();
		Summary.SetPackageFlags(Package->GetPackageFlags() & ~TransientPackageFlags);
		Summary.NameCount = Names.Num();
		Summary.NamesReferencedFromExportDataCount = Names.Num();
		Summary.ImportCount = Imports.Num();
		Summary.ExportCount = Exports.Num();
		Summary.SavedByEngineVersion = FEngineVersion::Current();
		Summary.CompatibleWithEngineVersion = FEngineVersion::CompatibleWith();
		Summary.Generations.Empty();
		Summary.Generations.Add(FGenerationInfo(Exports.Num(), Names.Num()));
		Summary.PreloadDependencyCount = -1;
		Summary.PayloadTocOffset = -1;
		Summary.DataResourceOffset = -1;
	}

	bool FPackageSaver::Build(TArray<uint8>& OutBytes)
	{
		CollectExports();
		if (Exports.Num() == 0)
		{
			return false;
		}
		ResolveExports();
		CollectNames();

		FPackageFileSummary Summary;
		FillSummary(Summary);
		Summary.Guid = FGuid::NewGuid();
		Summary.PersistentGuid = FGuid::NewGuid();

		FMemoryWriter Writer(OutBytes, true);
		Writer.SetByteSwapping(Args.bForceByteSwapping);
		Writer << Summary;
		Summary.NameOffset = static_cast<int32>(Writer.Tell());
		WriteNameMap(Writer);
		Summary.SoftObjectPathsOffset = static_cast<int32>(Writer.Tell());
		Summary.GatherableTextDataOffset = static_cast<int32>(Writer.Tell());
		Summary.ImportOffset = static_cast<int32>(Writer.Tell());
		WriteImportMap(Writer);
		Summary.ExportOffset = static_cast<int32>(Writer.Tell());
		WriteExportMap(Writer);
		Summary.DependsOffset = static_cast<int32>(Writer.Tell());
		WriteDependsMap(Writer);
		Summary.SoftPackageReferencesOffset = static_cast<int32>(Writer.Tell());
		Summary.TotalHeaderSize = static_cast<int32>(Writer.Tell());
		for (FExportEntry& Export : Exports)
		{
			WriteExportData(Writer, Export);
		}
		Summary.BulkDataStartOffset = Writer.Tell();
		uint32 Footer = PACKAGE_FILE_TAG;
		Writer << Footer;

		// The offsets are known now: write the summary and the export map again in place (same sizes).
		Writer.Seek(0);
		Writer << Summary;
		Writer.Seek(Summary.ExportOffset);
		WriteExportMap(Writer);
		return !Writer.IsError();
	}
}

FSavePackageResultStruct UPackage::Save(UPackage* InOuter, UObject* InAsset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs)
{
	FOutputDevice* Error = SaveArgs.Error;
	const bool bReportErrors = Error && (SaveArgs.SaveFlags & SAVE_NoError) == 0;
	if (!InOuter || !Filename || !*Filename)
	{
		return ESavePackageResult::Error;
	}
	TArray<uint8> Bytes;
	FPackageSaver Saver(InOuter, InAsset, SaveArgs);
	if (!Saver.Build(Bytes))
	{
		if (bReportErrors)
		{
			Error->Logf(ELogVerbosity::Warning, TEXT("Save of %s: nothing in the package can be saved"), *InOuter->GetName());
		}
		return ESavePackageResult::Error;
	}
	if (!FFileHelper::SaveArrayToFile(Bytes, Filename))
	{
		if (bReportErrors)
		{
			Error->Logf(ELogVerbosity::Warning, TEXT("Save of %s: cannot write %s"), *InOuter->GetName(), Filename);
		}
		return ESavePackageResult::Error;
	}
	if (SaveArgs.FinalTimeStamp != FDateTime::MinValue())
	{
		IFileManager::Get().SetTimeStamp(Filename, SaveArgs.FinalTimeStamp);
	}
	if ((SaveArgs.SaveFlags & SAVE_KeepDirty) == 0)
	{
		InOuter->SetDirtyFlag(false);
	}
	FSavePackageResultStruct Result(ESavePackageResult::Success);
	Result.TotalFileSize = Bytes.Num();
	Result.SerializedPackageFlags = InOuter->GetPackageFlags();
	return Result;
}

bool UPackage::SavePackage(UPackage* InOuter, UObject* InAsset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs)
{
	return Save(InOuter, InAsset, Filename, SaveArgs).IsSuccessful();
}
