#pragma once

#include "CoreMinimal.h"

// The text form of property values: the pieces that properties, structs and config share.
namespace UE::CoreUObject::Private
{
	const TCHAR* SkipWhitespace(const TCHAR* Cursor);
	/** Cursor at '"': reads to the closing quote, undoing \" \\ \n \r \t; nullptr when the quote is not closed. */
	const TCHAR* ReadQuotedString(const TCHAR* Cursor, FString& Out);
	/** A quoted string, or the text up to ',' or ')' (trimmed) when delimited, or the whole rest. */
	const TCHAR* ReadValueToken(const TCHAR* Cursor, FString& Out, bool bDelimited);
	/** Skips one value inside a list: quoted, parenthesised, or up to ',' or ')'. */
	const TCHAR* SkipDelimitedValue(const TCHAR* Cursor);
	FString QuoteString(const FString& Value);
	int32 ParseIntText(const FString& Text);
}
