#include "Internationalization/Regex.h"

#include "HostSupport/HostPlatformStrings.h"

THIRD_PARTY_INCLUDES_START
#include <unicode/regex.h>
#include <unicode/unistr.h>
THIRD_PARTY_INCLUDES_END

struct FRegexPattern::FImplementation
{
	std::unique_ptr<icu::RegexPattern> Pattern;
};

struct FRegexMatcher::FImplementation
{
	// ICU's matcher points at its pattern and reads the input in place: both live here as long as it does.
	std::shared_ptr<const FRegexPattern::FImplementation> Pattern;
	icu::UnicodeString Input;
	std::unique_ptr<icu::RegexMatcher> Matcher;
	int32 BeginLimit = 0;
	int32 EndLimit = 0;
	bool bHasMatch = false;
};

FRegexPattern::FRegexPattern(const FString& SourceString, ERegexPatternFlags Flags)
{
	auto Compiled = std::make_shared<FImplementation>();
	const icu::UnicodeString Source(reinterpret_cast<const UChar*>(*SourceString), SourceString.Len());
	UErrorCode Status = U_ZERO_ERROR;
	UParseError ParseError{};
	const uint32_t IcuFlags = Flags == ERegexPatternFlags::CaseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
	Compiled->Pattern.reset(icu::RegexPattern::compile(Source, IcuFlags, ParseError, Status));
	if (U_FAILURE(Status))
	{
		Compiled->Pattern.reset();
	}
	Implementation = Compiled;
}

bool FRegexPattern::IsValid() const
{
	return Implementation && Implementation->Pattern != nullptr;
}

FRegexMatcher::FRegexMatcher(const FRegexPattern& SourcePattern, const FString& Input)
	: Implementation(std::make_unique<FImplementation>())
{
	Implementation->Input = icu::UnicodeString(reinterpret_cast<const UChar*>(*Input), Input.Len());
	Implementation->EndLimit = Input.Len();
	if (!SourcePattern.IsValid())
	{
		return;
	}
	Implementation->Pattern = SourcePattern.Implementation;
	UErrorCode Status = U_ZERO_ERROR;
	Implementation->Matcher.reset(Implementation->Pattern->Pattern->matcher(Implementation->Input, Status));
	if (U_FAILURE(Status))
	{
		Implementation->Matcher.reset();
	}
}

FRegexMatcher::~FRegexMatcher() = default;

bool FRegexMatcher::FindNext()
{
	if (!Implementation->Matcher)
	{
		return false;
	}
	Implementation->bHasMatch = Implementation->Matcher->find() != 0;
	return Implementation->bHasMatch;
}

int32 FRegexMatcher::GetMatchBeginning()
{
	return GetCaptureGroupBeginning(0);
}

int32 FRegexMatcher::GetMatchEnding()
{
	return GetCaptureGroupEnding(0);
}

int32 FRegexMatcher::GetCaptureGroupBeginning(const int32 Index)
{
	if (!Implementation->Matcher || !Implementation->bHasMatch || Index < 0 || Index > Implementation->Matcher->groupCount())
	{
		return INDEX_NONE;
	}
	UErrorCode Status = U_ZERO_ERROR;
	const int32 Start = Implementation->Matcher->start(Index, Status);
	return U_FAILURE(Status) || Start < 0 ? INDEX_NONE : Start;
}

int32 FRegexMatcher::GetCaptureGroupEnding(const int32 Index)
{
	if (!Implementation->Matcher || !Implementation->bHasMatch || Index < 0 || Index > Implementation->Matcher->groupCount())
	{
		return INDEX_NONE;
	}
	UErrorCode Status = U_ZERO_ERROR;
	const int32 End = Implementation->Matcher->end(Index, Status);
	return U_FAILURE(Status) || End < 0 ? INDEX_NONE : End;
}

FString FRegexMatcher::GetCaptureGroup(const int32 Index)
{
	const int32 Begin = GetCaptureGroupBeginning(Index);
	const int32 End = GetCaptureGroupEnding(Index);
	if (Begin == INDEX_NONE || End == INDEX_NONE || End <= Begin)
	{
		return FString();
	}
	const std::u16string_view Whole(reinterpret_cast<const char16_t*>(Implementation->Input.getBuffer()), static_cast<size_t>(Implementation->Input.length()));
	return UE::Host::Platform::ToFString(Whole.substr(static_cast<size_t>(Begin), static_cast<size_t>(End - Begin)));
}

int32 FRegexMatcher::GetBeginLimit()
{
	return Implementation->BeginLimit;
}

int32 FRegexMatcher::GetEndLimit()
{
	return Implementation->EndLimit;
}

void FRegexMatcher::SetLimits(const int32 BeginIndex, const int32 EndIndex)
{
	const int32 Length = Implementation->Input.length();
	const int32 Begin = BeginIndex < 0 ? 0 : (BeginIndex > Length ? Length : BeginIndex);
	const int32 End = EndIndex < Begin ? Begin : (EndIndex > Length ? Length : EndIndex);
	Implementation->BeginLimit = Begin;
	Implementation->EndLimit = End;
	Implementation->bHasMatch = false;
	if (Implementation->Matcher)
	{
		UErrorCode Status = U_ZERO_ERROR;
		Implementation->Matcher->region(Begin, End, Status);
	}
}
