#include "Install/VelumoProjectFile.h"

#include "Install/VelumoEngineInfo.h"
#include "Install/VelumoJsonFile.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "HAL/FileManager.h"
#include "Misc/EngineVersion.h"
#include "Misc/Paths.h"

bool FVelumoProjectFile::HasCodeModules(const FString& ProjectDir)
{
	TArray<FString> ProjectFiles;
	IFileManager::Get().FindFiles(ProjectFiles, *FPaths::Combine(ProjectDir, TEXT("*.uproject")), true, false);
	if (ProjectFiles.Num() == 0)
	{
		return false;
	}
	const TSharedPtr<FJsonObject> Project = FVelumoJsonFile::Load(FPaths::Combine(ProjectDir, ProjectFiles[0]));
	const TArray<TSharedPtr<FJsonValue>>* Modules = nullptr;
	return Project.IsValid() && Project->TryGetArrayField(TEXT("Modules"), Modules) && Modules->Num() > 0;
}

EVelumoVersionOrder FVelumoProjectFile::CompareEngineAssociation(const FString& ProjectFile, const FEngineVersion& Version)
{
	const TSharedPtr<FJsonObject> Project = FVelumoJsonFile::Load(ProjectFile);
	FString Association;
	int32 Major = 0;
	int32 Minor = 0;
	// Only a string is an association: the number 5.1 would read as the text "5.1" through the JSON value's conversion.
	if (!Project.IsValid() || !Project->HasTypedField<EJson::String>(TEXT("EngineAssociation"))
		|| !Project->TryGetStringField(TEXT("EngineAssociation"), Association)
		|| !FVelumoEngineInfo::ParseMajorMinor(Association, Major, Minor))
	{
		return EVelumoVersionOrder::Unknown;
	}
	const int32 EngineMajor = Version.GetMajor();
	const int32 EngineMinor = Version.GetMinor();
	if (Major == EngineMajor && Minor == EngineMinor)
	{
		return EVelumoVersionOrder::Same;
	}
	if (Major < EngineMajor || (Major == EngineMajor && Minor < EngineMinor))
	{
		return EVelumoVersionOrder::Older;
	}
	return EVelumoVersionOrder::Newer;
}

bool FVelumoProjectFile::WriteEngineAssociation(const FString& ProjectFile, const FEngineVersion& Version)
{
	// The user's numbers go back as written: through a double, 1.10 would come back as 1.1000000000000001.
	const TSharedPtr<FJsonObject> Project = FVelumoJsonFile::LoadKeepingNumbers(ProjectFile);
	if (!Project.IsValid())
	{
		return false;
	}
	Project->SetStringField(TEXT("EngineAssociation"), FString::Printf(TEXT("%d.%d"), Version.GetMajor(), Version.GetMinor()));
	return FVelumoJsonFile::Save(Project.ToSharedRef(), ProjectFile);
}
