#pragma once

#include "CoreMinimal.h"

/** A request or route path: "/" or segments each led by one '/', with no trailing '/'. */
struct HTTPSERVER_API FHttpPath
{
	FHttpPath();
	FHttpPath(FString InPath);

	const FString& GetPath() const
	{
		return Path;
	}
	/** The path is "/". */
	bool IsRoot() const;
	/** Starts with '/' and holds no white space, '?' or '#'. */
	bool IsValidPath() const;
	/** Removes OtherPath from the front: MakeRelative on /a/b/c/d with /a/b gives /c/d. */
	void MakeRelative(const FString& OtherPath);
	/** The segments between the slashes, empty ones dropped; returns their number. */
	uint32 ParsePathTokens(TArray<FString>& OutPathTokens) const;
	void SetPath(FString InPath);

	bool operator==(const FHttpPath& Other) const;
	bool operator!=(const FHttpPath& Other) const
	{
		return !(*this == Other);
	}

private:
	FString Path;
};
