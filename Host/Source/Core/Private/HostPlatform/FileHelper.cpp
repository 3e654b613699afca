#include "Misc/FileHelper.h"

#include "HostSupport/HostPlatformStrings.h"
#include "Serialization/Archive.h"

#include <algorithm>
#include <memory>
#include <string>

namespace
{
	bool IsPureAscii(std::u16string_view Text)
	{
		return std::all_of(Text.begin(), Text.end(), [](char16_t Unit) { return Unit < 0x80; });
	}

	std::string EncodeUtf16LE(std::u16string_view Text)
	{
		std::string Bytes;
		Bytes.reserve(2 + Text.size() * 2);
		Bytes += static_cast<char>(0xFF);
		Bytes += static_cast<char>(0xFE);
		for (char16_t Unit : Text)
		{
			Bytes += static_cast<char>(Unit & 0xFF);
			Bytes += static_cast<char>(Unit >> 8);
		}
		return Bytes;
	}

	std::string EncodeAnsi(std::u16string_view Text)
	{
		std::string Bytes;
		Bytes.reserve(Text.size());
		for (char16_t Unit : Text)
		{
			Bytes += Unit < 0x100 ? static_cast<char>(Unit) : '?';
		}
		return Bytes;
	}

	std::string Encode(std::u16string_view Text, FFileHelper::EEncodingOptions Options)
	{
		switch (Options)
		{
		case FFileHelper::EEncodingOptions::AutoDetect:
			return IsPureAscii(Text) ? EncodeAnsi(Text) : EncodeUtf16LE(Text);
		case FFileHelper::EEncodingOptions::ForceAnsi:
			return EncodeAnsi(Text);
		case FFileHelper::EEncodingOptions::ForceUnicode:
			return EncodeUtf16LE(Text);
		case FFileHelper::EEncodingOptions::ForceUTF8:
			return std::string("\xEF\xBB\xBF") + UE::Host::Platform::ToUtf8(Text);
		case FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM:
		default:
			return UE::Host::Platform::ToUtf8(Text);
		}
	}

	bool WriteBytes(const uint8* Data, int64 Size, const TCHAR* Filename, IFileManager* FileManager, uint32 WriteFlags)
	{
		if (FileManager == nullptr || Filename == nullptr)
		{
			return false;
		}
		std::unique_ptr<FArchive> Writer(FileManager->CreateFileWriter(Filename, WriteFlags));
		if (!Writer)
		{
			return false;
		}
		Writer->Serialize(const_cast<uint8*>(Data), Size);
		return Writer->Close();
	}
}

bool FFileHelper::LoadFileToArray(TArray<uint8>& Result, const TCHAR* Filename, uint32 Flags)
{
	std::unique_ptr<FArchive> Reader(IFileManager::Get().CreateFileReader(Filename, Flags));
	if (!Reader)
	{
		return false;
	}
	const int64 Size = Reader->TotalSize();
	if (Size < 0 || Size > 0x7FFFFFFF)
	{
		// TArray counts in int32; the engine refuses such files the same way.
		return false;
	}
	Result.Reset();
	Result.AddUninitialized(static_cast<int32>(Size));
	Reader->Serialize(Result.GetData(), Size);
	const bool bOk = Reader->Close();
	if (!bOk)
	{
		Result.Empty();
	}
	return bOk;
}

void FFileHelper::BufferToString(FString& Result, const uint8* Buffer, int32 Size)
{
	if (Size >= 2 && Buffer[0] == 0xFF && Buffer[1] == 0xFE)
	{
		std::u16string Text;
		for (int32 Index = 2; Index + 1 < Size; Index += 2)
		{
			Text += static_cast<char16_t>(Buffer[Index] | (Buffer[Index + 1] << 8));
		}
		Result = UE::Host::Platform::ToFString(Text);
		return;
	}
	if (Size >= 2 && Buffer[0] == 0xFE && Buffer[1] == 0xFF)
	{
		std::u16string Text;
		for (int32 Index = 2; Index + 1 < Size; Index += 2)
		{
			Text += static_cast<char16_t>((Buffer[Index] << 8) | Buffer[Index + 1]);
		}
		Result = UE::Host::Platform::ToFString(Text);
		return;
	}
	int32 Start = 0;
	if (Size >= 3 && Buffer[0] == 0xEF && Buffer[1] == 0xBB && Buffer[2] == 0xBF)
	{
		Start = 3;
	}
	Result = UE::Host::Platform::Utf8ToFString(std::string_view(reinterpret_cast<const char*>(Buffer) + Start, static_cast<size_t>(Size - Start)));
}

bool FFileHelper::LoadFileToString(FString& Result, const TCHAR* Filename, EHashOptions /*VerifyFlags*/, uint32 ReadFlags)
{
	TArray<uint8> Bytes;
	if (!LoadFileToArray(Bytes, Filename, ReadFlags))
	{
		return false;
	}
	BufferToString(Result, Bytes.GetData(), Bytes.Num());
	return true;
}

bool FFileHelper::LoadFileToStringArray(TArray<FString>& Result, const TCHAR* Filename)
{
	return LoadFileToStringArrayWithPredicate(Result, Filename, [](const FString&) { return true; });
}

bool FFileHelper::LoadFileToStringArrayWithPredicate(TArray<FString>& Result, const TCHAR* Filename, TFunctionRef<bool(const FString&)> Predicate)
{
	Result.Empty();
	FString Text;
	if (!LoadFileToString(Text, Filename))
	{
		return false;
	}
	const std::u16string_view View = UE::Host::Platform::View(Text);
	size_t Start = 0;
	while (Start < View.size())
	{
		size_t End = View.find_first_of(u"\r\n", Start);
		if (End == std::u16string_view::npos)
		{
			End = View.size();
		}
		if (End > Start)
		{
			FString Line = UE::Host::Platform::ToFString(View.substr(Start, End - Start));
			if (Predicate(Line))
			{
				Result.Add(MoveTemp(Line));
			}
		}
		Start = End + 1;
	}
	return true;
}

bool FFileHelper::SaveArrayToFile(TArrayView<const uint8> Array, const TCHAR* Filename, IFileManager* FileManager, uint32 WriteFlags)
{
	return WriteBytes(Array.GetData(), Array.Num(), Filename, FileManager, WriteFlags);
}

bool FFileHelper::SaveStringToFile(FStringView String, const TCHAR* Filename, EEncodingOptions EncodingOptions, IFileManager* FileManager,
	uint32 WriteFlags)
{
	const std::u16string_view Text(String.GetData() ? String.GetData() : u"", static_cast<size_t>(String.Len()));
	const std::string Bytes = Encode(Text, EncodingOptions);
	return WriteBytes(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int64>(Bytes.size()), Filename, FileManager, WriteFlags);
}

bool FFileHelper::SaveStringArrayToFile(const TArray<FString>& Lines, const TCHAR* Filename, EEncodingOptions EncodingOptions, IFileManager* FileManager,
	uint32 WriteFlags)
{
	FString Joined;
	for (const FString& Line : Lines)
	{
		Joined += Line;
		Joined += LINE_TERMINATOR;
	}
	return SaveStringToFile(Joined, Filename, EncodingOptions, FileManager, WriteFlags);
}
