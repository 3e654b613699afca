#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "Internationalization/CulturePointer.h"

/** A culture named by its IETF tag ("en", "en-US", "zh-CN", "zh-Hans"). */
class FCulture
{
public:
	/** The tag is kept as given, with '_' read as '-'. */
	explicit FCulture(const FString& InName);

	static FCultureRef Create(const FString& InName);

	const FString& GetName() const { return Name; }
	/** The culture's name in English, e.g. "Chinese (China)". */
	const FString& GetEnglishName() const { return EnglishName; }
	/** The culture's name in its own language, e.g. "中文（中国）". */
	const FString& GetNativeName() const { return NativeName; }
	/** In the current language; the host answers in English. */
	const FString& GetDisplayName() const { return EnglishName; }
	FString GetTwoLetterISOLanguageName() const;
	FString GetThreeLetterISOLanguageName() const;
	FString GetRegion() const;
	FString GetScript() const;
	FString GetVariant() const;
	/** "zh-Hans-CN" becomes { "zh-Hans-CN", "zh-CN", "zh-Hans", "zh" }. */
	TArray<FString> GetPrioritizedParentCultureNames() const;

private:
	FString Name;
	FString EnglishName;
	FString NativeName;
};
