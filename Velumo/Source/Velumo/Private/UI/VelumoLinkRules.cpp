#include "UI/VelumoLinkRules.h"

#include "VelumoSettings.h"

namespace
{
	constexpr int32 MaxSlugLength = 128;

	bool IsAsciiLetterOrDigit(TCHAR Char)
	{
		return (Char >= TEXT('a') && Char <= TEXT('z')) || (Char >= TEXT('A') && Char <= TEXT('Z'))
			|| (Char >= TEXT('0') && Char <= TEXT('9'));
	}

	bool IsHostName(const FString& Host)
	{
		if (Host.IsEmpty())
		{
			return false;
		}
		for (const TCHAR Char : Host)
		{
			if (!IsAsciiLetterOrDigit(Char) && Char != TEXT('-') && Char != TEXT('.'))
			{
				return false;
			}
		}
		return true;
	}

	/** C0 and C1 controls, DEL and every character Unicode counts as white space. */
	bool IsSpaceOrControl(TCHAR Char)
	{
		return Char <= TEXT(' ') || (Char >= TEXT('\x7F') && Char <= TEXT('\xA0')) || Char == TEXT('\x1680')
			|| (Char >= TEXT('\x2000') && Char <= TEXT('\x200A')) || Char == TEXT('\x2028') || Char == TEXT('\x2029')
			|| Char == TEXT('\x202F') || Char == TEXT('\x205F') || Char == TEXT('\x3000');
	}

	FString WithoutWww(const FString& Host)
	{
		return Host.StartsWith(TEXT("www."), ESearchCase::IgnoreCase) ? Host.RightChop(4) : Host;
	}

	/** The host of the shipped site address, so a changed setting never loses the real site. */
	const FString& BuiltInSiteDomain()
	{
		static const FString Domain = []()
		{
			FString Host;
			FVelumoLinkRules::GetOrigin(UVelumoSettings::DefaultSiteBaseUrl, &Host);
			return WithoutWww(Host);
		}();
		return Domain;
	}
}

FString FVelumoLinkRules::GetOrigin(const FString& Url, FString* OutHost, bool* bOutHasPort)
{
	const int32 SchemeEnd = Url.Find(TEXT("://"), ESearchCase::CaseSensitive);
	if (SchemeEnd == INDEX_NONE)
	{
		return FString();
	}
	const FString Scheme = Url.Left(SchemeEnd).ToLower();
	if (!Scheme.Equals(TEXT("https")) && !Scheme.Equals(TEXT("http")))
	{
		return FString();
	}

	// A backslash ends the authority too: browsers read it as "/", so "https://a\@b" goes to a, not b.
	const FString Rest = Url.RightChop(SchemeEnd + 3);
	int32 AuthorityEnd = Rest.Len();
	for (int32 Index = 0; Index < Rest.Len(); ++Index)
	{
		const TCHAR Char = Rest[Index];
		if (Char == TEXT('/') || Char == TEXT('?') || Char == TEXT('#') || Char == TEXT('\\'))
		{
			AuthorityEnd = Index;
			break;
		}
	}
	const FString Authority = Rest.Left(AuthorityEnd).ToLower();

	FString Host = Authority;
	const int32 Colon = Authority.Find(TEXT(":"), ESearchCase::CaseSensitive);
	const bool bHasPort = Colon != INDEX_NONE;
	if (bHasPort)
	{
		Host = Authority.Left(Colon);
		const FString Port = Authority.RightChop(Colon + 1);
		if (Port.IsEmpty() || !Port.IsNumeric())
		{
			return FString();
		}
	}
	if (!IsHostName(Host))
	{
		return FString();
	}

	if (OutHost)
	{
		*OutHost = Host;
	}
	if (bOutHasPort)
	{
		*bOutHasPort = bHasPort;
	}
	return Scheme + TEXT("://") + Authority;
}

bool FVelumoLinkRules::IsSiteLink(const FString& Url, const FString& SiteBaseUrl)
{
	if (!Url.StartsWith(TEXT("https://"), ESearchCase::IgnoreCase))
	{
		return false;
	}
	FString Host;
	bool bHasPort = false;
	if (GetOrigin(Url, &Host, &bHasPort).IsEmpty() || bHasPort)
	{
		return false;
	}
	Host = WithoutWww(Host);
	if (Host.Equals(BuiltInSiteDomain(), ESearchCase::IgnoreCase))
	{
		return true;
	}
	FString SiteHost;
	if (GetOrigin(SiteBaseUrl, &SiteHost).IsEmpty())
	{
		return false;
	}
	return Host.Equals(WithoutWww(SiteHost), ESearchCase::IgnoreCase);
}

bool FVelumoLinkRules::IsValidSlug(const FString& Slug)
{
	if (Slug.IsEmpty() || Slug.Len() > MaxSlugLength)
	{
		return false;
	}
	for (const TCHAR Char : Slug)
	{
		if (!IsAsciiLetterOrDigit(Char) && Char != TEXT('_') && Char != TEXT('-'))
		{
			return false;
		}
	}
	return true;
}

bool FVelumoLinkRules::IsInternalPage(const FString& Url, const FString& PortalUrl)
{
	if (Url.Equals(TEXT("about:blank"), ESearchCase::IgnoreCase))
	{
		return true;
	}
	const FString PortalOrigin = GetOrigin(PortalUrl);
	if (PortalOrigin.IsEmpty())
	{
		return false;
	}
	const FString Origin = GetOrigin(Url);
	return !Origin.IsEmpty() && Origin.Equals(PortalOrigin, ESearchCase::IgnoreCase);
}

bool FVelumoLinkRules::IsLaunchable(const FString& Url)
{
	// The launcher hands the address on as one argument of a command line (on Windows the registered browser's
	// "%1"): a quote or a blank in it would end the argument and pass the rest to the browser as options.
	if (Url.IsEmpty() || Url.Len() > MaxLaunchUrlLength)
	{
		return false;
	}
	for (const TCHAR Char : Url)
	{
		if (IsSpaceOrControl(Char) || Char == TEXT('"') || Char == TEXT('\'') || Char == TEXT('`'))
		{
			return false;
		}
	}
	return true;
}
