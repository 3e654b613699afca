#pragma once

#include "CoreMinimal.h"
#include "CoreGlobals.h"
#include "Misc/DateTime.h"
#include "Misc/OutputDeviceError.h"
#include "UObject/ObjectMacros.h"
#include "UObject/Package.h"

class FArchiveCookData;
class FOutputDevice;
class FSavePackageContext;
class ITargetPlatform;

/** How UPackage::SavePackage / UPackage::Save write a package. */
struct FSavePackageArgs
{
	const ITargetPlatform* TargetPlatform = nullptr;
	FArchiveCookData* ArchiveCookData = nullptr;
	/** Objects of the package not reached from the asset are saved only when they carry one of these flags. */
	EObjectFlags TopLevelFlags = RF_NoFlags;
	/** ESaveFlags bits. */
	uint32 SaveFlags = SAVE_None;
	bool bForceByteSwapping = false;
	bool bWarnOfLongFilename = true;
	bool bSlowTask = true;
	/** The file's time stamp after the save, unless MinValue. */
	FDateTime FinalTimeStamp = FDateTime::MinValue();
	/** Receives the save's errors and warnings. */
	FOutputDevice* Error = GError;
	FSavePackageContext* SavePackageContext = nullptr;
};
