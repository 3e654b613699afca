#pragma once

#include "CoreMinimal.h"

/** A folder and the placeholder that stands for it in diagnostics. */
using FVelumoPathReplacement = TPair<FString, FString>;

/**
 * Cleans what a problem report carries: folder paths that name the user or the project, download tickets,
 * tokens, OAuth values and e-mail addresses become placeholders. Keeps no state; any thread.
 */
class FVelumoDiagnostics
{
public:
	/** Site access tokens carry these three characters before their first dot. */
	static const TCHAR* const AccessTokenPrefix;

	/** The project, the engine, the home folder and the documents folder, in that order. */
	static TArray<FVelumoPathReplacement> MakePathReplacements(const FString& ProjectDir);

	/**
	 * At most MaxLines of the plugin's and the HTTP layer's recent lines and of errors, oldest first, from the last
	 * 2 MiB of the log; a line that the tail's start cuts is left out. Each line is redacted whole with Replacements
	 * before it is cut to 500 characters, so no character of a line comes from a secret that a cut crossed.
	 */
	static TArray<FString> ReadRecentLogLines(const FString& LogPath, int32 MaxLines, const TArray<FVelumoPathReplacement>& Replacements);

	/**
	 * The text is decoded once (URL encoding, JSON \uXXXX escapes, HTML character references) and every rule reads
	 * the decoded text: folders first (also JSON-escaped, under any drive or share, or in their 8.3 form; the
	 * project's also by its last folders after a run of "..", as the engine writes it from its binaries folder when
	 * the two share folders, the engine being the replacement whose placeholder is "<engine>/"), then download
	 * tickets, authorisations, tokens, passwords in URLs, the values of secrets' names and e-mail addresses; what
	 * they replace is mapped back to the text as written. Every rule reads the text once from the start and
	 * never starts again inside what it has read, so the cost is linear in the text whatever the text holds.
	 */
	static FString Redact(const FString& Text, const TArray<FVelumoPathReplacement>& Replacements);

	/**
	 * Redact, also telling how many characters the decoding and the rules read, each look again counted: a bounded
	 * multiple of the text's length, never more.
	 */
	static FString Redact(const FString& Text, const TArray<FVelumoPathReplacement>& Replacements, int64& OutCharactersRead);
};
