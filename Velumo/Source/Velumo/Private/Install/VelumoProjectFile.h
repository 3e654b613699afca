#pragma once

#include "CoreMinimal.h"

class FEngineVersion;

/** How a project's "EngineAssociation" compares with an engine version (major and minor only). */
enum class EVelumoVersionOrder : uint8
{
	Same = 0,
	/** The project's association is older than the version. */
	Older = 1,
	/** The project's association is newer than the version. */
	Newer = 2,
	/** No .uproject object, no "EngineAssociation" string, or one that is no version (a source build's GUID). */
	Unknown = 3,
};

/** Reads and rewrites a .uproject's engine association and tells whether a project has code. Stateless; any thread. */
class FVelumoProjectFile
{
public:
	/** Whether the first *.uproject directly in ProjectDir lists at least one entry in "Modules". */
	static bool HasCodeModules(const FString& ProjectDir);

	static EVelumoVersionOrder CompareEngineAssociation(const FString& ProjectFile, const FEngineVersion& Version);

	/**
	 * Sets "EngineAssociation" to "<major>.<minor>" of Version and keeps every other key. Changes nothing and
	 * answers false when the file is not a JSON object; false when the save failed.
	 */
	static bool WriteEngineAssociation(const FString& ProjectFile, const FEngineVersion& Version);
};
