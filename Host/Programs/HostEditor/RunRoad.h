#pragma once

#include "CoreMinimal.h"

#include <memory>

// The run road of `./velumo.sh run` and `./velumo.sh bench`: the plugin's main job end to end, driven as a user
// and the site's page would drive it, against the local site on loopback.

namespace HostRoad
{
	struct FRoadOptions
	{
		/** The resource to install. */
		FString Slug;
		/** The LocalSite program and the folder of the resources it serves. */
		FString SiteProgram;
		FString ResourcesDir;
		/** Records every frame and prints the frame figures and the road's time at the end. */
		bool bBench = false;
		/**
		 * In place of the resource: updates the plugin itself from the tab to the release the local site offers
		 * (LocalSite::BenchReleaseFile in the resources folder).
		 */
		bool bSelfUpdate = false;
		/** Where the pictures of the page and the windows go; none are taken when empty. */
		FString PicturesDir;
		/** The whole road, sign-in included. */
		double TimeLimitSeconds = 120.0;
	};

	class FRoadState;

	/**
	 * Starts the local site, points the project's Velumo settings at it and stands in for the system browser;
	 * then, frame by frame: opens the tab "Velumo", clicks the Install button of the site's page in the tab's
	 * browser (the page signs in first), answers the install window with its defaults and prints what happens
	 * until the install is recorded and the page has shown it. Saves pictures of the page and the windows.
	 * Game thread.
	 */
	class FRoad
	{
	public:
		explicit FRoad(const FRoadOptions& Options);
		/** Stops the local site and waits for the browser stand-in. */
		~FRoad();

		FRoad(const FRoad&) = delete;
		FRoad& operator=(const FRoad&) = delete;

		/** Before the plugin loads, so that it reads the local site's address. False, with a message, on failure. */
		bool Prepare(const FString& ProjectDir);
		/** Once a frame, after the frame's work. */
		void Tick();
		/** The game thread's work in one frame, for the bench. */
		void RecordFrame(double Seconds);
		bool IsDone() const;
		/** After the last frame: prints the outcome; the exit status. */
		int32 Finish();

	private:
		std::unique_ptr<FRoadState> State;
	};
}
