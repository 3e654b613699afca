#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

#include <memory>

enum class ERegexPatternFlags
{
	None = 0,
	CaseInsensitive = (1 << 0)
};

/**
 * A compiled ICU regular expression. Copies share the compiled form. An invalid pattern matches nothing.
 * Make patterns where they are used, not in static objects.
 */
class FRegexPattern
{
	friend class FRegexMatcher;

public:
	explicit FRegexPattern(const FString& SourceString, ERegexPatternFlags Flags = ERegexPatternFlags::None);

	/** False when ICU refused the pattern. */
	bool IsValid() const;

	struct FImplementation;

private:
	std::shared_ptr<const FImplementation> Implementation;
};

/** Walks the matches of a pattern over one input. Indices count UTF-16 units; endings are one past the match. */
class FRegexMatcher
{
public:
	FRegexMatcher(const FRegexPattern& SourcePattern, const FString& Input);
	FRegexMatcher(const FRegexMatcher&) = delete;
	FRegexMatcher& operator=(const FRegexMatcher&) = delete;
	~FRegexMatcher();

	/** Moves to the next match; false when there is none. */
	bool FindNext();
	int32 GetMatchBeginning();
	int32 GetMatchEnding();
	/** INDEX_NONE for a group that took no part in the match. */
	int32 GetCaptureGroupBeginning(const int32 Index);
	int32 GetCaptureGroupEnding(const int32 Index);
	/** "" for a group that took no part in the match. */
	FString GetCaptureGroup(const int32 Index);
	int32 GetBeginLimit();
	int32 GetEndLimit();
	/** Searches only [BeginIndex, EndIndex) of the input from now on. */
	void SetLimits(const int32 BeginIndex, const int32 EndIndex);

	struct FImplementation;

private:
	std::unique_ptr<FImplementation> Implementation;
};
