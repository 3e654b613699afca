#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "Templates/Function.h"

// Host-only: lets tests see what the editor would have started (a browser, a restarted editor) without starting it.
namespace UE::Host
{
	struct FRecordedLaunch
	{
		/** "xdg-open" for URLs and files, else the program given to CreateProc. */
		FString Program;
		TArray<FString> Arguments;
	};

	/**
	 * While on, LaunchURL, LaunchFileInDefaultExternalApplication, ExploreFolder and CreateProc record the launch
	 * and start nothing. Off by default; on from the start when UE_HOST_RECORD_LAUNCHES=1 is in the environment.
	 */
	void SetRecordProcessLaunches(bool bRecord);
	bool IsRecordingProcessLaunches();
	/**
	 * The run's stand-in for the system browser: while set (and no launch is recorded), LaunchURL hands the
	 * address to Opener, on the caller's thread, instead of starting xdg-open. Empty restores the default.
	 */
	void SetUrlOpener(TFunction<void(const FString&)> Opener);
	/** The launches recorded so far, oldest first; the record is emptied. */
	TArray<FRecordedLaunch> TakeRecordedProcessLaunches();
	/** Splits a command line as CreateProc does: white space separates, double quotes group, \" is a quote. */
	TArray<FString> SplitCommandLine(const FString& CommandLine);
}
