/*
 * Provides cultures and a process-wide registry on top of ICU locales. A culture name has '_'
 * replaced by '-', is checked for shape, and is cached under a lower-case key, so every spelling
 * of a tag shares one FCulture. FCulture takes its English and native display names from ICU. It
 * derives language, script, region and variant by splitting its tag on '-'. FInternationalization
 * keeps the current language and locale in FState under one mutex, seeded from the POSIX locale
 * environment. Each setter looks up, assigns under the lock, and broadcasts the change after
 * releasing it.
 */
#include "Internationalization/Internationalization.h"

#include "HostSupport/HostPlatformStrings.h"
#include "Templates/SharedPointer.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

THIRD_PARTY_INCLUDES_START
#include <unicode/locid.h>
#include <unicode/unistr.h>
THIRD_PARTY_INCLUDES_END

using UE::Host::Platform::ToFString;
using UE::Host::Platform::ToLowerAscii;
using UE::Host::Platform::ToNative;
using UE::Host::Platform::View;

namespace
{
	// For example, "en_US" becomes "en-US". No other characters or letter case are changed.
	std::u16string NormalizedTag(std::u16string_view Name)
	{
		std::u16string Tag(Name);
		for (char16_t& Char : Tag)
		{
			if (Char == u'_')
			{
				Char = u'-';
			}
		}
		return Tag;
	}

	/** Letters, digits and single '-' between subtags; the first subtag is a 2-8 letter language. */
	bool IsWellFormedTag(std::u16string_view Tag)
	{
		// Rejects empty text, a leading or trailing '-' and empty subtags such as "en--US".
		// Subtags after the first are checked only for their characters, not their length.
		if (Tag.empty() || Tag.front() == u'-' || Tag.back() == u'-' || Tag.find(u"--") != std::u16string_view::npos)
		{
			return false;
		}
		size_t LanguageLength = 0;
		while (LanguageLength < Tag.size() && Tag[LanguageLength] != u'-')
		{
			const char16_t Char = Tag[LanguageLength];
			if (!((Char >= u'a' && Char <= u'z') || (Char >= u'A' && Char <= u'Z')))
			{
				return false;
			}
			++LanguageLength;
		}
		if (LanguageLength < 2 || LanguageLength > 8)
		{
			return false;
		}
		for (char16_t Char : Tag)
		{
			const bool bAllowed = (Char >= u'a' && Char <= u'z') || (Char >= u'A' && Char <= u'Z') || (Char >= u'0' && Char <= u'9') || Char == u'-';
			if (!bAllowed)
			{
				return false;
			}
		}
		return true;
	}

	icu::Locale ToIcuLocale(const FString& Name)
	{
		UErrorCode Status = U_ZERO_ERROR;
		const std::string Tag = ToNative(Name);
		icu::Locale Locale = icu::Locale::forLanguageTag(Tag, Status);
		// A tag ICU cannot read falls back to the root locale, so the display names are then those
		// of the root locale.
		return U_FAILURE(Status) ? icu::Locale::getRoot() : Locale;
	}

	FString FromIcu(const icu::UnicodeString& Text)
	{
		// UnicodeString stores UTF-16, so its buffer is viewed directly with its explicit length.
		return ToFString(std::u16string_view(reinterpret_cast<const char16_t*>(Text.getBuffer()), static_cast<size_t>(Text.length())));
	}

	// For example, "zh-Hans-CN" gives {"zh", "Hans", "CN"}. An empty name gives one empty part, so
	// front() always exists.
	std::vector<std::u16string> Subtags(const FString& Name)
	{
		std::vector<std::u16string> Parts;
		std::u16string Current;
		for (char16_t Char : View(Name))
		{
			if (Char == u'-')
			{
				Parts.push_back(Current);
				Current.clear();
				continue;
			}
			Current += Char;
		}
		Parts.push_back(Current);
		return Parts;
	}

	bool IsLetters(const std::u16string& Text)
	{
		for (char16_t Char : Text)
		{
			if (!((Char >= u'a' && Char <= u'z') || (Char >= u'A' && Char <= u'Z')))
			{
				return false;
			}
		}
		return true;
	}
}

// The culture keeps the normalized spelling it was created with. Case is left as given.
FCulture::FCulture(const FString& InName)
	: Name(ToFString(NormalizedTag(View(InName))))
{
	const icu::Locale Locale = ToIcuLocale(Name);
	icu::UnicodeString Display;
	Locale.getDisplayName(icu::Locale::getEnglish(), Display);
	EnglishName = FromIcu(Display);
	Display.remove();
	Locale.getDisplayName(Locale, Display);
	NativeName = FromIcu(Display);
}

FCultureRef FCulture::Create(const FString& InName)
{
	return MakeShared<FCulture, ESPMode::ThreadSafe>(InName);
}

FString FCulture::GetTwoLetterISOLanguageName() const
{
	// Returns the first subtag whatever its length, so "fil-PH" gives "fil".
	return ToFString(Subtags(Name).front());
}

FString FCulture::GetThreeLetterISOLanguageName() const
{
	const char* Iso3 = ToIcuLocale(Name).getISO3Language();
	return UE::Host::Platform::Utf8ToFString(Iso3 ? Iso3 : "");
}

FString FCulture::GetRegion() const
{
	const std::vector<std::u16string> Parts = Subtags(Name);
	for (size_t Index = 1; Index < Parts.size(); ++Index)
	{
		// A region is two letters, as in "en-US", or three characters that are not all letters, as
		// in the digits of "es-419". The first such subtag after the language wins.
		const bool bRegion = (Parts[Index].size() == 2 && IsLetters(Parts[Index])) || (Parts[Index].size() == 3 && !IsLetters(Parts[Index]));
		if (bRegion)
		{
			return ToFString(Parts[Index]);
		}
	}
	return FString();
}

FString FCulture::GetScript() const
{
	const std::vector<std::u16string> Parts = Subtags(Name);
	// Only the second subtag is checked, so a script placed after a region is not found.
	if (Parts.size() > 1 && Parts[1].size() == 4 && IsLetters(Parts[1]))
	{
		return ToFString(Parts[1]);
	}
	return FString();
}

FString FCulture::GetVariant() const
{
	const std::vector<std::u16string> Parts = Subtags(Name);
	const FString Region = GetRegion();
	const FString Script = GetScript();
	std::u16string Variant;
	// Joins every subtag after the language except those equal to the region or script. For
	// example, "de-DE-1996" gives "1996".
	for (size_t Index = 1; Index < Parts.size(); ++Index)
	{
		const FString Part = ToFString(Parts[Index]);
		if (Part.Equals(Region) || Part.Equals(Script))
		{
			continue;
		}
		if (!Variant.empty())
		{
			Variant += u'-';
		}
		Variant += Parts[Index];
	}
	return ToFString(Variant);
}

TArray<FString> FCulture::GetPrioritizedParentCultureNames() const
{
	const FString Language = GetTwoLetterISOLanguageName();
	const FString Script = GetScript();
	const FString Region = GetRegion();
	TArray<FString> Names;
	const auto AddUnique = [&Names](const FString& Candidate)
	{
		for (const FString& Existing : Names)
		{
			if (Existing.Equals(Candidate, ESearchCase::IgnoreCase))
			{
				return;
			}
		}
		Names.Add(Candidate);
	};
	// For "zh-Hans-CN" the order is zh-Hans-CN, zh-CN, zh-Hans, zh. Names already present,
	// ignoring case, are skipped, so "en" appears once.
	AddUnique(Name);
	if (!Script.IsEmpty() && !Region.IsEmpty())
	{
		AddUnique(Language + TEXT("-") + Script + TEXT("-") + Region);
	}
	if (!Region.IsEmpty())
	{
		AddUnique(Language + TEXT("-") + Region);
	}
	if (!Script.IsEmpty())
	{
		AddUnique(Language + TEXT("-") + Script);
	}
	AddUnique(Language);
	return Names;
}

struct FInternationalization::FState
{
	// Guards every field below. std::mutex is not recursive, so nothing under the lock calls back
	// into a locking method.
	mutable std::mutex Mutex;
	std::map<std::u16string, FCultureRef> Cultures;
	FCulturePtr Language;
	FCulturePtr Locale;
	FCulturePtr DefaultLanguage;
	FCulturePtr Invariant;

	/** The culture object of that name, made once. Caller holds Mutex. */
	FCulturePtr Find(const FString& InName)
	{
		const std::u16string Tag = NormalizedTag(View(InName));
		if (!IsWellFormedTag(Tag))
		{
			return nullptr;
		}
		// Keying by lower case makes "EN_us" and "en-US" one entry. The stored culture keeps the
		// spelling of the first request.
		const std::u16string Key = ToLowerAscii(Tag);
		const auto Existing = Cultures.find(Key);
		if (Existing != Cultures.end())
		{
			// Invalid names return null before the cache is touched, so only well-formed tags are
			// ever cached.
			return Existing->second;
		}
		FCultureRef Created = FCulture::Create(ToFString(Tag));
		Cultures.emplace(Key, Created);
		return Created;
	}
};

FString FInternationalization::CultureNameFromPosixLocale(const FString& PosixLocale)
{
	std::u16string Locale(View(PosixLocale));
	// Drops the codeset and modifier. For example, "de_DE.UTF-8@euro" becomes "de-DE".
	const size_t Cut = Locale.find_first_of(u".@");
	if (Cut != std::u16string::npos)
	{
		Locale.resize(Cut);
	}
	// An unset locale, or the C and POSIX locales, maps to "en".
	if (Locale.empty() || Locale == u"C" || Locale == u"POSIX")
	{
		return FString(TEXT("en"));
	}
	return ToFString(NormalizedTag(Locale));
}

FInternationalization::FInternationalization()
	: State(new FState())
{
	FString Environment;
	// The first variable that is set and non-empty wins, in POSIX priority order. If none is set,
	// the empty string maps to "en".
	for (const char* Variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
	{
		const char* Value = std::getenv(Variable);
		if (Value && *Value)
		{
			Environment = UE::Host::Platform::Utf8ToFString(Value);
			break;
		}
	}
	FCulturePtr Initial = State->Find(CultureNameFromPosixLocale(Environment));
	// A malformed environment value fails the shape check, so "en" is used instead.
	if (!Initial)
	{
		Initial = State->Find(FString(TEXT("en")));
	}
	State->Language = Initial;
	State->Locale = Initial;
	State->DefaultLanguage = Initial;
	// The invariant culture is created directly rather than through Find, so GetCulture never
	// returns this object.
	State->Invariant = FCulture::Create(FString(TEXT("en-US-POSIX")));
}

FInternationalization::~FInternationalization()
{
	delete State;
}

FInternationalization& FInternationalization::Get()
{
	// Created once on first use under the language's thread-safe static initialization, and never
	// destroyed.
	static FInternationalization* Instance = new FInternationalization();
	return *Instance;
}

FCultureRef FInternationalization::GetCurrentLanguage() const
{
	std::lock_guard<std::mutex> Lock(State->Mutex);
	// ToSharedRef needs a non-null pointer. The constructor sets every pointer, and the setters
	// assign only cultures that Find returned.
	return State->Language.ToSharedRef();
}

FCultureRef FInternationalization::GetCurrentLocale() const
{
	std::lock_guard<std::mutex> Lock(State->Mutex);
	return State->Locale.ToSharedRef();
}

FCultureRef FInternationalization::GetCurrentCulture() const
{
	// The current culture is the current language. The current locale is ignored here.
	return GetCurrentLanguage();
}

FCultureRef FInternationalization::GetDefaultLanguage() const
{
	std::lock_guard<std::mutex> Lock(State->Mutex);
	return State->DefaultLanguage.ToSharedRef();
}

FCultureRef FInternationalization::GetDefaultLocale() const
{
	return GetDefaultLanguage();
}

FCultureRef FInternationalization::GetDefaultCulture() const
{
	return GetDefaultLanguage();
}

FCultureRef FInternationalization::GetInvariantCulture() const
{
	std::lock_guard<std::mutex> Lock(State->Mutex);
	return State->Invariant.ToSharedRef();
}

FCulturePtr FInternationalization::GetCulture(const FString& InCultureName)
{
	std::lock_guard<std::mutex> Lock(State->Mutex);
	// Finding may create and cache a new culture, which is why even this lookup takes the lock.
	return State->Find(InCultureName);
}

bool FInternationalization::SetCurrentCulture(const FString& InCultureName)
{
	return SetCurrentLanguageAndLocale(InCultureName);
}

bool FInternationalization::SetCurrentLanguage(const FString& InCultureName)
{
	{
		std::lock_guard<std::mutex> Lock(State->Mutex);
		FCulturePtr Culture = State->Find(InCultureName);
		if (!Culture)
		{
			// An invalid name changes nothing and broadcasts nothing.
			return false;
		}
		State->Language = Culture;
	}
	// Broadcasting after the lock is released lets handlers call the getters without deadlocking
	// on the mutex.
	CultureChangedEvent.Broadcast();
	return true;
}

bool FInternationalization::SetCurrentLocale(const FString& InCultureName)
{
	{
		std::lock_guard<std::mutex> Lock(State->Mutex);
		FCulturePtr Culture = State->Find(InCultureName);
		if (!Culture)
		{
			return false;
		}
		State->Locale = Culture;
	}
	CultureChangedEvent.Broadcast();
	return true;
}

bool FInternationalization::SetCurrentLanguageAndLocale(const FString& InCultureName)
{
	{
		std::lock_guard<std::mutex> Lock(State->Mutex);
		FCulturePtr Culture = State->Find(InCultureName);
		if (!Culture)
		{
			return false;
		}
		State->Language = Culture;
		// Both fields are assigned under one lock, so readers never see a new language paired with
		// an old locale from this call.
		State->Locale = Culture;
	}
	CultureChangedEvent.Broadcast();
	return true;
}
