#include "AssetTools.h"

#include "Containers/StringConv.h"

THIRD_PARTY_INCLUDES_START
#include <png.h>
THIRD_PARTY_INCLUDES_END

#include <cstring>

namespace
{
	/** The editor's largest texture source side; a header that claims more is refused before any pixel is read. */
	constexpr png_uint_32 MaxImageSide = 16384;
}

namespace UE::Host
{
	bool DecodePng(const TArray<uint8>& Bytes, int32& OutWidth, int32& OutHeight, TArray<uint8>& OutBgra, FString& OutError)
	{
		png_image Image;
		std::memset(&Image, 0, sizeof(Image));
		Image.version = PNG_IMAGE_VERSION;
		if (!png_image_begin_read_from_memory(&Image, Bytes.GetData(), static_cast<size_t>(Bytes.Num())))
		{
			OutError = FString(UTF8_TO_TCHAR(Image.message));
			return false;
		}
		if (Image.width == 0 || Image.height == 0 || Image.width > MaxImageSide || Image.height > MaxImageSide)
		{
			png_image_free(&Image);
			OutError = FString::Printf(TEXT("image of %u x %u pixels is out of range"), Image.width, Image.height);
			return false;
		}
		Image.format = PNG_FORMAT_BGRA;
		OutBgra.SetNumUninitialized(static_cast<int32>(PNG_IMAGE_SIZE(Image)));
		if (!png_image_finish_read(&Image, nullptr, OutBgra.GetData(), 0, nullptr))
		{
			OutError = FString(UTF8_TO_TCHAR(Image.message));
			OutBgra.Empty();
			return false;
		}
		OutWidth = static_cast<int32>(Image.width);
		OutHeight = static_cast<int32>(Image.height);
		return true;
	}
}
