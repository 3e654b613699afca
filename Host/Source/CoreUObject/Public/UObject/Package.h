#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

enum EPackageFlags : uint32
{
	PKG_None = 0x00000000,
	PKG_NewlyCreated = 0x00000001,
	PKG_ClientOptional = 0x00000002,
	PKG_ServerSideOnly = 0x00000004,
	PKG_CompiledIn = 0x00000010,
	PKG_ForDiffing = 0x00000020,
	PKG_EditorOnly = 0x00000040,
	PKG_Developer = 0x00000080,
	PKG_UncookedOnly = 0x00000100,
	PKG_Cooked = 0x00000200,
	PKG_ContainsNoAsset = 0x00000400,
	PKG_NotExternallyReferenceable = 0x00000800,
	PKG_UnversionedProperties = 0x00002000,
	PKG_ContainsMapData = 0x00004000,
	PKG_IsSaving = 0x00008000,
	PKG_Compiling = 0x00010000,
	PKG_ContainsMap = 0x00020000,
	PKG_RequiresLocalizationGather = 0x00040000,
	PKG_PlayInEditor = 0x00100000,
	PKG_ContainsScript = 0x00200000,
	PKG_DisallowExport = 0x00400000,
	PKG_DynamicImports = 0x10000000,
	PKG_RuntimeGenerated = 0x20000000,
	PKG_ReloadingForCooker = 0x40000000,
	PKG_FilterEditorOnly = 0x80000000,
};

UE_HOST_ENUM_FLAG_OPERATORS(EPackageFlags)

struct FSavePackageArgs;

enum class ESavePackageResult
{
	Success,
	Canceled,
	Error,
	MissingFile,
	ReplaceCompletely,
	ContainsEditorOnlyData,
	ReferencedOnlyByEditorOnlyData,
	DifferentContent,
	GenerateStub,
	Timeout,
};

/** What a package save did. */
struct FSavePackageResultStruct
{
	FSavePackageResultStruct() = default;
	FSavePackageResultStruct(ESavePackageResult InResult)
		: Result(InResult)
	{
	}

	bool IsSuccessful() const
	{
		return Result == ESavePackageResult::Success;
	}
	bool operator==(ESavePackageResult Other) const
	{
		return Result == Other;
	}
	bool operator!=(ESavePackageResult Other) const
	{
		return Result != Other;
	}

	ESavePackageResult Result = ESavePackageResult::Error;
	/** Bytes written, the whole file. */
	int64 TotalFileSize = 0;
	uint32 SerializedPackageFlags = 0;
};

/** A top-level object: the outer of assets ("/Game/Trees/Oak"), of reflected types ("/Script/Velumo") and of
 *  transient objects ("/Engine/Transient"). */
class COREUOBJECT_API UPackage : public UObject
{
	UE_HOST_DECLARE_INTRINSIC_CLASS(UPackage, UObject, TEXT("/Script/CoreUObject"))

public:
	uint32 GetPackageFlags() const
	{
		return PackageFlags;
	}
	void SetPackageFlags(uint32 NewFlags)
	{
		PackageFlags |= NewFlags;
	}
	void ClearPackageFlags(uint32 NewFlags)
	{
		PackageFlags &= ~NewFlags;
	}
	bool HasAnyPackageFlags(uint32 FlagsToCheck) const
	{
		return (PackageFlags & FlagsToCheck) != 0;
	}
	bool HasAllPackageFlags(uint32 FlagsToCheck) const
	{
		return (PackageFlags & FlagsToCheck) == FlagsToCheck;
	}

	void SetDirtyFlag(bool bInIsDirty)
	{
		bDirty = bInIsDirty;
	}
	bool IsDirty() const
	{
		return bDirty;
	}
	bool MarkPackageDirty()
	{
		bDirty = true;
		return true;
	}

	/**
	 * Writes InAsset, the objects it references inside the package and the package's objects that carry one of
	 * SaveArgs.TopLevelFlags to Filename as a package file of this editor's version (parent folders are made).
	 */
	static FSavePackageResultStruct Save(UPackage* InOuter, UObject* InAsset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs);
	static bool SavePackage(UPackage* InOuter, UObject* InAsset, const TCHAR* Filename, const FSavePackageArgs& SaveArgs);

	/** Objects whose outer is this package. */
	TArray<UObject*> GetInnerObjects() const;
	/** The first inner object flagged RF_Public | RF_Standalone; the engine's notion of "the asset". */
	UObject* FindAssetInPackage() const;

private:
	uint32 PackageFlags = PKG_None;
	bool bDirty = false;
};
