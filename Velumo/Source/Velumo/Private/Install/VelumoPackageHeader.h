#pragma once

#include "CoreMinimal.h"
#include "Misc/EngineVersion.h"

/** What one read of a package file's head yields; every field is empty or false when the read failed. */
struct FVelumoPackageHeader
{
	/** The summary was read and its package name begins with "/". */
	bool bValid = false;
	/** Saved by a newer engine than this editor; then nothing else is filled. */
	bool bNewerEngine = false;
	/**
	 * Saved without file versions, as a cooked package is: the editor cannot load it. Then nothing else is
	 * filled, and bNewerEngine stays false.
	 */
	bool bUnversioned = false;
	/** As the file holds it, such as /Game/Trees/Oak. */
	FString PackageName;
	FEngineVersion SavedByEngineVersion;
	/** The name-table entries that begin with "/", in table order; only when names were asked for. */
	TArray<FString> ReferencedNames;
	/** The table held more of those names than one read keeps, so ReferencedNames stops short of its end. */
	bool bNamesCut = false;
};

/** Headers already read, each with its file's full path (the analysis shares them between its checks). */
typedef TArray<TPair<FString, FVelumoPackageHeader>> FVelumoPackageHeaders;

/**
 * Reads the package file summary (and on request the name table) at the head of a .uasset or .umap with the
 * engine's own readers, without loading the package. Stateless; any thread; each call opens and closes its file.
 */
class FVelumoPackageHeaderReader
{
public:
	/**
	 * The most characters of names one read keeps. A package may expand from a small archive, and a million
	 * entries of a thousand characters would otherwise be gigabytes held at once.
	 */
	static constexpr int32 MaxReferencedNameChars = 8 * 1024 * 1024;

	static FVelumoPackageHeader Read(const FString& Path, bool bReadNames);
	/** Read without the name table. */
	static FVelumoPackageHeader ReadVersion(const FString& Path);
	/** The ReferencedNames of a read with names; empty for a file that is not read. */
	static TArray<FString> ReadReferencedNames(const FString& Path);
};
