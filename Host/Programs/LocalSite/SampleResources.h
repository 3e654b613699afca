#pragma once

#include "CoreMinimal.h"

// The resources the local site serves, made from code on every build so that no archive is committed: each is a
// zip named <slug>.zip in the folder given.
namespace LocalSite
{
	/** The slug `./velumo.sh run` installs when given none. */
	inline const TCHAR* const DefaultSlug = TEXT("stone-kit");

	/**
	 * A content pack (stone-kit), a plugin that needs an engine plugin the project has not enabled (tree-tools)
	 * and a pack of source images (rock-photos). False, with a line on stderr, when a file could not be written.
	 */
	bool MakeSamples(const FString& Folder);

	/**
	 * One content pack (bench-pack) of about TotalBytes in 64 MiB package files of incompressible bytes, stored
	 * without compression, as a store's big packs are.
	 */
	bool MakeBenchPack(const FString& Folder, int64 TotalBytes);

	/** The version of the bench's plugin release, newer than any the plugin ships as. */
	inline const TCHAR* const BenchReleaseVersion = TEXT("99.0.0");
	/** The file of the bench's plugin release; it ends in ".release" so that no resource is taken for it. */
	inline const TCHAR* const BenchReleaseFile = TEXT("velumo-bench.release");

	/**
	 * A release of the plugin that the self-update accepts for EngineText ("5.3") on Win64: its descriptor and
	 * module, and a debug-symbols file of incompressible bytes that brings the archive to about TotalBytes, stored.
	 */
	bool MakeBenchRelease(const FString& Folder, int64 TotalBytes, const FString& EngineText);

	/** "Stone Kit" for "stone-kit". */
	FString TitleForSlug(const FString& Slug);
}
