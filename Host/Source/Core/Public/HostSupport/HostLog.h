#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "Logging/LogVerbosity.h"
#include "Templates/Function.h"

// Host-only: where log lines go besides the console, and a way for tests to see them.
namespace UE::Host
{
	struct FLogLine
	{
		FString Category;
		ELogVerbosity::Type Verbosity = ELogVerbosity::Log;
		FString Message;
		/** As written to the log file: "[2024.01.02-03.04.05:678][  0]LogVelumo: Warning: text". */
		FString FormattedLine;
	};

	/**
	 * Starts writing every line to FPlatformOutputDevices::GetAbsoluteLogFilename() (<Project>/Saved/Logs/<Project>.log).
	 * An earlier log there is kept as "<Project>-backup-<time>.log", as the editor does. False when the file cannot be made.
	 */
	bool OpenProjectLog();
	void CloseProjectLog();

	/** Listeners run on the logging thread, outside the log's lock; they may log themselves. */
	int32 AddLogListener(TFunction<void(const FLogLine&)> Listener);
	void RemoveLogListener(int32 ListenerId);

	/** The last lines written (up to a thousand), oldest first. */
	TArray<FLogLine> GetRecentLogLines();
	void ClearRecentLogLines();

	/** The loudest verbosity printed to standard output: Display unless changed. */
	void SetConsoleLogVerbosity(ELogVerbosity::Type Verbosity);
}
