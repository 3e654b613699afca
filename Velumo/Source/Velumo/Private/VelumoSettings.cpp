#include "VelumoSettings.h"

TArray<FString> UVelumoSettings::GetLanguageOptions()
{
	return { TEXT("auto"), TEXT("zh"), TEXT("en") };
}
