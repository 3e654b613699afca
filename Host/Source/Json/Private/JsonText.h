#pragma once

#include "CoreMinimal.h"

#include <string>

namespace UE::Json::Private
{
	/** UTF-8 of a UTF-16 string; a lone surrogate becomes U+FFFD. */
	std::string ToUtf8(const FString& Text);

	/** The UTF-16 string of UTF-8 bytes; bytes that do not decode become U+FFFD. */
	FString FromUtf8(const char* Bytes, size_t Length);

	/** FString::SanitizeFloat(Value, 0): "%f" without trailing zeros, "5" for 5.0, never "-0". */
	FString SanitizeNumber(double Value);
}
