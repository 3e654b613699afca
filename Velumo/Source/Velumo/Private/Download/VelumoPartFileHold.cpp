#include "Download/VelumoPartFileHold.h"

#include "HAL/FileManager.h"

FVelumoPartFileHold::FVelumoPartFileHold(FString InPartPath)
	: PartPath(MoveTemp(InPartPath))
{
}

FVelumoPartFileHold::~FVelumoPartFileHold()
{
	if (bDelete)
	{
		IFileManager::Get().Delete(*PartPath, false, true, true);
	}
}
