#include "Containers/StringConv.h"

namespace
{
	constexpr uint32 ReplacementChar = 0xFFFD;

	bool IsHighSurrogate(uint32 Unit)
	{
		return Unit >= 0xD800 && Unit <= 0xDBFF;
	}

	bool IsLowSurrogate(uint32 Unit)
	{
		return Unit >= 0xDC00 && Unit <= 0xDFFF;
	}

	int32 Utf8Length(uint32 CodePoint)
	{
		return CodePoint < 0x80 ? 1 : CodePoint < 0x800 ? 2 : CodePoint < 0x10000 ? 3 : 4;
	}

	void WriteUtf8(uint32 CodePoint, ANSICHAR* Dest)
	{
		uint8* Out = reinterpret_cast<uint8*>(Dest);
		if (CodePoint < 0x80)
		{
			Out[0] = static_cast<uint8>(CodePoint);
		}
		else if (CodePoint < 0x800)
		{
			Out[0] = static_cast<uint8>(0xC0 | (CodePoint >> 6));
			Out[1] = static_cast<uint8>(0x80 | (CodePoint & 0x3F));
		}
		else if (CodePoint < 0x10000)
		{
			Out[0] = static_cast<uint8>(0xE0 | (CodePoint >> 12));
			Out[1] = static_cast<uint8>(0x80 | ((CodePoint >> 6) & 0x3F));
			Out[2] = static_cast<uint8>(0x80 | (CodePoint & 0x3F));
		}
		else
		{
			Out[0] = static_cast<uint8>(0xF0 | (CodePoint >> 18));
			Out[1] = static_cast<uint8>(0x80 | ((CodePoint >> 12) & 0x3F));
			Out[2] = static_cast<uint8>(0x80 | ((CodePoint >> 6) & 0x3F));
			Out[3] = static_cast<uint8>(0x80 | (CodePoint & 0x3F));
		}
	}

	/**
	 * Decodes one code point at Source[Index]; advances Index past it. A malformed sequence yields U+FFFD and
	 * consumes only its longest valid-looking prefix, so the bytes after it are decoded on their own.
	 */
	uint32 DecodeUtf8(const uint8* Source, int32 SourceLen, int32& Index)
	{
		const uint32 Lead = Source[Index++];
		if (Lead < 0x80)
		{
			return Lead;
		}
		int32 Extra = 0;
		uint32 CodePoint = 0;
		uint32 MinValue = 0;
		if (Lead >= 0xC2 && Lead <= 0xDF)
		{
			Extra = 1;
			CodePoint = Lead & 0x1F;
			MinValue = 0x80;
		}
		else if (Lead >= 0xE0 && Lead <= 0xEF)
		{
			Extra = 2;
			CodePoint = Lead & 0x0F;
			MinValue = 0x800;
		}
		else if (Lead >= 0xF0 && Lead <= 0xF4)
		{
			Extra = 3;
			CodePoint = Lead & 0x07;
			MinValue = 0x10000;
		}
		else
		{
			return ReplacementChar;
		}
		for (int32 Count = 0; Count < Extra; ++Count)
		{
			if (Index >= SourceLen || (Source[Index] & 0xC0) != 0x80)
			{
				return ReplacementChar;
			}
			CodePoint = (CodePoint << 6) | (Source[Index] & 0x3F);
			++Index;
		}
		if (CodePoint < MinValue || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
		{
			return ReplacementChar;
		}
		return CodePoint;
	}
}

namespace UE::Core::Private
{
	int32 ConvertUtf16ToUtf8(const TCHAR* Source, int32 SourceLen, ANSICHAR* Dest)
	{
		int32 Written = 0;
		for (int32 Index = 0; Index < SourceLen; ++Index)
		{
			uint32 CodePoint = static_cast<uint16>(Source[Index]);
			if (IsHighSurrogate(CodePoint) && Index + 1 < SourceLen && IsLowSurrogate(static_cast<uint16>(Source[Index + 1])))
			{
				CodePoint = 0x10000 + ((CodePoint - 0xD800) << 10) + (static_cast<uint16>(Source[Index + 1]) - 0xDC00);
				++Index;
			}
			else if (IsHighSurrogate(CodePoint) || IsLowSurrogate(CodePoint))
			{
				CodePoint = ReplacementChar;
			}
			if (Dest)
			{
				WriteUtf8(CodePoint, Dest + Written);
			}
			Written += Utf8Length(CodePoint);
		}
		return Written;
	}

	int32 ConvertUtf8ToUtf16(const ANSICHAR* Source, int32 SourceLen, TCHAR* Dest)
	{
		const uint8* Bytes = reinterpret_cast<const uint8*>(Source);
		int32 Written = 0;
		int32 Index = 0;
		while (Index < SourceLen && Bytes[Index] != 0)
		{
			const uint32 CodePoint = DecodeUtf8(Bytes, SourceLen, Index);
			if (CodePoint >= 0x10000)
			{
				if (Dest)
				{
					Dest[Written] = static_cast<TCHAR>(0xD800 + ((CodePoint - 0x10000) >> 10));
					Dest[Written + 1] = static_cast<TCHAR>(0xDC00 + ((CodePoint - 0x10000) & 0x3FF));
				}
				Written += 2;
				continue;
			}
			if (Dest)
			{
				Dest[Written] = static_cast<TCHAR>(CodePoint);
			}
			++Written;
		}
		return Written;
	}

	int32 ConvertAnsiToUtf16(const ANSICHAR* Source, int32 SourceLen, TCHAR* Dest)
	{
		int32 Index = 0;
		for (; Index < SourceLen && Source[Index] != 0; ++Index)
		{
			if (Dest)
			{
				Dest[Index] = static_cast<TCHAR>(static_cast<uint8>(Source[Index]));
			}
		}
		return Index;
	}

	int32 ConvertUtf16ToAnsi(const TCHAR* Source, int32 SourceLen, ANSICHAR* Dest)
	{
		if (Dest)
		{
			for (int32 Index = 0; Index < SourceLen; ++Index)
			{
				const uint32 Unit = static_cast<uint16>(Source[Index]);
				Dest[Index] = Unit < 0x80 ? static_cast<ANSICHAR>(Unit) : '?';
			}
		}
		return SourceLen;
	}
}
