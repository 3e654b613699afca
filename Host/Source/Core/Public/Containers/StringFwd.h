/*
 * Forward-declares the string classes and names a string view type for each character type,
 * without their definitions.
 */
#pragma once

#include "CoreTypes.h"

// Forward declarations of the string types.

class FString;
class FName;
class FText;

template <typename CharType>
class TStringView;

using FStringView = TStringView<TCHAR>;
using FAnsiStringView = TStringView<ANSICHAR>;
using FWideStringView = TStringView<WIDECHAR>;
using FUtf8StringView = TStringView<UTF8CHAR>;
