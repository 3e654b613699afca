/*
 * Gathers what a package is judged against: the running engine's version, the build id from the
 * engine's own modules manifest, and whether the project has code modules.
 */
#include "Install/VelumoEngineInfo.h"

#include "Install/VelumoJsonFile.h"
#include "Install/VelumoProjectFile.h"

#include "Dom/JsonObject.h"
#include "HAL/PlatformProcess.h"
#include "Misc/Char.h"
#include "Misc/CString.h"
#include "Misc/Paths.h"

FVelumoEngineInfo FVelumoEngineInfo::Detect(const FString& ProjectDir)
{
	FVelumoEngineInfo Info;
	Info.EngineVersion = FEngineVersion::Current();
	// An unreadable manifest leaves BuildId empty, which makes every plugin with modules count as
	// mismatched.
	Info.BuildId = ReadBuildId(ModulesFilePath(FPaths::EngineDir()));
	Info.bProjectHasCode = FVelumoProjectFile::HasCodeModules(ProjectDir);
	return Info;
}

FString FVelumoEngineInfo::ModulesFilePath(const FString& Folder)
{
	return FPaths::Combine(Folder, TEXT("Binaries"), FPlatformProcess::GetBinariesSubdirectory(), TEXT("UnrealEditor.modules"));
}

FString FVelumoEngineInfo::ReadBuildId(const FString& ModulesFile)
{
	const TSharedPtr<FJsonObject> Manifest = FVelumoJsonFile::Load(ModulesFile);
	FString BuildId;
	if (!Manifest.IsValid() || !Manifest->TryGetStringField(TEXT("BuildId"), BuildId))
	{
		return FString();
	}
	return BuildId;
}

bool FVelumoEngineInfo::ParseMajorMinor(const FString& Text, int32& OutMajor, int32& OutMinor)
{
	TArray<FString> Pieces;
	Text.ParseIntoArray(Pieces, TEXT("."), true);
	// Empty pieces are dropped, so Pieces[1] has a first character. "5.x" fails because 'x' is not
	// a digit.
	if (Pieces.Num() < 2 || !Pieces[0].IsNumeric() || !FChar::IsDigit(Pieces[1][0]))
	{
		return false;
	}
	OutMajor = FCString::Atoi(*Pieces[0]);
	// Atoi stops at the first non-digit: "3preview" gives minor 3.
	OutMinor = FCString::Atoi(*Pieces[1]);
	return true;
}
