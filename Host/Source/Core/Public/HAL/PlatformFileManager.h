#pragma once

#include "CoreTypes.h"
#include "GenericPlatform/GenericPlatformFile.h"

#include <atomic>

/** Owns the chain of platform files; the top one serves every file call. */
class FPlatformFileManager
{
public:
	static FPlatformFileManager& Get();

	IPlatformFile& GetPlatformFile();
	void SetPlatformFile(IPlatformFile& NewTopmostPlatformFile);
	/** The file layer of that name in the chain, or nullptr. */
	IPlatformFile* FindPlatformFile(const TCHAR* Name);
	/** The physical layer, never wrapped. */
	static IPlatformFile& GetPlatformPhysical();

private:
	FPlatformFileManager();

	// Other threads read the top of the chain while a test puts a wrapper layer on it or takes it off.
	std::atomic<IPlatformFile*> TopmostPlatformFile;
};
