#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Misc/EngineVersionBase.h"

class FArchive;

/** An engine version with its branch, e.g. 5.3.2-29314046+++UE5+Release-5.3. */
class FEngineVersion : public FEngineVersionBase
{
public:
	FEngineVersion() = default;
	FEngineVersion(uint16 InMajor, uint16 InMinor, uint16 InPatch, uint32 InChangelist, const FString& InBranch);

	void Set(uint16 InMajor, uint16 InMinor, uint16 InPatch, uint32 InChangelist, const FString& InBranch);
	void Empty();
	bool ExactMatch(const FEngineVersion& Other) const;
	/** Same major.minor.patch and a changelist that is not newer. */
	bool IsCompatibleWith(const FEngineVersionBase& Other) const;

	/** "5.3.2-29314046+++UE5+Release-5.3", cut after LastComponent. */
	FString ToString(EVersionComponent LastComponent = EVersionComponent::Branch) const;
	static bool Parse(const FString& Text, FEngineVersion& OutVersion);

	/** The branch with '+' for '/': "++UE5+Release-5.3". */
	const FString GetBranch() const { return Branch; }
	const FString& GetBranchDescriptor() const { return Branch; }

	/** The version of the running editor. */
	static const FEngineVersion& Current();
	/** The oldest version whose packages this editor reads without conversion. */
	static const FEngineVersion& CompatibleWith();

	bool operator==(const FEngineVersion& Other) const { return ExactMatch(Other); }
	bool operator!=(const FEngineVersion& Other) const { return !ExactMatch(Other); }

	/** uint16 major, minor, patch, uint32 changelist, FString branch. */
	friend FArchive& operator<<(FArchive& Ar, FEngineVersion& Version);

private:
	FString Branch;
};
