#include "Misc/EngineVersion.h"

#include "HostSupport/HostPlatformStrings.h"
#include "Serialization/Archive.h"

#include <string>

namespace
{
	// The editor this host stands in for: UE 5.3.2 as Epic ships it.
	constexpr uint16 CurrentMajor = 5;
	constexpr uint16 CurrentMinor = 3;
	constexpr uint16 CurrentPatch = 2;
	constexpr uint32 CurrentChangelist = 29314046;
	constexpr uint32 CompatibleChangelist = 27405482;

	bool ParseUnsigned(std::u16string_view Text, uint32 Max, uint32& OutValue)
	{
		if (Text.empty() || Text.size() > 10)
		{
			return false;
		}
		uint64 Value = 0;
		for (char16_t Char : Text)
		{
			if (Char < u'0' || Char > u'9')
			{
				return false;
			}
			Value = Value * 10 + (Char - u'0');
		}
		if (Value > Max)
		{
			return false;
		}
		OutValue = static_cast<uint32>(Value);
		return true;
	}
}

EVersionComparison FEngineVersionBase::GetNewest(const FEngineVersionBase& First, const FEngineVersionBase& Second, EVersionComponent* OutComponent)
{
	const auto Compare = [OutComponent](uint32 A, uint32 B, EVersionComponent Component, EVersionComparison& OutResult)
	{
		if (A == B)
		{
			return false;
		}
		if (OutComponent)
		{
			*OutComponent = Component;
		}
		OutResult = A > B ? EVersionComparison::First : EVersionComparison::Second;
		return true;
	};
	EVersionComparison Result = EVersionComparison::Neither;
	if (Compare(First.Major, Second.Major, EVersionComponent::Major, Result) || Compare(First.Minor, Second.Minor, EVersionComponent::Minor, Result)
		|| Compare(First.Patch, Second.Patch, EVersionComponent::Patch, Result))
	{
		return Result;
	}
	// Changelists of licensee and Epic builds, or unknown ones, cannot be ordered.
	const bool bComparable = First.IsLicenseeVersion() == Second.IsLicenseeVersion() && First.HasChangelist() && Second.HasChangelist();
	if (bComparable && Compare(First.GetChangelist(), Second.GetChangelist(), EVersionComponent::Changelist, Result))
	{
		return Result;
	}
	if (OutComponent)
	{
		*OutComponent = EVersionComponent::Changelist;
	}
	return EVersionComparison::Neither;
}

FEngineVersion::FEngineVersion(uint16 InMajor, uint16 InMinor, uint16 InPatch, uint32 InChangelist, const FString& InBranch)
{
	Set(InMajor, InMinor, InPatch, InChangelist, InBranch);
}

void FEngineVersion::Set(uint16 InMajor, uint16 InMinor, uint16 InPatch, uint32 InChangelist, const FString& InBranch)
{
	Major = InMajor;
	Minor = InMinor;
	Patch = InPatch;
	Changelist = InChangelist;
	Branch = InBranch.Replace(TEXT("/"), TEXT("+"), ESearchCase::CaseSensitive);
}

void FEngineVersion::Empty()
{
	Set(0, 0, 0, 0, FString());
}

bool FEngineVersion::ExactMatch(const FEngineVersion& Other) const
{
	return Major == Other.Major && Minor == Other.Minor && Patch == Other.Patch && Changelist == Other.Changelist && Branch.Equals(Other.Branch);
}

bool FEngineVersion::IsCompatibleWith(const FEngineVersionBase& Other) const
{
	if (Major != Other.GetMajor() || Minor != Other.GetMinor() || Patch != Other.GetPatch())
	{
		return false;
	}
	return !HasChangelist() || !Other.HasChangelist() || Other.GetChangelist() <= GetChangelist();
}

FString FEngineVersion::ToString(EVersionComponent LastComponent) const
{
	FString Result = FString::Printf(TEXT("%u"), static_cast<uint32>(Major));
	if (LastComponent >= EVersionComponent::Minor)
	{
		Result += FString::Printf(TEXT(".%u"), static_cast<uint32>(Minor));
	}
	if (LastComponent >= EVersionComponent::Patch)
	{
		Result += FString::Printf(TEXT(".%u"), static_cast<uint32>(Patch));
	}
	if (LastComponent >= EVersionComponent::Changelist)
	{
		Result += FString::Printf(TEXT("-%u"), GetChangelist());
	}
	if (LastComponent >= EVersionComponent::Branch && !Branch.IsEmpty())
	{
		Result += TEXT("+");
		Result += Branch;
	}
	return Result;
}

bool FEngineVersion::Parse(const FString& Text, FEngineVersion& OutVersion)
{
	std::u16string_view Rest = UE::Host::Platform::View(Text);
	std::u16string_view BranchText;
	const size_t Plus = Rest.find(u'+');
	if (Plus != std::u16string_view::npos)
	{
		BranchText = Rest.substr(Plus + 1);
		Rest = Rest.substr(0, Plus);
	}
	uint32 Parsed[4] = { 0, 0, 0, 0 };
	const size_t Dash = Rest.find(u'-');
	if (Dash != std::u16string_view::npos)
	{
		if (!ParseUnsigned(Rest.substr(Dash + 1), 0xFFFFFFFFu, Parsed[3]))
		{
			return false;
		}
		Rest = Rest.substr(0, Dash);
	}
	int32 Part = 0;
	while (true)
	{
		const size_t Dot = Rest.find(u'.');
		const std::u16string_view Number = Rest.substr(0, Dot);
		if (Part > 2 || !ParseUnsigned(Number, 0xFFFF, Parsed[Part]))
		{
			return false;
		}
		++Part;
		if (Dot == std::u16string_view::npos)
		{
			break;
		}
		Rest = Rest.substr(Dot + 1);
	}
	if (Part < 2)
	{
		return false;
	}
	OutVersion.Set(static_cast<uint16>(Parsed[0]), static_cast<uint16>(Parsed[1]), static_cast<uint16>(Parsed[2]), Parsed[3],
		UE::Host::Platform::ToFString(BranchText));
	return true;
}

const FEngineVersion& FEngineVersion::Current()
{
	static const FEngineVersion Version(CurrentMajor, CurrentMinor, CurrentPatch, CurrentChangelist, FString(TEXT("++UE5+Release-5.3")));
	return Version;
}

const FEngineVersion& FEngineVersion::CompatibleWith()
{
	static const FEngineVersion Version(CurrentMajor, CurrentMinor, 0, CompatibleChangelist, FString(TEXT("++UE5+Release-5.3")));
	return Version;
}

FArchive& operator<<(FArchive& Ar, FEngineVersion& Version)
{
	Ar << Version.Major << Version.Minor << Version.Patch << Version.Changelist;
	Ar << Version.Branch;
	return Ar;
}
