#pragma once

#include "CoreMinimal.h"
#include "Misc/EngineVersion.h"

/** What a package is judged against: the running editor's version and build, and the open project's kind. */
struct FVelumoEngineInfo
{
	/** Facts of the running editor and of the project in ProjectDir. Reads files only; any thread. */
	static FVelumoEngineInfo Detect(const FString& ProjectDir);

	/** <Folder>/Binaries/<platform binaries folder>/UnrealEditor.modules. */
	static FString ModulesFilePath(const FString& Folder);

	/** The manifest's "BuildId"; empty when the file is missing, not a JSON object or has none. */
	static FString ReadBuildId(const FString& ModulesFile);

	/**
	 * The major and minor numbers of a version text: pieces split at "." with empty ones dropped; at least two;
	 * the first numeric, the second starting with a digit (its leading digits count). 5.3, 5.3.2 and 4.20.0
	 * parse; 5, 5.x and "{GUID}" do not.
	 */
	static bool ParseMajorMinor(const FString& Text, int32& OutMajor, int32& OutMinor);

	FEngineVersion EngineVersion;
	/** The build id of the editor's own modules; empty when it cannot be read. */
	FString BuildId;
	/** The project's .uproject lists at least one module. */
	bool bProjectHasCode = false;
};
