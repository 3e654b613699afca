#include "Misc/Paths.h"

#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "HostSupport/HostPlatformStrings.h"
#include "HostSupport/HostPaths.h"
#include "Internationalization/Text.h"

#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

using UE::Host::Platform::ToFString;
using UE::Host::Platform::View;

namespace
{
	struct FPathState
	{
		std::mutex Mutex;
		FString EngineDir;
		FString ProjectFilePath;
	};

	FPathState& GetPathState()
	{
		static FPathState State;
		return State;
	}

	bool IsSlash(char16_t Char)
	{
		return Char == u'/' || Char == u'\\';
	}

	size_t FindLastSlash(std::u16string_view Path)
	{
		for (size_t Index = Path.size(); Index > 0; --Index)
		{
			if (IsSlash(Path[Index - 1]))
			{
				return Index - 1;
			}
		}
		return std::u16string_view::npos;
	}

	std::vector<std::u16string_view> SplitParts(std::u16string_view Path, bool bCullEmpty)
	{
		std::vector<std::u16string_view> Parts;
		size_t Start = 0;
		while (Start <= Path.size())
		{
			size_t End = Path.find(u'/', Start);
			if (End == std::u16string_view::npos)
			{
				End = Path.size();
			}
			std::u16string_view Part = Path.substr(Start, End - Start);
			if (!Part.empty() || !bCullEmpty)
			{
				Parts.push_back(Part);
			}
			Start = End + 1;
		}
		return Parts;
	}

	/** "/a/b/" and "/a/b" name the same folder; the root keeps its slash. */
	std::u16string WithoutTrailingSlash(std::u16string Path)
	{
		while (Path.size() > 1 && Path.back() == u'/')
		{
			Path.pop_back();
		}
		return Path;
	}

	FString WithTrailingSlash(FString Path)
	{
		if (!Path.IsEmpty() && !IsSlash(Path[Path.Len() - 1]))
		{
			Path += TEXT("/");
		}
		return Path;
	}

	bool IsWindowsReservedName(std::u16string_view Name)
	{
		const std::u16string Base = UE::Host::Platform::ToLowerAscii(Name.substr(0, Name.find(u'.')));
		static const char16_t* const Reserved[] = { u"con", u"prn", u"aux", u"nul" };
		for (const char16_t* Word : Reserved)
		{
			if (Base == Word)
			{
				return true;
			}
		}
		const bool bNumbered = Base.size() == 4 && (Base.starts_with(u"com") || Base.starts_with(u"lpt"));
		return bNumbered && Base[3] >= u'1' && Base[3] <= u'9';
	}
}

namespace UE::Host
{
	void SetEngineDir(const FString& Dir)
	{
		const FString FullDir = WithTrailingSlash(FPaths::ConvertRelativePathToFull(Dir));
		FPathState& State = GetPathState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		State.EngineDir = FullDir;
	}
}

FString FPaths::EngineDir()
{
	{
		FPathState& State = GetPathState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		if (!State.EngineDir.IsEmpty())
		{
			return State.EngineDir;
		}
	}
	return FPlatformProcess::BaseDir();
}

FString FPaths::EngineBinariesDir()
{
	return EngineDir() + TEXT("Binaries/");
}

FString FPaths::EngineContentDir()
{
	return EngineDir() + TEXT("Content/");
}

FString FPaths::EngineConfigDir()
{
	return EngineDir() + TEXT("Config/");
}

FString FPaths::EngineUserDir()
{
	return EngineDir();
}

FString FPaths::EngineSavedDir()
{
	return EngineUserDir() + TEXT("Saved/");
}

FString FPaths::EnginePluginsDir()
{
	return EngineDir() + TEXT("Plugins/");
}

FString FPaths::RootDir()
{
	FString Root = ConvertRelativePathToFull(EngineDir() + TEXT("../"));
	return WithTrailingSlash(Root);
}

FString FPaths::LaunchDir()
{
	static const FString Launch = []()
	{
		char Buffer[4096];
		if (getcwd(Buffer, sizeof(Buffer)) == nullptr)
		{
			return FString(FPlatformProcess::BaseDir());
		}
		return WithTrailingSlash(UE::Host::Platform::Utf8ToFString(Buffer));
	}();
	return Launch;
}

FString FPaths::ProjectDir()
{
	const FString ProjectFile = GetProjectFilePath();
	if (ProjectFile.IsEmpty())
	{
		return FPlatformProcess::BaseDir();
	}
	return GetPath(ProjectFile) + TEXT("/");
}

FString FPaths::ProjectUserDir()
{
	return ProjectDir();
}

FString FPaths::ProjectContentDir()
{
	return ProjectDir() + TEXT("Content/");
}

FString FPaths::ProjectConfigDir()
{
	return ProjectDir() + TEXT("Config/");
}

FString FPaths::ProjectSavedDir()
{
	return ProjectUserDir() + TEXT("Saved/");
}

FString FPaths::ProjectIntermediateDir()
{
	return ProjectUserDir() + TEXT("Intermediate/");
}

FString FPaths::ProjectPluginsDir()
{
	return ProjectDir() + TEXT("Plugins/");
}

FString FPaths::ProjectLogDir()
{
	return ProjectSavedDir() + TEXT("Logs/");
}

FString FPaths::ProjectPersistentDownloadDir()
{
	return ProjectSavedDir() + TEXT("PersistentDownloadDir/");
}

FString FPaths::GeneratedConfigDir()
{
	return ProjectSavedDir() + TEXT("Config/");
}

FString FPaths::AutomationDir()
{
	return ProjectSavedDir() + TEXT("Automation/");
}

FString FPaths::AutomationTransientDir()
{
	return AutomationDir() + TEXT("Transient/");
}

FString FPaths::DiffDir()
{
	return ProjectSavedDir() + TEXT("Diff/");
}

FString FPaths::GetProjectFilePath()
{
	FPathState& State = GetPathState();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	return State.ProjectFilePath;
}

bool FPaths::IsProjectFilePathSet()
{
	return !GetProjectFilePath().IsEmpty();
}

void FPaths::SetProjectFilePath(const FString& NewGameProjectFilePath)
{
	FString FullPath = NewGameProjectFilePath.IsEmpty() ? FString() : ConvertRelativePathToFull(NewGameProjectFilePath);
	FPathState& State = GetPathState();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	State.ProjectFilePath = FullPath;
}

bool FPaths::FileExists(const FString& InPath)
{
	return IFileManager::Get().FileExists(*InPath);
}

bool FPaths::DirectoryExists(const FString& InPath)
{
	return IFileManager::Get().DirectoryExists(*InPath);
}

bool FPaths::IsDrive(const FString& InPath)
{
	const std::u16string_view Path = View(InPath);
	if (Path == u"/" || Path == u"\\")
	{
		return true;
	}
	const bool bLetter = Path.size() >= 2 && Path[1] == u':' && ((Path[0] >= u'A' && Path[0] <= u'Z') || (Path[0] >= u'a' && Path[0] <= u'z'));
	return bLetter && (Path.size() == 2 || (Path.size() == 3 && IsSlash(Path[2])));
}

bool FPaths::IsRelative(const FString& InPath)
{
	const std::u16string_view Path = View(InPath);
	if (!Path.empty() && IsSlash(Path[0]))
	{
		return false;
	}
	const bool bDriveLetter = Path.size() >= 2 && Path[1] == u':' && ((Path[0] >= u'A' && Path[0] <= u'Z') || (Path[0] >= u'a' && Path[0] <= u'z'));
	return !bDriveLetter;
}

bool FPaths::IsSamePath(const FString& PathA, const FString& PathB)
{
	// Linux paths are case-sensitive, so unlike the Windows editor no case is ignored here.
	const std::u16string FullA = WithoutTrailingSlash(std::u16string(View(ConvertRelativePathToFull(PathA))));
	const std::u16string FullB = WithoutTrailingSlash(std::u16string(View(ConvertRelativePathToFull(PathB))));
	return FullA == FullB;
}

bool FPaths::IsUnderDirectory(const FString& InPath, const FString& InDirectory)
{
	const std::u16string Path = WithoutTrailingSlash(std::u16string(View(ConvertRelativePathToFull(InPath))));
	const std::u16string Directory = WithoutTrailingSlash(std::u16string(View(ConvertRelativePathToFull(InDirectory))));
	if (Path == Directory)
	{
		return true;
	}
	const std::u16string Prefix = Directory == u"/" ? Directory : Directory + u"/";
	return Path.starts_with(Prefix);
}

FString FPaths::GetCleanFilename(const FString& InPath)
{
	const std::u16string_view Path = View(InPath);
	const size_t Slash = FindLastSlash(Path);
	return Slash == std::u16string_view::npos ? InPath : ToFString(Path.substr(Slash + 1));
}

FString FPaths::GetBaseFilename(const FString& InPath, bool bRemovePath)
{
	const FString Work = bRemovePath ? GetCleanFilename(InPath) : InPath;
	const std::u16string_view Path = View(Work);
	const size_t Dot = Path.rfind(u'.');
	if (Dot == std::u16string_view::npos)
	{
		return Work;
	}
	const size_t Slash = FindLastSlash(Path);
	if (Slash != std::u16string_view::npos && Slash > Dot)
	{
		return Work;
	}
	return ToFString(Path.substr(0, Dot));
}

FString FPaths::GetExtension(const FString& InPath, bool bIncludeDot)
{
	const FString Filename = GetCleanFilename(InPath);
	const std::u16string_view Name = View(Filename);
	const size_t Dot = Name.rfind(u'.');
	if (Dot == std::u16string_view::npos)
	{
		return FString();
	}
	return ToFString(Name.substr(bIncludeDot ? Dot : Dot + 1));
}

FString FPaths::GetPath(const FString& InPath)
{
	const std::u16string_view Path = View(InPath);
	const size_t Slash = FindLastSlash(Path);
	return Slash == std::u16string_view::npos ? FString() : ToFString(Path.substr(0, Slash));
}

FString FPaths::GetPathLeaf(const FString& InPath)
{
	std::u16string_view Path = View(InPath);
	while (!Path.empty() && IsSlash(Path.back()))
	{
		Path.remove_suffix(1);
	}
	return GetCleanFilename(ToFString(Path));
}

namespace
{
	/** Position of the extension's dot, or npos when the name part has none. */
	size_t FindExtensionDot(std::u16string_view Path)
	{
		const size_t Dot = Path.rfind(u'.');
		const size_t Slash = FindLastSlash(Path);
		if (Dot == std::u16string_view::npos || (Slash != std::u16string_view::npos && Slash > Dot))
		{
			return std::u16string_view::npos;
		}
		return Dot;
	}

	FString AppendExtension(std::u16string_view Stem, const FString& InNewExtension)
	{
		std::u16string Result(Stem);
		const std::u16string_view Extension = View(InNewExtension);
		if (!Extension.empty() && Extension[0] != u'.')
		{
			Result += u'.';
		}
		Result += Extension;
		return ToFString(Result);
	}
}

FString FPaths::ChangeExtension(const FString& InPath, const FString& InNewExtension)
{
	const std::u16string_view Path = View(InPath);
	const size_t Dot = FindExtensionDot(Path);
	if (Dot == std::u16string_view::npos)
	{
		return InPath;
	}
	return AppendExtension(Path.substr(0, Dot), InNewExtension);
}

FString FPaths::SetExtension(const FString& InPath, const FString& InNewExtension)
{
	const std::u16string_view Path = View(InPath);
	const size_t Dot = FindExtensionDot(Path);
	return AppendExtension(Dot == std::u16string_view::npos ? Path : Path.substr(0, Dot), InNewExtension);
}

void FPaths::Split(const FString& InPath, FString& PathPart, FString& FilenamePart, FString& ExtensionPart)
{
	PathPart = GetPath(InPath);
	FilenamePart = GetBaseFilename(InPath);
	ExtensionPart = GetExtension(InPath);
}

void FPaths::NormalizeFilename(FString& InPath)
{
	std::u16string Path(View(InPath));
	bool bChanged = false;
	for (char16_t& Char : Path)
	{
		if (Char == u'\\')
		{
			Char = u'/';
			bChanged = true;
		}
	}
	if (bChanged)
	{
		InPath = ToFString(Path);
	}
}

void FPaths::NormalizeDirectoryName(FString& InPath)
{
	NormalizeFilename(InPath);
	std::u16string_view Path = View(InPath);
	// The root and "C:/" stay as they are: without their slash they would name something else.
	const bool bKeep = Path.size() <= 1 || Path.ends_with(u"//") || Path.ends_with(u":/");
	if (!bKeep && Path.back() == u'/')
	{
		InPath = ToFString(Path.substr(0, Path.size() - 1));
	}
}

void FPaths::RemoveDuplicateSlashes(FString& InPath)
{
	const std::u16string_view Path = View(InPath);
	if (Path.find(u"//") == std::u16string_view::npos)
	{
		return;
	}
	std::u16string Result;
	Result.reserve(Path.size());
	for (char16_t Char : Path)
	{
		if (Char == u'/' && !Result.empty() && Result.back() == u'/')
		{
			continue;
		}
		Result += Char;
	}
	InPath = ToFString(Result);
}

bool FPaths::CollapseRelativeDirectories(FString& InPath)
{
	std::u16string_view Path = View(InPath);
	if (Path.empty())
	{
		return true;
	}
	const bool bLeadingSlash = Path.front() == u'/';
	const bool bTrailingSlash = Path.size() > 1 && Path.back() == u'/';
	if (bLeadingSlash)
	{
		Path.remove_prefix(1);
	}
	if (bTrailingSlash && !Path.empty())
	{
		Path.remove_suffix(1);
	}

	std::vector<std::u16string_view> Kept;
	for (std::u16string_view Part : SplitParts(Path, false))
	{
		if (Part == u".")
		{
			continue;
		}
		if (Part == u"..")
		{
			if (Kept.empty())
			{
				return false;
			}
			Kept.pop_back();
			continue;
		}
		Kept.push_back(Part);
	}

	std::u16string Result = bLeadingSlash ? u"/" : u"";
	for (size_t Index = 0; Index < Kept.size(); ++Index)
	{
		if (Index > 0)
		{
			Result += u'/';
		}
		Result += Kept[Index];
	}
	if (bTrailingSlash && !Kept.empty())
	{
		Result += u'/';
	}
	InPath = ToFString(Result);
	return true;
}

bool FPaths::MakePathRelativeTo(FString& InPath, const TCHAR* InRelativeTo)
{
	const FString Target = ConvertRelativePathToFull(InPath);
	const FString Source = GetPath(ConvertRelativePathToFull(FString(InRelativeTo ? InRelativeTo : TEXT(""))));
	std::vector<std::u16string_view> TargetParts = SplitParts(View(Target), true);
	std::vector<std::u16string_view> SourceParts = SplitParts(View(Source), true);

	size_t Common = 0;
	while (Common < TargetParts.size() && Common < SourceParts.size() && TargetParts[Common] == SourceParts[Common])
	{
		++Common;
	}
	std::u16string Result;
	for (size_t Index = Common; Index < SourceParts.size(); ++Index)
	{
		Result += u"../";
	}
	for (size_t Index = Common; Index < TargetParts.size(); ++Index)
	{
		Result += TargetParts[Index];
		if (Index + 1 < TargetParts.size())
		{
			Result += u'/';
		}
	}
	InPath = ToFString(Result);
	return true;
}

void FPaths::MakeStandardFilename(FString& InPath)
{
	if (InPath.IsEmpty())
	{
		return;
	}
	InPath = ConvertRelativePathToFull(InPath);
}

void FPaths::MakePlatformFilename(FString& InPath)
{
	NormalizeFilename(InPath);
}

FString FPaths::ConvertRelativePathToFull(const FString& InPath)
{
	return ConvertRelativePathToFull(FString(FPlatformProcess::BaseDir()), InPath);
}

FString FPaths::ConvertRelativePathToFull(const FString& BasePath, const FString& InPath)
{
	FString Full;
	if (IsRelative(InPath))
	{
		Full = Combine(BasePath, InPath);
	}
	else
	{
		Full = InPath;
	}
	NormalizeFilename(Full);
	RemoveDuplicateSlashes(Full);
	CollapseRelativeDirectories(Full);
	if (Full.IsEmpty())
	{
		Full = TEXT("/");
	}
	return Full;
}

const FString& FPaths::GetInvalidFileSystemChars()
{
	// The Windows set: names made here must also be valid where the plugin ships.
	static const FString InvalidChars(TEXT("\\/:*?\"<>|"));
	return InvalidChars;
}

FString FPaths::MakeValidFileName(const FString& InString, const TCHAR InReplacementChar)
{
	const std::u16string_view Invalid = View(GetInvalidFileSystemChars());
	std::u16string Result;
	for (char16_t Char : View(InString))
	{
		const bool bInvalid = Invalid.find(Char) != std::u16string_view::npos || Char < 0x20;
		if (!bInvalid)
		{
			Result += Char;
		}
		else if (InReplacementChar != TEXT('\0'))
		{
			Result += InReplacementChar;
		}
	}
	return ToFString(Result);
}

bool FPaths::ValidatePath(const FString& InPath, FText* OutReason)
{
	FString Path = InPath;
	NormalizeFilename(Path);
	std::u16string_view Rest = View(Path);
	if (Rest.size() >= 2 && Rest[1] == u':')
	{
		Rest.remove_prefix(2);
	}
	for (std::u16string_view Part : SplitParts(Rest, true))
	{
		for (char16_t Char : Part)
		{
			const bool bInvalid = Char < 0x20 || std::u16string_view(u":*?\"<>|").find(Char) != std::u16string_view::npos;
			if (bInvalid)
			{
				if (OutReason)
				{
					*OutReason = FText::FromString(FString(TEXT("Path may not contain the following characters: ")) + GetInvalidFileSystemChars());
				}
				return false;
			}
		}
		if (IsWindowsReservedName(Part))
		{
			if (OutReason)
			{
				*OutReason = FText::FromString(FString(TEXT("Path may not contain a reserved name: ")) + ToFString(Part));
			}
			return false;
		}
	}
	return true;
}

FString FPaths::CombineInternal(const std::u16string_view* Parts, int32 NumParts)
{
	// The engine appends each part after the first as FString's operator/= does: an empty part still adds the
	// separator, so Combine(TEXT("a"), TEXT("")) is "a/".
	FString Result = NumParts > 0 ? ToFString(Parts[0]) : FString();
	for (int32 Index = 1; Index < NumParts; ++Index)
	{
		Result /= FStringView(Parts[Index].data(), static_cast<int32>(Parts[Index].size()));
	}
	return Result;
}
