#pragma once

#include "CoreTypes.h"

enum class EVersionComponent
{
	Major,
	Minor,
	Patch,
	Changelist,
	Branch
};

enum class EVersionComparison
{
	Neither,
	First,
	Second
};

/** Major.minor.patch and changelist of an engine build. The top bit of the changelist marks a licensee build. */
class FEngineVersionBase
{
public:
	FEngineVersionBase() = default;
	FEngineVersionBase(uint16 InMajor, uint16 InMinor, uint16 InPatch = 0, uint32 InChangelist = 0)
		: Major(InMajor)
		, Minor(InMinor)
		, Patch(InPatch)
		, Changelist(InChangelist)
	{
	}

	uint16 GetMajor() const { return Major; }
	uint16 GetMinor() const { return Minor; }
	uint16 GetPatch() const { return Patch; }
	uint32 GetChangelist() const { return Changelist & ~LicenseeBit; }
	bool IsLicenseeVersion() const { return (Changelist & LicenseeBit) != 0; }
	bool IsEmpty() const { return Major == 0 && Minor == 0 && Patch == 0; }
	bool HasChangelist() const { return GetChangelist() != 0; }
	bool IsPromotedBuild() const { return GetChangelist() != 0; }

	static uint32 EncodeLicenseeChangelist(uint32 Changelist) { return Changelist | LicenseeBit; }
	/** Which version is newer, and in OutComponent the first part that differs. */
	static EVersionComparison GetNewest(const FEngineVersionBase& First, const FEngineVersionBase& Second, EVersionComponent* OutComponent);

protected:
	static constexpr uint32 LicenseeBit = 0x80000000u;

	uint16 Major = 0;
	uint16 Minor = 0;
	uint16 Patch = 0;
	uint32 Changelist = 0;
};
