#include "HostPlatform/HostPlatformStrings.h"

namespace UE::Host::Platform
{
	namespace
	{
		constexpr char32_t ReplacementChar = 0xFFFD;

		void AppendUtf8(std::string& Out, char32_t CodePoint)
		{
			if (CodePoint < 0x80)
			{
				Out.push_back(static_cast<char>(CodePoint));
			}
			else if (CodePoint < 0x800)
			{
				Out.push_back(static_cast<char>(0xC0 | (CodePoint >> 6)));
				Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
			}
			else if (CodePoint < 0x10000)
			{
				Out.push_back(static_cast<char>(0xE0 | (CodePoint >> 12)));
				Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
				Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
			}
			else
			{
				Out.push_back(static_cast<char>(0xF0 | (CodePoint >> 18)));
				Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F)));
				Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
				Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
			}
		}

		void AppendUtf16(std::u16string& Out, char32_t CodePoint)
		{
			if (CodePoint < 0x10000)
			{
				Out.push_back(static_cast<char16_t>(CodePoint));
				return;
			}
			CodePoint -= 0x10000;
			Out.push_back(static_cast<char16_t>(0xD800 + (CodePoint >> 10)));
			Out.push_back(static_cast<char16_t>(0xDC00 + (CodePoint & 0x3FF)));
		}

		/** Decodes one sequence at Bytes[Index]; advances Index past what it consumed. */
		char32_t DecodeUtf8(std::string_view Bytes, size_t& Index)
		{
			const unsigned char Lead = static_cast<unsigned char>(Bytes[Index++]);
			if (Lead < 0x80)
			{
				return Lead;
			}
			int32 Extra = 0;
			char32_t CodePoint = 0;
			char32_t Minimum = 0;
			if ((Lead & 0xE0) == 0xC0)
			{
				Extra = 1;
				CodePoint = Lead & 0x1F;
				Minimum = 0x80;
			}
			else if ((Lead & 0xF0) == 0xE0)
			{
				Extra = 2;
				CodePoint = Lead & 0x0F;
				Minimum = 0x800;
			}
			else if ((Lead & 0xF8) == 0xF0)
			{
				Extra = 3;
				CodePoint = Lead & 0x07;
				Minimum = 0x10000;
			}
			else
			{
				return ReplacementChar;
			}
			for (int32 Step = 0; Step < Extra; ++Step)
			{
				if (Index >= Bytes.size())
				{
					return ReplacementChar;
				}
				const unsigned char Next = static_cast<unsigned char>(Bytes[Index]);
				if ((Next & 0xC0) != 0x80)
				{
					// The broken sequence ends here; the byte that stopped it starts the next character.
					return ReplacementChar;
				}
				CodePoint = (CodePoint << 6) | (Next & 0x3F);
				++Index;
			}
			const bool bSurrogate = CodePoint >= 0xD800 && CodePoint <= 0xDFFF;
			if (CodePoint < Minimum || CodePoint > 0x10FFFF || bSurrogate)
			{
				return ReplacementChar;
			}
			return CodePoint;
		}
	}

	std::string ToUtf8(std::u16string_view Text)
	{
		std::string Out;
		Out.reserve(Text.size());
		for (size_t Index = 0; Index < Text.size(); ++Index)
		{
			const char16_t Unit = Text[Index];
			if (Unit >= 0xD800 && Unit <= 0xDBFF && Index + 1 < Text.size() && Text[Index + 1] >= 0xDC00 && Text[Index + 1] <= 0xDFFF)
			{
				const char32_t CodePoint = 0x10000 + ((static_cast<char32_t>(Unit) - 0xD800) << 10) + (Text[Index + 1] - 0xDC00);
				AppendUtf8(Out, CodePoint);
				++Index;
				continue;
			}
			const bool bLoneSurrogate = Unit >= 0xD800 && Unit <= 0xDFFF;
			AppendUtf8(Out, bLoneSurrogate ? ReplacementChar : static_cast<char32_t>(Unit));
		}
		return Out;
	}

	std::u16string FromUtf8(std::string_view Bytes)
	{
		std::u16string Out;
		Out.reserve(Bytes.size());
		size_t Index = 0;
		while (Index < Bytes.size())
		{
			AppendUtf16(Out, DecodeUtf8(Bytes, Index));
		}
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
