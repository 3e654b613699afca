#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

#include <string>
#include <string_view>

// The platform layer talks to POSIX and ICU; these keep the FString <-> UTF-8/UTF-16 hops in one place.
namespace UE::Host::Platform
{
	/** Invalid sequences and lone surrogates become U+FFFD; never fails. */
	std::string ToUtf8(std::u16string_view Text);
	std::u16string FromUtf8(std::string_view Bytes);

	inline std::u16string_view View(const FString& Text)
	{
		return std::u16string_view(*Text, static_cast<size_t>(Text.Len()));
	}

	inline std::u16string_view View(const TCHAR* Text)
	{
		return Text ? std::u16string_view(Text) : std::u16string_view();
	}

	inline FString ToFString(std::u16string_view Text)
	{
		if (Text.empty())
		{
			return FString();
		}
		return FString(static_cast<int32>(Text.size()), Text.data());
	}

	inline FString Utf8ToFString(std::string_view Bytes)
	{
		return ToFString(FromUtf8(Bytes));
	}

	/** A path or name for a system call. */
	inline std::string ToNative(const TCHAR* Text)
	{
		return ToUtf8(View(Text));
	}

	inline std::string ToNative(const FString& Text)
	{
		return ToUtf8(View(Text));
	}

	/** ASCII-only case folding: module names, culture tags, wildcards. */
	std::u16string ToLowerAscii(std::u16string_view Text);
	bool EqualsIgnoreCaseAscii(std::u16string_view A, std::u16string_view B);
}
