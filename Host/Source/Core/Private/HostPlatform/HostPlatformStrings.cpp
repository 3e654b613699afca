#include "HostSupport/HostPlatformStrings.h"

#include "Containers/StringConv.h"

namespace UE::Host::Platform
{
	namespace
	{
		/** Appends the UTF-16 of a run of bytes that holds no zero byte. */
		void AppendUtf16(std::u16string& Out, std::string_view Bytes)
		{
			const int32 Length = static_cast<int32>(Bytes.size());
			const int32 Needed = UE::Core::Private::ConvertUtf8ToUtf16(Bytes.data(), Length, nullptr);
			const size_t Offset = Out.size();
			Out.resize(Offset + static_cast<size_t>(Needed));
			UE::Core::Private::ConvertUtf8ToUtf16(Bytes.data(), Length, Out.data() + Offset);
		}
	}

	std::string ToUtf8(std::u16string_view Text)
	{
		const int32 Length = static_cast<int32>(Text.size());
		std::string Out(static_cast<size_t>(UE::Core::Private::ConvertUtf16ToUtf8(Text.data(), Length, nullptr)), '\0');
		UE::Core::Private::ConvertUtf16ToUtf8(Text.data(), Length, Out.data());
		return Out;
	}

	std::u16string FromUtf8(std::string_view Bytes)
	{
		// The engine's converter ends the text at a zero byte; here the length is the caller's, so each zero byte
		// stays a U+0000 and the runs between them are converted on their own.
		std::u16string Out;
		Out.reserve(Bytes.size());
		for (size_t Zero = Bytes.find('\0'); Zero != std::string_view::npos; Zero = Bytes.find('\0'))
		{
			AppendUtf16(Out, Bytes.substr(0, Zero));
			Out.push_back(u'\0');
			Bytes.remove_prefix(Zero + 1);
		}
		AppendUtf16(Out, Bytes);
		return Out;
	}

	std::u16string ToLowerAscii(std::u16string_view Text)
	{
		std::u16string Out(Text);
		for (char16_t& Unit : Out)
		{
			if (Unit >= u'A' && Unit <= u'Z')
			{
				Unit = static_cast<char16_t>(Unit - u'A' + u'a');
			}
		}
		return Out;
	}

	bool EqualsIgnoreCaseAscii(std::u16string_view A, std::u16string_view B)
	{
		return A.size() == B.size() && ToLowerAscii(A) == ToLowerAscii(B);
	}
}
