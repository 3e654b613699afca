#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "Delegates/Delegate.h"
#include "Internationalization/Culture.h"
#include "Internationalization/CulturePointer.h"
#include "Internationalization/Text.h"

/**
 * The current language and locale. The host starts from the environment (LC_ALL, then LC_MESSAGES, then LANG:
 * "zh_CN.UTF-8" gives "zh-CN", "C" and "POSIX" give "en"); tests change it with SetCurrentCulture/SetCurrentLanguage.
 * Thread-safe.
 */
class FInternationalization
{
public:
	DECLARE_EVENT(FInternationalization, FCultureChangedEvent)

	static FInternationalization& Get();
	static bool IsAvailable() { return true; }
	static void TearDown() {}

	/** The language used for localisation. */
	FCultureRef GetCurrentLanguage() const;
	/** The locale used for numbers and dates. */
	FCultureRef GetCurrentLocale() const;
	/** The same as GetCurrentLanguage(); the engine keeps it for older code. */
	FCultureRef GetCurrentCulture() const;
	FCultureRef GetDefaultLanguage() const;
	FCultureRef GetDefaultLocale() const;
	FCultureRef GetDefaultCulture() const;
	FCultureRef GetInvariantCulture() const;
	/** Any well-formed tag gives a culture; nullptr for an empty or malformed one. */
	FCulturePtr GetCulture(const FString& InCultureName);

	/** Sets language and locale. False for an empty or malformed name. */
	bool SetCurrentCulture(const FString& InCultureName);
	bool SetCurrentLanguage(const FString& InCultureName);
	bool SetCurrentLocale(const FString& InCultureName);
	bool SetCurrentLanguageAndLocale(const FString& InCultureName);

	/** Broadcast on the thread that changed the culture. */
	FCultureChangedEvent& OnCultureChanged() { return CultureChangedEvent; }

	/** "zh_CN.UTF-8@x" -> "zh-CN"; "C", "POSIX" and "" -> "en". */
	static FString CultureNameFromPosixLocale(const FString& PosixLocale);

	FInternationalization(const FInternationalization&) = delete;
	FInternationalization& operator=(const FInternationalization&) = delete;
	~FInternationalization();

private:
	FInternationalization();

	struct FState;
	FState* State;
	FCultureChangedEvent CultureChangedEvent;
};
