#pragma once

#include "CoreMinimal.h"

/** The English and the Chinese message of one error code. */
struct FVelumoErrorMessage
{
	const TCHAR* English = nullptr;
	const TCHAR* Chinese = nullptr;
};

/**
 * Chooses between the English and the Chinese form of every text the user sees, and turns error codes
 * into messages. The texts are built when asked for, so they keep the language in force at that moment.
 * The language rule reads the settings object: game thread. The code table is safe from any thread.
 */
class FVelumoText
{
public:
	/** "zh" or "en" in the Language setting (any case) decide; anything else follows the editor's language. */
	static bool IsChineseUi();

	static FText PickText(const TCHAR* English, const TCHAR* Chinese);

	/** Does not consult the language rule: for callers that took the flag from IsChineseUi once. */
	static FText PickTextByFlag(const TCHAR* English, const TCHAR* Chinese, bool bChinese);

	/** Case-insensitive. */
	static bool HasMessageForCode(const FString& Code);

	/** Never empty: a code the table does not hold (also "") gives "Something went wrong. Please try again." */
	static FText MessageForCode(const FString& Code);

private:
	static const TMap<FString, FVelumoErrorMessage>& GetMessageTable();
};
