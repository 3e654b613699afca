#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"

#include <initializer_list>
#include <string_view>
#include <type_traits>

class FText;

/** Path rules and the well-known folders of the engine and the project. Folder getters end with '/'. */
class FPaths
{
public:
	static FString EngineDir();
	static FString EngineBinariesDir();
	static FString EngineContentDir();
	static FString EngineConfigDir();
	static FString EngineSavedDir();
	static FString EnginePluginsDir();
	static FString EngineUserDir();
	static FString RootDir();
	static FString LaunchDir();

	static FString ProjectDir();
	static FString ProjectUserDir();
	static FString ProjectContentDir();
	static FString ProjectConfigDir();
	static FString ProjectSavedDir();
	static FString ProjectIntermediateDir();
	static FString ProjectPluginsDir();
	static FString ProjectLogDir();
	static FString ProjectPersistentDownloadDir();
	static FString GeneratedConfigDir();
	static FString AutomationDir();
	static FString AutomationTransientDir();
	static FString DiffDir();

	static FString GetProjectFilePath();
	static bool IsProjectFilePathSet();
	/** Also names the project: FApp::GetProjectName() follows the file's base name. */
	static void SetProjectFilePath(const FString& NewGameProjectFilePath);

	static bool FileExists(const FString& InPath);
	static bool DirectoryExists(const FString& InPath);
	static bool IsDrive(const FString& InPath);
	static bool IsRelative(const FString& InPath);
	static bool IsSamePath(const FString& PathA, const FString& PathB);
	/** True when InPath is InDirectory or lies inside it (both made full first). */
	static bool IsUnderDirectory(const FString& InPath, const FString& InDirectory);

	static FString GetCleanFilename(const FString& InPath);
	static FString GetBaseFilename(const FString& InPath, bool bRemovePath = true);
	static FString GetExtension(const FString& InPath, bool bIncludeDot = false);
	static FString GetPath(const FString& InPath);
	static FString GetPathLeaf(const FString& InPath);
	static FString ChangeExtension(const FString& InPath, const FString& InNewExtension);
	static FString SetExtension(const FString& InPath, const FString& InNewExtension);
	static void Split(const FString& InPath, FString& PathPart, FString& FilenamePart, FString& ExtensionPart);

	static void NormalizeFilename(FString& InPath);
	static void NormalizeDirectoryName(FString& InPath);
	static void RemoveDuplicateSlashes(FString& InPath);
	/** Removes "." parts and "dir/.." pairs; false (path untouched) when a ".." would climb above the start. */
	static bool CollapseRelativeDirectories(FString& InPath);
	/** InPath becomes relative to the folder of InRelativeTo (its last part counts as a file unless it ends with '/'). */
	static bool MakePathRelativeTo(FString& InPath, const TCHAR* InRelativeTo);
	static void MakeStandardFilename(FString& InPath);
	static void MakePlatformFilename(FString& InPath);

	static FString ConvertRelativePathToFull(const FString& InPath);
	static FString ConvertRelativePathToFull(const FString& BasePath, const FString& InPath);

	static const FString& GetInvalidFileSystemChars();
	static FString MakeValidFileName(const FString& InString, const TCHAR InReplacementChar = TEXT('\0'));
	static bool ValidatePath(const FString& InPath, FText* OutReason = nullptr);

	template <typename... PathTypes>
	static FString Combine(PathTypes&&... InPaths)
	{
		const std::basic_string_view<TCHAR> Parts[] = { ToPathView(InPaths)... };
		return CombineInternal(Parts, static_cast<int32>(sizeof...(InPaths)));
	}

private:
	static std::basic_string_view<TCHAR> ToPathView(const FString& Path)
	{
		return std::basic_string_view<TCHAR>(*Path, static_cast<size_t>(Path.Len()));
	}

	static std::basic_string_view<TCHAR> ToPathView(const TCHAR* Path)
	{
		return Path ? std::basic_string_view<TCHAR>(Path) : std::basic_string_view<TCHAR>();
	}

	template <typename StringViewLike>
		requires requires(const StringViewLike& View) { View.GetData(); View.Len(); }
	static std::basic_string_view<TCHAR> ToPathView(const StringViewLike& View)
	{
		return std::basic_string_view<TCHAR>(View.GetData(), static_cast<size_t>(View.Len()));
	}

	static FString CombineInternal(const std::basic_string_view<TCHAR>* Parts, int32 NumParts);
};
