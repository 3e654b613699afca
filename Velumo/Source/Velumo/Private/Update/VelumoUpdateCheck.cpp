/*
 * Holds the version rules and the update-check cache of FVelumoSelfUpdate. Versions are compared
 * part by part as numbers, and a manifest answer is narrowed to one release for this engine and
 * platform. A release passes IsPlainVersion, the allowed-address check and IsSha256Hex before it
 * is kept. The cache is a flat JSON object whose keys WriteUpdateCheckCache and
 * ReadUpdateCheckCache share, and IsUpdateCheckStale uses its timestamp to decide when to ask the
 * site again.
 */
#include "Update/VelumoSelfUpdate.h"

#include "Site/VelumoHttp.h"
#include "Site/VelumoJson.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "Misc/FileHelper.h"

namespace
{
	// FDateTime ticks are 100 ns, so this is 3600 seconds: one hour.
	constexpr int64 StaleAfterTicks = 36000000000LL;
	constexpr int32 MaxVersionLength = 64;
	/** Enough digits for any version part; more would overflow and mean nothing. */
	constexpr int32 MaxPartDigits = 18;

	// Plain ASCII ranges rather than FChar::IsAlnum, so letters from other scripts never pass
	// IsPlainVersion.
	bool IsAsciiAlnum(TCHAR Char)
	{
		return (Char >= TEXT('0') && Char <= TEXT('9')) || (Char >= TEXT('a') && Char <= TEXT('z'))
			|| (Char >= TEXT('A') && Char <= TEXT('Z'));
	}

	/** The leading decimal number of a part, after white space and a sign; 0 when it has none. */
	int64 PartNumber(const FString& Part)
	{
		// For example, " -12rc" skips the space, takes the sign and stops at 'r', giving -12,
		// while "rc1" gives 0.
		int32 Index = 0;
		while (Index < Part.Len() && FChar::IsWhitespace(Part[Index]))
		{
			++Index;
		}
		bool bNegative = false;
		if (Index < Part.Len() && (Part[Index] == TEXT('+') || Part[Index] == TEXT('-')))
		{
			bNegative = Part[Index] == TEXT('-');
			++Index;
		}
		int64 Value = 0;
		// At most 18 digits are read, which stays below the int64 limit; later digits are dropped,
		// so two parts that differ only past the 18th digit compare equal.
		for (int32 Digits = 0; Index < Part.Len() && Digits < MaxPartDigits && Part[Index] >= TEXT('0') && Part[Index] <= TEXT('9');
			++Index, ++Digits)
		{
			Value = Value * 10 + (Part[Index] - TEXT('0'));
		}
		return bNegative ? -Value : Value;
	}

	FString StringField(const TSharedPtr<FJsonObject>& Json, const TCHAR* Key, const FString& Default = FString())
	{
		FString Value;
		return Json->TryGetStringField(Key, Value) ? Value : Default;
	}

	/** A missing key leaves the field as it was. */
	void ReadInto(const TSharedPtr<FJsonObject>& Json, const TCHAR* Key, FString& Field)
	{
		// The result is ignored: a key missing from the file keeps whatever the caller's OutCache
		// already held.
		Json->TryGetStringField(Key, Field);
	}
}

FString FVelumoSelfUpdate::GetPlatformName()
{
	return TEXT("Win64");
}

int32 FVelumoSelfUpdate::CompareVersions(const FString& A, const FString& B)
{
	TArray<FString> PartsA;
	TArray<FString> PartsB;
	// Empty parts are culled, so "1..2" reads as 1.2, and a part missing on one side counts as 0,
	// which makes 1.2 equal 1.2.0.
	A.ParseIntoArray(PartsA, TEXT("."), true);
	B.ParseIntoArray(PartsB, TEXT("."), true);
	const int32 Count = FMath::Max(PartsA.Num(), PartsB.Num());
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const int64 NumberA = PartsA.IsValidIndex(Index) ? PartNumber(PartsA[Index]) : 0;
		const int64 NumberB = PartsB.IsValidIndex(Index) ? PartNumber(PartsB[Index]) : 0;
		if (NumberA != NumberB)
		{
			// For 1.9.2 against 1.10.0, the first parts tie at 1, then 9 < 10 gives -1.
			return NumberA < NumberB ? -1 : 1;
		}
	}
	return 0;
}

EVelumoUpdateState FVelumoSelfUpdate::ClassifyVersion(const FString& Current, const FVelumoUpdateInfo& Info)
{
	if (Info.Latest.IsEmpty() || Current.IsEmpty())
	{
		return EVelumoUpdateState::Unknown;
	}
	// Minimum is tested before Latest, so Required wins: current 1.0 with minimum 1.1 and latest
	// 2.0 is Required, not Available.
	if (!Info.Minimum.IsEmpty() && CompareVersions(Current, Info.Minimum) < 0)
	{
		return EVelumoUpdateState::Required;
	}
	if (CompareVersions(Current, Info.Latest) < 0)
	{
		return EVelumoUpdateState::Available;
	}
	return EVelumoUpdateState::UpToDate;
}

bool FVelumoSelfUpdate::ParseUpdateManifest(const TSharedPtr<FJsonObject>& Json, const FString& EngineText, const FString& Platform,
	FVelumoReleasePackage& OutRelease)
{
	FString Latest;
	const TArray<TSharedPtr<FJsonValue>>* Files = nullptr;
	// A missing latest or files field fails the whole answer, before any entry is looked at.
	if (!Json.IsValid() || !Json->TryGetStringField(TEXT("latest"), Latest) || !Json->TryGetArrayField(TEXT("files"), Files))
	{
		return false;
	}
	// The version names the archive on disk; a release that could not be saved safely is no release.
	if (!IsPlainVersion(Latest))
	{
		return false;
	}
	for (const TSharedPtr<FJsonValue>& Value : *Files)
	{
		const TSharedPtr<FJsonObject>* Entry = nullptr;
		// Entries that are not objects are skipped; they do not fail the manifest.
		if (!Value.IsValid() || !Value->TryGetObject(Entry))
		{
			continue;
		}
		const FString Engine = StringField(*Entry, TEXT("engine"));
		// An entry that names no platform counts as Win64.
		const FString EntryPlatform = StringField(*Entry, TEXT("platform"), TEXT("Win64"));
		const FString Url = StringField(*Entry, TEXT("url"));
		const FString Sha256 = StringField(*Entry, TEXT("sha256"));
		// The engine must equal EngineText whole, ignoring case, so an entry for 5.3 does not
		// serve 5.3.1; the first entry that matches wins.
		if (Engine.Equals(EngineText, ESearchCase::IgnoreCase) && EntryPlatform.Equals(Platform, ESearchCase::IgnoreCase)
			&& FVelumoHttp::IsAllowedUrl(Url) && IsSha256Hex(Sha256))
		{
			OutRelease.Version = Latest;
			OutRelease.Url = Url;
			// IsSha256Hex accepts either case, and lower-casing stores the checksum in the form
			// the release struct documents.
			OutRelease.Sha256 = Sha256.ToLower();
			return true;
		}
	}
	return false;
}

bool FVelumoSelfUpdate::IsUsableRelease(const FVelumoReleasePackage& Release)
{
	return IsPlainVersion(Release.Version) && FVelumoHttp::IsAllowedUrl(Release.Url) && IsSha256Hex(Release.Sha256);
}

bool FVelumoSelfUpdate::IsPlainVersion(const FString& Version)
{
	// The first-character test rejects names starting with '.', '-' or '_'; with ".." refused as
	// well, "1.2.0-beta_1" passes while "../x" and "1..2" do not.
	if (Version.IsEmpty() || Version.Len() > MaxVersionLength || !IsAsciiAlnum(Version[0]) || Version.Contains(TEXT("..")))
	{
		return false;
	}
	for (const TCHAR Char : Version)
	{
		if (!IsAsciiAlnum(Char) && Char != TEXT('.') && Char != TEXT('-') && Char != TEXT('_'))
		{
			return false;
		}
	}
	return true;
}

bool FVelumoSelfUpdate::IsSha256Hex(const FString& Text)
{
	if (Text.Len() != 64)
	{
		return false;
	}
	for (const TCHAR Char : Text)
	{
		if (!FChar::IsHexDigit(Char))
		{
			return false;
		}
	}
	return true;
}

bool FVelumoSelfUpdate::IsUpdateCheckStale(const FDateTime* CheckedAt, const FDateTime& NowUtc)
{
	// A timestamp ahead of NowUtc counts as stale, so a cache stamped in the future is never kept
	// as fresh.
	if (CheckedAt == nullptr || *CheckedAt > NowUtc)
	{
		return true;
	}
	// Because of >=, a cache exactly one hour old is already stale.
	return (NowUtc - *CheckedAt).GetTicks() >= StaleAfterTicks;
}

bool FVelumoSelfUpdate::ReadUpdateCheckCache(const FString& Path, FVelumoUpdateCheckCache& OutCache)
{
	FString Text;
	if (!FFileHelper::LoadFileToString(Text, *Path))
	{
		return false;
	}
	const TSharedPtr<FJsonObject> Json = FVelumoJson::Parse(Text);
	FString CheckedAtText;
	FDateTime CheckedAt;
	if (!Json.IsValid() || !Json->TryGetStringField(TEXT("checkedAt"), CheckedAtText)
		|| !FDateTime::ParseIso8601(*CheckedAtText, CheckedAt))
	{
		// Only a parsable checkedAt is required; the file is accepted even when every other key is
		// absent.
		return false;
	}
	OutCache.CheckedAt = CheckedAt;
	ReadInto(Json, TEXT("latest"), OutCache.Info.Latest);
	ReadInto(Json, TEXT("minimum"), OutCache.Info.Minimum);
	ReadInto(Json, TEXT("downloadUrl"), OutCache.Info.DownloadUrl);
	ReadInto(Json, TEXT("releaseVersion"), OutCache.Info.Release.Version);
	ReadInto(Json, TEXT("releaseUrl"), OutCache.Info.Release.Url);
	ReadInto(Json, TEXT("releaseSha256"), OutCache.Info.Release.Sha256);
	ReadInto(Json, TEXT("engine"), OutCache.EngineText);
	ReadInto(Json, TEXT("site"), OutCache.SiteBaseUrl);
	return true;
}

bool FVelumoSelfUpdate::IsUpdateCheckFor(const FVelumoUpdateCheckCache& Cache, const FString& EngineText, const FString& SiteBaseUrl)
{
	// A file written before the cache named its engine and site is for nobody.
	return !Cache.EngineText.IsEmpty() && !Cache.SiteBaseUrl.IsEmpty() && Cache.EngineText.Equals(EngineText, ESearchCase::IgnoreCase)
		&& Cache.SiteBaseUrl.Equals(SiteBaseUrl, ESearchCase::IgnoreCase);
}

bool FVelumoSelfUpdate::WriteUpdateCheckCache(const FString& Path, const FVelumoUpdateCheckCache& Cache)
{
	const TSharedRef<FJsonObject> Json = MakeShared<FJsonObject>();
	// ToIso8601 writes the form that ReadUpdateCheckCache parses back; without a readable
	// checkedAt the whole file would be rejected.
	Json->SetStringField(TEXT("checkedAt"), Cache.CheckedAt.ToIso8601());
	Json->SetStringField(TEXT("latest"), Cache.Info.Latest);
	Json->SetStringField(TEXT("minimum"), Cache.Info.Minimum);
	Json->SetStringField(TEXT("downloadUrl"), Cache.Info.DownloadUrl);
	Json->SetStringField(TEXT("releaseVersion"), Cache.Info.Release.Version);
	Json->SetStringField(TEXT("releaseUrl"), Cache.Info.Release.Url);
	Json->SetStringField(TEXT("releaseSha256"), Cache.Info.Release.Sha256);
	Json->SetStringField(TEXT("engine"), Cache.EngineText);
	Json->SetStringField(TEXT("site"), Cache.SiteBaseUrl);
	return FFileHelper::SaveStringToFile(FVelumoJson::Serialize(Json), *Path, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
}
