#include "Containers/UnrealString.h"

#include "Containers/StringConv.h"

#include <charconv>
#include <cmath>

namespace
{
	using UE::Core::Private::FFormatArg;

	enum class ELength : uint8
	{
		Default,
		Char,
		Short,
		Long,
	};

	struct FSpec
	{
		bool bLeftAlign = false;
		bool bPlusSign = false;
		bool bSpaceSign = false;
		bool bZeroPad = false;
		bool bAlternate = false;
		int32 Width = 0;
		int32 Precision = -1;
		ELength Length = ELength::Default;
		TCHAR Conversion = 0;
	};

	int64 AsSigned(const FFormatArg& Arg)
	{
		switch (Arg.Kind)
		{
		case FFormatArg::EKind::Signed:
			return Arg.Signed;
		case FFormatArg::EKind::Unsigned:
			return static_cast<int64>(Arg.Unsigned);
		case FFormatArg::EKind::Double:
			return static_cast<int64>(Arg.Double);
		default:
			return static_cast<int64>(reinterpret_cast<UPTRINT>(Arg.Pointer));
		}
	}

	double AsDouble(const FFormatArg& Arg)
	{
		switch (Arg.Kind)
		{
		case FFormatArg::EKind::Double:
			return Arg.Double;
		case FFormatArg::EKind::Signed:
			return static_cast<double>(Arg.Signed);
		case FFormatArg::EKind::Unsigned:
			return static_cast<double>(Arg.Unsigned);
		default:
			return 0.0;
		}
	}

	/** Pads Prefix + Body out to the width: spaces on the left or right, or zeros between prefix and body. */
	void AppendPadded(FString& Out, const FSpec& Spec, FStringView Prefix, FStringView Body, bool bAllowZeroPad)
	{
		const int32 Padding = Spec.Width - Prefix.Len() - Body.Len();
		if (Padding <= 0)
		{
			Out.Append(Prefix);
			Out.Append(Body);
			return;
		}
		if (Spec.bLeftAlign)
		{
			Out.Append(Prefix);
			Out.Append(Body);
			Out += FString::ChrN(Padding, TEXT(' '));
			return;
		}
		if (Spec.bZeroPad && bAllowZeroPad)
		{
			Out.Append(Prefix);
			Out += FString::ChrN(Padding, TEXT('0'));
			Out.Append(Body);
			return;
		}
		Out += FString::ChrN(Padding, TEXT(' '));
		Out.Append(Prefix);
		Out.Append(Body);
	}

	void AppendAscii(FString& Out, const char* Begin, const char* End)
	{
		for (const char* Cursor = Begin; Cursor < End; ++Cursor)
		{
			Out.AppendChar(static_cast<TCHAR>(*Cursor));
		}
	}

	void FormatInteger(FString& Out, const FSpec& Spec, const FFormatArg& Arg)
	{
		const TCHAR Conversion = Spec.Conversion;
		const bool bSigned = Conversion == TEXT('d') || Conversion == TEXT('i');
		const int64 Raw = AsSigned(Arg);

		// The length modifier decides how many bits are read, as C's va_arg would.
		bool bNegative = false;
		uint64 Magnitude = 0;
		if (bSigned)
		{
			int64 Value = Raw;
			switch (Spec.Length)
			{
			case ELength::Char:
				Value = static_cast<int8>(Raw);
				break;
			case ELength::Short:
				Value = static_cast<int16>(Raw);
				break;
			case ELength::Default:
				Value = static_cast<int32>(Raw);
				break;
			case ELength::Long:
				break;
			}
			bNegative = Value < 0;
			Magnitude = bNegative ? 0 - static_cast<uint64>(Value) : static_cast<uint64>(Value);
		}
		else
		{
			switch (Spec.Length)
			{
			case ELength::Char:
				Magnitude = static_cast<uint8>(Raw);
				break;
			case ELength::Short:
				Magnitude = static_cast<uint16>(Raw);
				break;
			case ELength::Default:
				Magnitude = static_cast<uint32>(Raw);
				break;
			case ELength::Long:
				Magnitude = static_cast<uint64>(Raw);
				break;
			}
		}

		const int Base = Conversion == TEXT('x') || Conversion == TEXT('X') ? 16 : Conversion == TEXT('o') ? 8 : 10;
		char Digits[32];
		int32 NumDigits = 0;
		if (!(Magnitude == 0 && Spec.Precision == 0))
		{
			const std::to_chars_result Result = std::to_chars(Digits, Digits + sizeof(Digits), Magnitude, Base);
			NumDigits = static_cast<int32>(Result.ptr - Digits);
		}
		if (Conversion == TEXT('X'))
		{
			for (int32 Index = 0; Index < NumDigits; ++Index)
			{
				Digits[Index] = static_cast<char>(Digits[Index] >= 'a' ? Digits[Index] - 32 : Digits[Index]);
			}
		}

		FString Prefix;
		if (bNegative)
		{
			Prefix.AppendChar(TEXT('-'));
		}
		else if (bSigned && Spec.bPlusSign)
		{
			Prefix.AppendChar(TEXT('+'));
		}
		else if (bSigned && Spec.bSpaceSign)
		{
			Prefix.AppendChar(TEXT(' '));
		}
		if (Spec.bAlternate && Base == 16 && Magnitude != 0)
		{
			Prefix += Conversion == TEXT('X') ? TEXT("0X") : TEXT("0x");
		}

		FString Body;
		int32 MinDigits = Spec.Precision > NumDigits ? Spec.Precision : 0;
		if (Spec.bAlternate && Base == 8 && (NumDigits == 0 || Digits[0] != '0') && MinDigits <= NumDigits)
		{
			MinDigits = NumDigits + 1;
		}
		for (int32 Pad = NumDigits; Pad < MinDigits; ++Pad)
		{
			Body.AppendChar(TEXT('0'));
		}
		AppendAscii(Body, Digits, Digits + NumDigits);
		AppendPadded(Out, Spec, FStringView(*Prefix, Prefix.Len()), FStringView(*Body, Body.Len()), Spec.Precision < 0);
	}

	void FormatFloat(FString& Out, const FSpec& Spec, const FFormatArg& Arg)
	{
		const double Value = AsDouble(Arg);
		const TCHAR Conversion = Spec.Conversion;
		const TCHAR Lower = FChar::ToLower(Conversion);
		const bool bUpper = Conversion != Lower;

		FString Prefix;
		if (std::signbit(Value) && !std::isnan(Value))
		{
			Prefix.AppendChar(TEXT('-'));
		}
		else if (Spec.bPlusSign)
		{
			Prefix.AppendChar(TEXT('+'));
		}
		else if (Spec.bSpaceSign)
		{
			Prefix.AppendChar(TEXT(' '));
		}

		FString Body;
		const double Magnitude = std::fabs(Value);
		if (!std::isfinite(Value))
		{
			Body = std::isnan(Value) ? TEXT("nan") : TEXT("inf");
		}
		else
		{
			// to_chars is locale-independent and rounds exactly as printf does.
			char Buffer[400];
			std::to_chars_result Result;
			const int Precision = Spec.Precision < 0 ? 6 : Spec.Precision;
			if (Lower == TEXT('f'))
			{
				Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Magnitude, std::chars_format::fixed, Precision);
			}
			else if (Lower == TEXT('e'))
			{
				Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Magnitude, std::chars_format::scientific, Precision);
			}
			else if (Lower == TEXT('g'))
			{
				Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Magnitude, std::chars_format::general, Precision == 0 ? 1 : Precision);
			}
			else if (Spec.Precision < 0)
			{
				Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Magnitude, std::chars_format::hex);
			}
			else
			{
				Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Magnitude, std::chars_format::hex, Precision);
			}
			if (Result.ec != std::errc())
			{
				Result.ptr = Buffer;
			}
			if (Lower == TEXT('a'))
			{
				Prefix += TEXT("0x");
			}
			AppendAscii(Body, Buffer, Result.ptr);
			if (Spec.bAlternate && Lower == TEXT('f') && Precision == 0)
			{
				Body.AppendChar(TEXT('.'));
			}
		}
		if (bUpper)
		{
			Prefix.ToUpperInline();
			Body.ToUpperInline();
		}
		AppendPadded(Out, Spec, FStringView(*Prefix, Prefix.Len()), FStringView(*Body, Body.Len()), std::isfinite(Value));
	}

	void FormatString(FString& Out, const FSpec& Spec, const FFormatArg& Arg)
	{
		FString Text;
		switch (Arg.Kind)
		{
		case FFormatArg::EKind::WideString:
			Text = Arg.WideString ? Arg.WideString : TEXT("(null)");
			break;
		case FFormatArg::EKind::AnsiString:
			Text = Arg.AnsiString ? FString(Arg.AnsiString) : FString(TEXT("(null)"));
			break;
		case FFormatArg::EKind::Pointer:
			if (!Arg.Pointer)
			{
				Text = TEXT("(null)");
				break;
			}
			Text = TEXT("<not a string>");
			break;
		default:
			// A number where a string was expected; the engine would crash reading it.
			Text = TEXT("<not a string>");
			break;
		}
		if (Spec.Precision >= 0 && Spec.Precision < Text.Len())
		{
			Text.LeftInline(Spec.Precision);
		}
		AppendPadded(Out, Spec, FStringView(), FStringView(*Text, Text.Len()), false);
	}

	void FormatChar(FString& Out, const FSpec& Spec, const FFormatArg& Arg)
	{
		const TCHAR Char = static_cast<TCHAR>(AsSigned(Arg));
		AppendPadded(Out, Spec, FStringView(), FStringView(&Char, 1), false);
	}

	void FormatPointer(FString& Out, const FSpec& Spec, const FFormatArg& Arg)
	{
		const uint64 Address = static_cast<uint64>(AsSigned(Arg));
		if (Address == 0)
		{
			AppendPadded(Out, Spec, FStringView(), FStringView(TEXT("(nil)")), false);
			return;
		}
		char Digits[32];
		const std::to_chars_result Result = std::to_chars(Digits, Digits + sizeof(Digits), Address, 16);
		FString Body;
		AppendAscii(Body, Digits, Result.ptr);
		AppendPadded(Out, Spec, FStringView(TEXT("0x")), FStringView(*Body, Body.Len()), false);
	}

	/** Reads flags, width, precision and length of one conversion; Cursor starts after the '%'. */
	const TCHAR* ParseSpec(const TCHAR* Cursor, FSpec& Spec, const FFormatArg* Args, int32 NumArgs, int32& ArgIndex)
	{
		for (;; ++Cursor)
		{
			switch (*Cursor)
			{
			case TEXT('-'):
				Spec.bLeftAlign = true;
				continue;
			case TEXT('+'):
				Spec.bPlusSign = true;
				continue;
			case TEXT(' '):
				Spec.bSpaceSign = true;
				continue;
			case TEXT('0'):
				Spec.bZeroPad = true;
				continue;
			case TEXT('#'):
				Spec.bAlternate = true;
				continue;
			default:
				break;
			}
			break;
		}
		if (*Cursor == TEXT('*'))
		{
			++Cursor;
			const int64 Width = ArgIndex < NumArgs ? AsSigned(Args[ArgIndex++]) : 0;
			Spec.bLeftAlign = Spec.bLeftAlign || Width < 0;
			Spec.Width = static_cast<int32>(Width < 0 ? -Width : Width);
		}
		while (FChar::IsDigit(*Cursor))
		{
			Spec.Width = Spec.Width * 10 + (*Cursor++ - TEXT('0'));
		}
		if (*Cursor == TEXT('.'))
		{
			++Cursor;
			Spec.Precision = 0;
			if (*Cursor == TEXT('*'))
			{
				++Cursor;
				const int64 Precision = ArgIndex < NumArgs ? AsSigned(Args[ArgIndex++]) : 0;
				Spec.Precision = Precision < 0 ? -1 : static_cast<int32>(Precision);
			}
			while (FChar::IsDigit(*Cursor))
			{
				Spec.Precision = Spec.Precision * 10 + (*Cursor++ - TEXT('0'));
			}
		}
		for (;; ++Cursor)
		{
			const TCHAR Char = *Cursor;
			if (Char == TEXT('h'))
			{
				Spec.Length = Spec.Length == ELength::Short ? ELength::Char : ELength::Short;
				continue;
			}
			if (Char == TEXT('l') || Char == TEXT('L') || Char == TEXT('z') || Char == TEXT('j') || Char == TEXT('t') || Char == TEXT('q'))
			{
				Spec.Length = ELength::Long;
				continue;
			}
			if (Char == TEXT('I') && Cursor[1] == TEXT('6') && Cursor[2] == TEXT('4'))
			{
				Spec.Length = ELength::Long;
				Cursor += 2;
				continue;
			}
			break;
		}
		Spec.Conversion = *Cursor;
		return *Cursor ? Cursor + 1 : Cursor;
	}
}

namespace UE::Core::Private
{
	void AppendFormatted(FString& Out, const TCHAR* Format, const FFormatArg* Args, int32 NumArgs)
	{
		if (!Format)
		{
			return;
		}
		int32 ArgIndex = 0;
		const TCHAR* Cursor = Format;
		while (*Cursor)
		{
			if (*Cursor != TEXT('%'))
			{
				const TCHAR* Run = Cursor;
				while (*Cursor && *Cursor != TEXT('%'))
				{
					++Cursor;
				}
				Out.Append(Run, static_cast<int32>(Cursor - Run));
				continue;
			}
			if (Cursor[1] == TEXT('%'))
			{
				Out.AppendChar(TEXT('%'));
				Cursor += 2;
				continue;
			}
			const TCHAR* SpecStart = Cursor;
			FSpec Spec;
			Cursor = ParseSpec(Cursor + 1, Spec, Args, NumArgs, ArgIndex);
			const TCHAR Conversion = Spec.Conversion;
			const bool bKnown = Conversion && FCString::Strchr(TEXT("diuoxXcsSpfFeEgGaA"), Conversion) != nullptr;
			if (!bKnown || ArgIndex >= NumArgs)
			{
				// An unknown conversion or a missing argument is written out as it stands, so the fault shows.
				Out.Append(SpecStart, static_cast<int32>(Cursor - SpecStart));
				continue;
			}
			const FFormatArg& Arg = Args[ArgIndex++];
			switch (Conversion)
			{
			case TEXT('d'):
			case TEXT('i'):
			case TEXT('u'):
			case TEXT('o'):
			case TEXT('x'):
			case TEXT('X'):
				FormatInteger(Out, Spec, Arg);
				break;
			case TEXT('c'):
				FormatChar(Out, Spec, Arg);
				break;
			case TEXT('s'):
			case TEXT('S'):
				FormatString(Out, Spec, Arg);
				break;
			case TEXT('p'):
				FormatPointer(Out, Spec, Arg);
				break;
			default:
				FormatFloat(Out, Spec, Arg);
				break;
			}
		}
	}
}
