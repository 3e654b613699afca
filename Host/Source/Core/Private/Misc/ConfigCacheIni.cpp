/*
 * Keeps an in-memory cache of layered ini configuration, one branch per config name or loose ini
 * path, reached through the process-wide GConfig. A branch lists its files from lowest to highest
 * priority. LoadBranch reads each file, ParseIni turns the text into section, operation, key and
 * value lines, and ApplyLayer folds those lines into the merged data that every Get call reads.
 * Set, remove and empty calls change the merged data and the branch's saved layer together and
 * mark the branch dirty. Flush then writes the saved layer to the branch's final file, leaving out
 * plain values that the lower layers already give. Every method that touches the branch list holds
 * the state's mutex while it does so.
 */
#include "Misc/ConfigCacheIni.h"

#include "Containers/StringConv.h"
#include "Misc/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

// Stays null until InitializeConfigSystem runs, which LoadGlobalIniFile also calls when it finds
// no instance.
FConfigCacheIni* GConfig = nullptr;
// Each of these globals receives what GetConfigFilename returns for its branch name, so it can be
// passed back as the Filename argument of any get or set call.
FString GEngineIni;
FString GEditorIni;
FString GEditorKeyBindingsIni;
FString GEditorLayoutIni;
FString GEditorSettingsIni;
FString GEditorPerProjectIni;
FString GCompatIni;
FString GLightmassIni;
FString GScalabilityIni;
FString GHardwareIni;
FString GInputIni;
FString GGameIni;
FString GGameUserSettingsIni;
FString GRuntimeOptionsIni;
FString GInstallBundleIni;
FString GDeviceProfilesIni;
FString GGameplayTagsIni;

namespace UE::ConfigCache::Private
{
	using FUtf16 = std::u16string;

	FUtf16 ToUtf16(const FString& Text)
	{
		return FUtf16(*Text, static_cast<size_t>(Text.Len()));
	}

	FUtf16 ToUtf16(const TCHAR* Text)
	{
		return Text ? FUtf16(Text) : FUtf16();
	}

	FString ToFString(const FUtf16& Text)
	{
		return FString(static_cast<int32>(Text.size()), Text.c_str());
	}

	// Folds ASCII letters only, so letters outside A to Z must match exactly in every
	// case-insensitive key, section or branch comparison.
	char16_t FoldCase(char16_t Char)
	{
		return (Char >= u'A' && Char <= u'Z') ? static_cast<char16_t>(Char - u'A' + u'a') : Char;
	}

	bool EqualsIgnoreCase(const FUtf16& A, const FUtf16& B)
	{
		if (A.size() != B.size())
		{
			return false;
		}
		for (size_t Index = 0; Index < A.size(); ++Index)
		{
			if (FoldCase(A[Index]) != FoldCase(B[Index]))
			{
				return false;
			}
		}
		return true;
	}

	bool IsSpace(char16_t Char)
	{
		// Includes carriage return, so Trim removes the '\r' left at the end of each line of a
		// file saved with CRLF line endings.
		return Char == u' ' || Char == u'\t' || Char == u'\r' || Char == u'\n' || Char == u'\v' || Char == u'\f';
	}

	FUtf16 Trim(const FUtf16& Text)
	{
		size_t Start = 0;
		size_t End = Text.size();
		while (Start < End && IsSpace(Text[Start]))
		{
			++Start;
		}
		while (End > Start && IsSpace(Text[End - 1]))
		{
			--End;
		}
		return Text.substr(Start, End - Start);
	}

	std::filesystem::path ToPath(const FUtf16& Path)
	{
		// std::filesystem receives the path as a UTF-8 narrow string built from the UTF-16 text.
		const FTCHARToUTF8 Utf8(Path.c_str(), static_cast<int32>(Path.size()));
		return std::filesystem::path(std::string(Utf8.Get(), static_cast<size_t>(Utf8.Length())));
	}

	bool ReadUtf8File(const FUtf16& Path, FUtf16& OutText)
	{
		std::ifstream Stream(ToPath(Path), std::ios::binary);
		if (!Stream)
		{
			return false;
		}
		std::string Bytes((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
		size_t Start = 0;
		// Drops a leading UTF-8 byte order mark so it does not end up inside the first section
		// header or key.
		if (Bytes.size() >= 3 && static_cast<unsigned char>(Bytes[0]) == 0xEF && static_cast<unsigned char>(Bytes[1]) == 0xBB &&
			static_cast<unsigned char>(Bytes[2]) == 0xBF)
		{
			Start = 3;
		}
		const FUTF8ToTCHAR Text(Bytes.data() + Start, static_cast<int32>(Bytes.size() - Start));
		OutText.assign(Text.Get(), static_cast<size_t>(Text.Length()));
		return true;
	}

	bool WriteUtf8File(const FUtf16& Path, const FUtf16& Text)
	{
		const std::filesystem::path FilePath = ToPath(Path);
		std::error_code Error;
		// The error_code overloads keep filesystem failures from throwing; only a failed open, a
		// failed write or a failed rename makes the result false.
		std::filesystem::create_directories(FilePath.parent_path(), Error);
		// Writes the whole text to a sibling ".tmp" file first and then renames it over the
		// target, so the target never holds a partly written file.
		const std::filesystem::path TempPath = FilePath.string() + ".tmp";
		{
			std::ofstream Stream(TempPath, std::ios::binary | std::ios::trunc);
			if (!Stream)
			{
				return false;
			}
			const FTCHARToUTF8 Utf8(Text.c_str(), static_cast<int32>(Text.size()));
			Stream.write(Utf8.Get(), Utf8.Length());
			if (!Stream)
			{
				return false;
			}
		}
		std::filesystem::rename(TempPath, FilePath, Error);
		return !Error;
	}

	struct FEntry
	{
		FUtf16 Key;
		FUtf16 Value;
	};

	// Holds the entries in file order, and a key may appear more than once; array values are
	// stored as repeated entries with the same key.
	struct FSection
	{
		FUtf16 Name;
		std::vector<FEntry> Entries;

		bool Has(const FUtf16& Key) const
		{
			for (const FEntry& Entry : Entries)
			{
				if (EqualsIgnoreCase(Entry.Key, Key))
				{
					return true;
				}
			}
			return false;
		}

		void RemoveKey(const FUtf16& Key)
		{
			std::erase_if(Entries, [&Key](const FEntry& Entry) { return EqualsIgnoreCase(Entry.Key, Key); });
		}

		const FUtf16* FindFirst(const FUtf16& Key) const
		{
			for (const FEntry& Entry : Entries)
			{
				if (EqualsIgnoreCase(Entry.Key, Key))
				{
					return &Entry.Value;
				}
			}
			return nullptr;
		}
	};

	struct FIniData
	{
		std::vector<FSection> Sections;

		// Returns a pointer into Sections, which push_back in FindOrAdd can invalidate, so a
		// caller should not keep it across an add.
		FSection* Find(const FUtf16& Name)
		{
			for (FSection& Section : Sections)
			{
				if (EqualsIgnoreCase(Section.Name, Name))
				{
					return &Section;
				}
			}
			return nullptr;
		}

		// The first spelling of a section name is kept; later lookups that differ only in ASCII
		// case reuse the same section.
		FSection& FindOrAdd(const FUtf16& Name)
		{
			if (FSection* Existing = Find(Name))
			{
				return *Existing;
			}
			Sections.push_back(FSection{ Name, {} });
			return Sections.back();
		}
	};

	/** Key without its operation prefix, and the prefix ('\0' for a plain assignment). */
	char16_t SplitOperation(FUtf16& Key)
	{
		// Example: "+Paths = Foo" gives the key "+Paths", which becomes the key "Paths" with the
		// operation '+'; the remainder is trimmed again, so "+ Paths" gives the same key.
		if (!Key.empty() && (Key[0] == u'+' || Key[0] == u'-' || Key[0] == u'.' || Key[0] == u'!' || Key[0] == u'@' || Key[0] == u'*'))
		{
			const char16_t Operation = Key[0];
			Key = Trim(Key.substr(1));
			return Operation;
		}
		return u'\0';
	}

	FUtf16 UnquoteValue(const FUtf16& Value)
	{
		// Only a value wrapped in double quotes is unescaped; any other value, including one with
		// backslashes, comes back unchanged.
		if (Value.size() < 2 || Value.front() != u'"' || Value.back() != u'"')
		{
			return Value;
		}
		FUtf16 Result;
		for (size_t Index = 1; Index + 1 < Value.size(); ++Index)
		{
			char16_t Char = Value[Index];
			// An escape counts only when the backslash is not the last character before the
			// closing quote, which keeps that backslash as a literal. \n, \t and \r become control
			// characters, and any other escaped character, such as \" or \\, stands for itself.
			if (Char == u'\\' && Index + 2 < Value.size())
			{
				const char16_t Next = Value[++Index];
				switch (Next)
				{
				case u'n': Char = u'\n'; break;
				case u't': Char = u'\t'; break;
				case u'r': Char = u'\r'; break;
				default: Char = Next; break;
				}
			}
			Result.push_back(Char);
		}
		return Result;
	}

	FUtf16 QuoteValueIfNeeded(const FUtf16& Value)
	{
		// Quotes a value only when reading it back unquoted would change it: leading or trailing
		// whitespace would be trimmed, a leading quote would start unescaping, and a line break
		// would split the line. An empty value is written bare.
		const bool bNeedsQuotes = !Value.empty() &&
			(IsSpace(Value.front()) || IsSpace(Value.back()) || Value.front() == u'"' ||
			 Value.find_first_of(u"\r\n") != FUtf16::npos);
		if (!bNeedsQuotes)
		{
			return Value;
		}
		FUtf16 Result = u"\"";
		for (const char16_t Char : Value)
		{
			switch (Char)
			{
			case u'"': Result += u"\\\""; break;
			case u'\\': Result += u"\\\\"; break;
			case u'\n': Result += u"\\n"; break;
			case u'\r': Result += u"\\r"; break;
			case u'\t': Result += u"\\t"; break;
			default: Result.push_back(Char); break;
			}
		}
		Result += u"\"";
		return Result;
	}

	/** One line of an ini file as (section, operation, key, value); false for blank lines and comments. */
	struct FLine
	{
		FUtf16 Section;
		char16_t Operation = u'\0';
		FUtf16 Key;
		FUtf16 Value;
	};

	// Turns file text into one FLine for each assignment inside a section, in file order.
	// Comments, blank lines, lines before the first header and lines without '=' produce nothing.
	std::vector<FLine> ParseIni(const FUtf16& Text)
	{
		std::vector<FLine> Lines;
		FUtf16 CurrentSection;
		bool bInSection = false;
		size_t Start = 0;
		// Using <= lets a final line without a trailing newline be parsed. When the text ends in
		// '\n', one extra empty line is read and skipped, and then Start passes the end.
		while (Start <= Text.size())
		{
			size_t End = Text.find(u'\n', Start);
			if (End == FUtf16::npos)
			{
				End = Text.size();
			}
			const FUtf16 Line = Trim(Text.substr(Start, End - Start));
			Start = End + 1;
			if (Line.empty() || Line[0] == u';' || Line[0] == u'#')
			{
				continue;
			}
			if (Line.front() == u'[' && Line.back() == u']')
			{
				CurrentSection = Trim(Line.substr(1, Line.size() - 2));
				bInSection = true;
				continue;
			}
			const size_t Equals = Line.find(u'=');
			if (!bInSection || Equals == FUtf16::npos)
			{
				continue;
			}
			FLine Parsed;
			Parsed.Section = CurrentSection;
			// Only the first '=' splits key from value, so "A=b=c" gives the key "A" and the value
			// "b=c".
			Parsed.Key = Trim(Line.substr(0, Equals));
			Parsed.Operation = SplitOperation(Parsed.Key);
			Parsed.Value = UnquoteValue(Trim(Line.substr(Equals + 1)));
			// A line such as "+=x" is dropped because its key is empty once the operation prefix
			// is removed.
			if (!Parsed.Key.empty())
			{
				Lines.push_back(std::move(Parsed));
			}
		}
		return Lines;
	}

	/** Applies one layer's lines over what the lower layers set. */
	void ApplyLayer(FIniData& Data, const std::vector<FLine>& Lines)
	{
		// Tracks the section and key pairs this layer has already assigned, so the first plain
		// assignment replaces the lower layers' values and later ones in the same layer add to
		// them. Example: the lower layers give K=1 and this layer has K=2 then K=3, which leaves
		// [2, 3].
		std::vector<std::pair<FUtf16, FUtf16>> AssignedInLayer;
		auto WasAssigned = [&AssignedInLayer](const FUtf16& Section, const FUtf16& Key)
		{
			for (const auto& [AssignedSection, AssignedKey] : AssignedInLayer)
			{
				if (EqualsIgnoreCase(AssignedSection, Section) && EqualsIgnoreCase(AssignedKey, Key))
				{
					return true;
				}
			}
			return false;
		};
		for (const FLine& Line : Lines)
		{
			// The section is created even for operations that change nothing, so a header whose
			// lines use only '@' or '*' still shows up as an existing section.
			FSection& Section = Data.FindOrAdd(Line.Section);
			switch (Line.Operation)
			{
			case u'\0':
				if (!WasAssigned(Line.Section, Line.Key))
				{
					Section.RemoveKey(Line.Key);
					AssignedInLayer.emplace_back(Line.Section, Line.Key);
				}
				Section.Entries.push_back(FEntry{ Line.Key, Line.Value });
				break;
			case u'+':
			{
				// '+' adds the pair only if no entry already has the same key (ASCII case ignored)
				// and exactly the same value, so adding the same array item twice keeps one copy.
				bool bPresent = false;
				for (const FEntry& Entry : Section.Entries)
				{
					bPresent = bPresent || (EqualsIgnoreCase(Entry.Key, Line.Key) && Entry.Value == Line.Value);
				}
				if (!bPresent)
				{
					Section.Entries.push_back(FEntry{ Line.Key, Line.Value });
				}
				break;
			}
			// '.' appends even an exact duplicate.
			case u'.':
				Section.Entries.push_back(FEntry{ Line.Key, Line.Value });
				break;
			// '-' removes only entries whose value matches exactly; '!' drops every value for the
			// key, and its own value plays no part.
			case u'-':
				std::erase_if(Section.Entries, [&Line](const FEntry& Entry)
				{
					return EqualsIgnoreCase(Entry.Key, Line.Key) && Entry.Value == Line.Value;
				});
				break;
			case u'!':
				Section.RemoveKey(Line.Key);
				break;
			// '@' and '*' are recognised by SplitOperation but leave the merged data as it is.
			default:
				break;
			}
		}
	}

	/** The saved layer keeps its lines (with their operations) so that writing it back loses nothing. */
	struct FSavedLayer
	{
		// Lines are grouped by section in the order they first appear, and each line keeps its
		// operation so that it is written back with the same prefix.
		struct FSavedSection
		{
			FUtf16 Name;
			std::vector<FLine> Lines;
		};
		std::vector<FSavedSection> Sections;

		FSavedSection& FindOrAdd(const FUtf16& Name)
		{
			for (FSavedSection& Section : Sections)
			{
				if (EqualsIgnoreCase(Section.Name, Name))
				{
					return Section;
				}
			}
			Sections.push_back(FSavedSection{ Name, {} });
			return Sections.back();
		}

		void Load(const std::vector<FLine>& Lines)
		{
			for (const FLine& Line : Lines)
			{
				FindOrAdd(Line.Section).Lines.push_back(Line);
			}
		}

		// Removes every saved line for the key, whatever its operation, before adding the new
		// lines. Each new line is relabelled with the stored spelling of the section name so it
		// matches the section it joins.
		void ReplaceKey(const FUtf16& SectionName, const FUtf16& Key, std::vector<FLine> NewLines)
		{
			FSavedSection& Section = FindOrAdd(SectionName);
			std::erase_if(Section.Lines, [&Key](const FLine& Line) { return EqualsIgnoreCase(Line.Key, Key); });
			for (FLine& Line : NewLines)
			{
				Line.Section = Section.Name;
				Section.Lines.push_back(std::move(Line));
			}
		}

		/**
		 * The file text. A single plain assignment that only repeats what the lower layers already give is left
		 * out, so that a later change of the project's defaults still reaches the user.
		 */
		FUtf16 ToText(FIniData& Lower) const
		{
			FUtf16 Text;
			// Sections whose lines are all left out are not written at all, and a blank line
			// separates the sections that are written.
			for (const FSavedSection& Section : Sections)
			{
				FUtf16 Body;
				for (const FLine& Line : Section.Lines)
				{
					if (Line.Operation == u'\0' && RepeatsLowerLayers(Section, Line, Lower))
					{
						continue;
					}
					if (Line.Operation != u'\0')
					{
						Body.push_back(Line.Operation);
					}
					Body += Line.Key + u"=" + QuoteValueIfNeeded(Line.Value) + u"\n";
				}
				if (Body.empty())
				{
					continue;
				}
				if (!Text.empty())
				{
					Text += u"\n";
				}
				Text += u"[" + Section.Name + u"]\n" + Body;
			}
			return Text;
		}

		// True only when the key has exactly one saved line and exactly one merged entry in the
		// lower layers, and both hold the same value. Example: the lower layers give K=1 and the
		// saved layer has only K=1, so it is left out; if the saved layer also has K=2, both lines
		// are kept.
		static bool RepeatsLowerLayers(const FSavedSection& Section, const FLine& Line, FIniData& Lower)
		{
			int32 SavedCount = 0;
			for (const FLine& Other : Section.Lines)
			{
				SavedCount += EqualsIgnoreCase(Other.Key, Line.Key) ? 1 : 0;
			}
			const FSection* LowerSection = Lower.Find(Section.Name);
			if (SavedCount != 1 || !LowerSection)
			{
				return false;
			}
			int32 LowerCount = 0;
			bool bEqual = false;
			for (const FEntry& Entry : LowerSection->Entries)
			{
				if (EqualsIgnoreCase(Entry.Key, Line.Key))
				{
					++LowerCount;
					// This keeps the result of the last matching entry, which is the only one
					// whenever LowerCount ends at 1.
					bEqual = Entry.Value == Line.Value;
				}
			}
			return LowerCount == 1 && bEqual;
		}
	};

	struct FBranch
	{
		/** Branch name ("EditorPerProjectUserSettings"), or the file path of a loose ini file. */
		FUtf16 Name;
		/** Where Flush writes; empty when the branch cannot be saved (no project). */
		FUtf16 FinalFile;
		// File paths from lowest to highest priority; files that cannot be opened are skipped when
		// the branch loads.
		std::vector<FUtf16> Layers;
		// The result of applying every readable layer in order; every Get call reads from here.
		FIniData Merged;
		// Only the lines of FinalFile, edited in step with Merged, so that Flush can rewrite that
		// file.
		FSavedLayer Saved;
		// Cleared by Flush when asked to drop the branch from the cache, so that the next lookup
		// reads every layer from disk again.
		bool bLoaded = false;
		// Set by every change; Flush clears it only after the file has been written.
		bool bDirty = false;
	};

	struct FConfigState
	{
		// Each public method that touches Branches locks this for the whole call. Branches are
		// held through unique_ptr, so an FBranch pointer stays valid while the vector grows, until
		// Reset clears it.
		std::recursive_mutex Mutex;
		std::vector<std::unique_ptr<FBranch>> Branches;
	};

	FUtf16 SavedConfigDir()
	{
		// With no project there is nowhere to save, so named branches then have no saved layer and
		// no final file.
		if (!FPaths::IsProjectFilePathSet())
		{
			return FUtf16();
		}
		return ToUtf16(FPaths::ProjectSavedDir() + TEXT("Config/LinuxEditor/"));
	}

	bool IsPathLike(const FUtf16& Name)
	{
		// Example: "Engine" is a branch name, while "Foo.ini" or "Config/Foo" is a loose file
		// path; a bare ".ini" is not path-like because the length must exceed four.
		return Name.find(u'/') != FUtf16::npos || Name.find(u'\\') != FUtf16::npos ||
			(Name.size() > 4 && EqualsIgnoreCase(Name.substr(Name.size() - 4), u".ini"));
	}

	std::unique_ptr<FBranch> MakeBranch(const FUtf16& Name)
	{
		std::unique_ptr<FBranch> Branch = std::make_unique<FBranch>();
		Branch->Name = Name;
		// A loose file is its own only layer and also the file that Flush writes to.
		if (IsPathLike(Name))
		{
			Branch->Layers.push_back(Name);
			Branch->FinalFile = Name;
			return Branch;
		}
		const FUtf16 EngineConfig = ToUtf16(FPaths::EngineConfigDir());
		// Example for "Engine": the engine's Base.ini, then BaseEngine.ini, then the project's
		// DefaultEngine.ini, then Engine.ini under the saved Config/LinuxEditor directory. The
		// last two are added only when a project file path is set.
		Branch->Layers.push_back(EngineConfig + u"Base.ini");
		Branch->Layers.push_back(EngineConfig + u"Base" + Name + u".ini");
		const FUtf16 SavedDir = SavedConfigDir();
		if (!SavedDir.empty())
		{
			Branch->Layers.push_back(ToUtf16(FPaths::ProjectConfigDir()) + u"Default" + Name + u".ini");
			Branch->FinalFile = SavedDir + Name + u".ini";
			Branch->Layers.push_back(Branch->FinalFile);
		}
		return Branch;
	}

	void LoadBranch(FBranch& Branch)
	{
		if (Branch.bLoaded)
		{
			return;
		}
		// Merged and Saved are rebuilt from disk, so any in-memory change made before bLoaded was
		// cleared is replaced by what the files hold.
		Branch.bLoaded = true;
		Branch.Merged = FIniData();
		Branch.Saved = FSavedLayer();
		for (const FUtf16& Layer : Branch.Layers)
		{
			FUtf16 Text;
			if (!ReadUtf8File(Layer, Text))
			{
				continue;
			}
			const std::vector<FLine> Lines = ParseIni(Text);
			ApplyLayer(Branch.Merged, Lines);
			// Only the final file's lines go into the saved layer, so a later write keeps the
			// user's edits and does not copy in engine or project defaults.
			if (Layer == Branch.FinalFile)
			{
				Branch.Saved.Load(Lines);
			}
		}
	}

	/** The branch a file name argument designates, loaded; nullptr for an empty name. */
	FBranch* FindBranch(FConfigState& State, const FString& Filename, bool bCreate = true)
	{
		if (Filename.IsEmpty())
		{
			return nullptr;
		}
		const FUtf16 Name = ToUtf16(Filename);
		for (const std::unique_ptr<FBranch>& Branch : State.Branches)
		{
			// Matching the final file exactly lets a path returned by GetConfigFilename find its
			// branch again. Example: passing GEngineIni, which holds the path of the saved
			// Engine.ini, reaches the "Engine" branch rather than creating a loose-file branch for
			// that path.
			if ((!Branch->FinalFile.empty() && Branch->FinalFile == Name) || EqualsIgnoreCase(Branch->Name, Name))
			{
				LoadBranch(*Branch);
				return Branch.get();
			}
		}
		// Flush passes false here, so asking to flush a name that was never loaded does not create
		// and read a new branch.
		if (!bCreate)
		{
			return nullptr;
		}
		State.Branches.push_back(MakeBranch(Name));
		LoadBranch(*State.Branches.back());
		return State.Branches.back().get();
	}

	bool ParseBool(const FUtf16& Value)
	{
		const FUtf16 Trimmed = Trim(Value);
		// "True", "yes" and "ON" are true in any ASCII case. Any other text is true only when its
		// leading integer is nonzero, so "False" and "abc" give false and "2" gives true.
		if (EqualsIgnoreCase(Trimmed, u"true") || EqualsIgnoreCase(Trimmed, u"yes") || EqualsIgnoreCase(Trimmed, u"on"))
		{
			return true;
		}
		const FTCHARToUTF8 Utf8(Trimmed.c_str(), static_cast<int32>(Trimmed.size()));
		return std::atoll(Utf8.Get()) != 0;
	}

	std::string ToUtf8(const FUtf16& Value)
	{
		const FTCHARToUTF8 Utf8(Value.c_str(), static_cast<int32>(Value.size()));
		return std::string(Utf8.Get(), static_cast<size_t>(Utf8.Length()));
	}
}

using namespace UE::ConfigCache::Private;

// Type decides whether Flush writes anything; only a DiskBacked cache writes to disk.
FConfigCacheIni::FConfigCacheIni(EConfigCacheType InType)
	: State(std::make_unique<FConfigState>())
	, Type(InType)
{
}

FConfigCacheIni::~FConfigCacheIni() = default;

// Returns the first value when a key holds several, and false when the Filename is empty or the
// section or key is missing; Value is left as it was on failure.
bool FConfigCacheIni::GetString(const TCHAR* Section, const TCHAR* Key, FString& Value, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	FBranch* Branch = FindBranch(*State, Filename);
	if (!Branch)
	{
		return false;
	}
	FSection* Found = Branch->Merged.Find(ToUtf16(Section));
	const FUtf16* Result = Found ? Found->FindFirst(ToUtf16(Key)) : nullptr;
	if (!Result)
	{
		return false;
	}
	Value = ToFString(*Result);
	return true;
}

// Gives an empty string when the value is missing.
FString FConfigCacheIni::GetStr(const TCHAR* Section, const TCHAR* Key, const FString& Filename)
{
	FString Result;
	GetString(Section, Key, Result, Filename);
	return Result;
}

FString FConfigCacheIni::GetStringOrDefault(const TCHAR* Section, const TCHAR* Key, const FString& DefaultValue, const FString& Filename)
{
	FString Result;
	return GetString(Section, Key, Result, Filename) ? Result : DefaultValue;
}

bool FConfigCacheIni::GetText(const TCHAR* Section, const TCHAR* Key, FText& Value, const FString& Filename)
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	Value = FText::FromString(Text);
	return true;
}

bool FConfigCacheIni::GetBool(const TCHAR* Section, const TCHAR* Key, bool& Value, const FString& Filename)
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	Value = ParseBool(ToUtf16(Text));
	return true;
}

bool FConfigCacheIni::GetBoolOrDefault(const TCHAR* Section, const TCHAR* Key, bool bDefaultValue, const FString& Filename)
{
	bool bValue = bDefaultValue;
	return GetBool(Section, Key, bValue, Filename) ? bValue : bDefaultValue;
}

// Reads through GetInt64 and narrows the result to int32 with a plain cast.
bool FConfigCacheIni::GetInt(const TCHAR* Section, const TCHAR* Key, int32& Value, const FString& Filename)
{
	int64 Wide = 0;
	if (!GetInt64(Section, Key, Wide, Filename))
	{
		return false;
	}
	Value = static_cast<int32>(Wide);
	return true;
}

int32 FConfigCacheIni::GetIntOrDefault(const TCHAR* Section, const TCHAR* Key, int32 DefaultValue, const FString& Filename)
{
	int32 Value = DefaultValue;
	return GetInt(Section, Key, Value, Filename) ? Value : DefaultValue;
}

bool FConfigCacheIni::GetInt64(const TCHAR* Section, const TCHAR* Key, int64& Value, const FString& Filename)
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	// strtoll reads only a leading base-10 integer and gives 0 when none is found, yet the call
	// still returns true. Example: "12abc" gives 12 and "abc" gives 0.
	Value = static_cast<int64>(std::strtoll(ToUtf8(Trim(ToUtf16(Text))).c_str(), nullptr, 10));
	return true;
}

bool FConfigCacheIni::GetFloat(const TCHAR* Section, const TCHAR* Key, float& Value, const FString& Filename)
{
	double Wide = 0.0;
	if (!GetDouble(Section, Key, Wide, Filename))
	{
		return false;
	}
	Value = static_cast<float>(Wide);
	return true;
}

bool FConfigCacheIni::GetDouble(const TCHAR* Section, const TCHAR* Key, double& Value, const FString& Filename)
{
	FString Text;
	if (!GetString(Section, Key, Text, Filename))
	{
		return false;
	}
	// As with GetInt64, text with no leading number reads as 0 and the call still reports success.
	Value = std::strtod(ToUtf8(Trim(ToUtf16(Text))).c_str(), nullptr);
	return true;
}

// Collects every value stored under the key in merged order, after clearing OutArray, and returns
// how many it collected; this is the read side of SetArray.
int32 FConfigCacheIni::GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& OutArray, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	OutArray.Empty();
	FBranch* Branch = FindBranch(*State, Filename);
	FSection* Found = Branch ? Branch->Merged.Find(ToUtf16(Section)) : nullptr;
	if (!Found)
	{
		return 0;
	}
	const FUtf16 KeyText = ToUtf16(Key);
	for (const FEntry& Entry : Found->Entries)
	{
		if (EqualsIgnoreCase(Entry.Key, KeyText))
		{
			OutArray.Add(ToFString(Entry.Value));
		}
	}
	return OutArray.Num();
}

bool FConfigCacheIni::GetSection(const TCHAR* Section, TArray<FString>& Result, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	Result.Empty();
	FBranch* Branch = FindBranch(*State, Filename);
	FSection* Found = Branch ? Branch->Merged.Find(ToUtf16(Section)) : nullptr;
	if (!Found)
	{
		return false;
	}
	for (const FEntry& Entry : Found->Entries)
	{
		// Each entry becomes "Key=Value" with the value already unquoted, and a repeated key gives
		// one item per value.
		Result.Add(ToFString(Entry.Key + u"=" + Entry.Value));
	}
	return true;
}

bool FConfigCacheIni::DoesSectionExist(const TCHAR* Section, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	FBranch* Branch = FindBranch(*State, Filename);
	// A section emptied by EmptySection keeps its place in the merged data, so it still counts as
	// existing.
	return Branch && Branch->Merged.Find(ToUtf16(Section)) != nullptr;
}

void FConfigCacheIni::GetSectionNames(const FString& Filename, TArray<FString>& OutSectionNames)
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	OutSectionNames.Empty();
	if (FBranch* Branch = FindBranch(*State, Filename))
	{
		for (const FSection& Section : Branch->Merged.Sections)
		{
			// Names come in the order their sections were first created, using the first spelling
			// seen.
			OutSectionNames.Add(ToFString(Section.Name));
		}
	}
}

// Replaces every value of the key with one value, in both the merged data and the saved layer.
// When the key already holds exactly that single value, nothing changes and the branch is not
// marked dirty. A null Value is stored as an empty string.
void FConfigCacheIni::SetString(const TCHAR* Section, const TCHAR* Key, const TCHAR* Value, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	FBranch* Branch = FindBranch(*State, Filename);
	if (!Branch)
	{
		return;
	}
	const FUtf16 SectionName = ToUtf16(Section);
	const FUtf16 KeyText = ToUtf16(Key);
	const FUtf16 ValueText = ToUtf16(Value);
	FSection& Merged = Branch->Merged.FindOrAdd(SectionName);
	const FUtf16* Existing = Merged.FindFirst(KeyText);
	int32 Count = 0;
	for (const FEntry& Entry : Merged.Entries)
	{
		Count += EqualsIgnoreCase(Entry.Key, KeyText) ? 1 : 0;
	}
	if (Existing && Count == 1 && *Existing == ValueText)
	{
		return;
	}
	Merged.RemoveKey(KeyText);
	Merged.Entries.push_back(FEntry{ KeyText, ValueText });
	// The saved layer gets one plain assignment; at flush time it is left out of the file if the
	// lower layers already give the same single value.
	Branch->Saved.ReplaceKey(SectionName, KeyText, { FLine{ SectionName, u'\0', KeyText, ValueText } });
	Branch->bDirty = true;
}

void FConfigCacheIni::SetText(const TCHAR* Section, const TCHAR* Key, const FText& Value, const FString& Filename)
{
	SetString(Section, Key, *Value.ToString(), Filename);
}

void FConfigCacheIni::SetBool(const TCHAR* Section, const TCHAR* Key, bool Value, const FString& Filename)
{
	// "True" and "False" read back through ParseBool: the first as a keyword and the second as a
	// number that parses to 0.
	SetString(Section, Key, Value ? TEXT("True") : TEXT("False"), Filename);
}

void FConfigCacheIni::SetInt(const TCHAR* Section, const TCHAR* Key, int32 Value, const FString& Filename)
{
	SetInt64(Section, Key, Value, Filename);
}

void FConfigCacheIni::SetInt64(const TCHAR* Section, const TCHAR* Key, int64 Value, const FString& Filename)
{
	const std::string Text = std::to_string(Value);
	SetString(Section, Key, *FString(UTF8_TO_TCHAR(Text.c_str())), Filename);
}

void FConfigCacheIni::SetFloat(const TCHAR* Section, const TCHAR* Key, float Value, const FString& Filename)
{
	SetDouble(Section, Key, Value, Filename);
}

void FConfigCacheIni::SetDouble(const TCHAR* Section, const TCHAR* Key, double Value, const FString& Filename)
{
	char Buffer[64];
	// "%f" writes six decimal places, so 0.5 is stored as "0.500000", and any value smaller in
	// size than 0.0000005 is stored as zero.
	std::snprintf(Buffer, sizeof(Buffer), "%f", Value);
	SetString(Section, Key, *FString(UTF8_TO_TCHAR(Buffer)), Filename);
}

// Always marks the branch dirty, even when the array equals what is stored; after this call the
// merged values are exactly Value, in order.
void FConfigCacheIni::SetArray(const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Value, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	FBranch* Branch = FindBranch(*State, Filename);
	if (!Branch)
	{
		return;
	}
	const FUtf16 SectionName = ToUtf16(Section);
	const FUtf16 KeyText = ToUtf16(Key);
	FSection& Merged = Branch->Merged.FindOrAdd(SectionName);
	Merged.RemoveKey(KeyText);
	// The saved layer clears what lower layers set, then adds the values, so reading it back gives this array.
	std::vector<FLine> Lines;
	// Example: the values {A, B} under "Paths" are saved as "!Paths=ClearArray", "+Paths=A",
	// "+Paths=B". On reload the '!' line drops the lower layers' values and the '+' lines add the
	// items.
	Lines.push_back(FLine{ SectionName, u'!', KeyText, u"ClearArray" });
	for (const FString& Item : Value)
	{
		Merged.Entries.push_back(FEntry{ KeyText, ToUtf16(Item) });
		Lines.push_back(FLine{ SectionName, u'+', KeyText, ToUtf16(Item) });
	}
	Branch->Saved.ReplaceKey(SectionName, KeyText, std::move(Lines));
	Branch->bDirty = true;
}

bool FConfigCacheIni::RemoveKey(const TCHAR* Section, const TCHAR* Key, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	FBranch* Branch = FindBranch(*State, Filename);
	FSection* Found = Branch ? Branch->Merged.Find(ToUtf16(Section)) : nullptr;
	const FUtf16 KeyText = ToUtf16(Key);
	if (!Found || !Found->Has(KeyText))
	{
		return false;
	}
	Found->RemoveKey(KeyText);
	// Saving a '!' line, rather than only dropping the key, keeps the lower layers' values for
	// this key hidden after the branch is reloaded from disk.
	Branch->Saved.ReplaceKey(Found->Name, KeyText, { FLine{ Found->Name, u'!', KeyText, u"ClearArray" } });
	Branch->bDirty = true;
	return true;
}

bool FConfigCacheIni::EmptySection(const TCHAR* Section, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	FBranch* Branch = FindBranch(*State, Filename);
	FSection* Found = Branch ? Branch->Merged.Find(ToUtf16(Section)) : nullptr;
	if (!Found)
	{
		return false;
	}
	// The keys are copied first because ReplaceKey works on the saved layer while Found->Entries
	// is still in use; a repeated key just replaces the same saved line again.
	std::vector<FUtf16> Keys;
	for (const FEntry& Entry : Found->Entries)
	{
		Keys.push_back(Entry.Key);
	}
	for (const FUtf16& Key : Keys)
	{
		Branch->Saved.ReplaceKey(Found->Name, Key, { FLine{ Found->Name, u'!', Key, u"ClearArray" } });
	}
	// Only the entries are cleared; the section stays, so DoesSectionExist and GetSectionNames
	// still report it.
	Found->Entries.clear();
	Branch->bDirty = true;
	return true;
}

void FConfigCacheIni::Flush(bool bRemoveFromCache, const FString& Filename)
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	// An empty Filename flushes every branch; a name that matches no loaded branch makes the whole
	// call do nothing.
	FBranch* Only = Filename.IsEmpty() ? nullptr : FindBranch(*State, Filename, false);
	if (!Filename.IsEmpty() && !Only)
	{
		return;
	}
	for (const std::unique_ptr<FBranch>& Branch : State->Branches)
	{
		if (Only && Branch.get() != Only)
		{
			continue;
		}
		// Branches with no final file, such as named branches when no project is set, are never
		// written, and neither is any branch of a cache that is not DiskBacked.
		if (Branch->bDirty && !Branch->FinalFile.empty() && Type == EConfigCacheType::DiskBacked)
		{
			// The lower layers are read again from disk, without the final file, so that ToText
			// can leave out plain values that simply repeat them.
			FIniData Lower;
			for (const FUtf16& Layer : Branch->Layers)
			{
				FUtf16 Text;
				if (Layer != Branch->FinalFile && ReadUtf8File(Layer, Text))
				{
					ApplyLayer(Lower, ParseIni(Text));
				}
			}
			if (WriteUtf8File(Branch->FinalFile, Branch->Saved.ToText(Lower)))
			{
				// On a failed write the branch stays dirty, so a later Flush tries again.
				Branch->bDirty = false;
			}
		}
		if (bRemoveFromCache)
		{
			// This happens whether or not the branch was dirty or written; the next lookup through
			// FindBranch rebuilds the branch from the files.
			Branch->bLoaded = false;
		}
	}
}

void FConfigCacheIni::Reset()
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	// Drops every branch along with any change not yet flushed; the next lookup of a name creates
	// and loads a fresh branch.
	State->Branches.clear();
}

// Creates and loads the branch if it does not exist yet. It returns the final file path when there
// is one and the bare name otherwise, so with no project set, "Engine" returns "Engine".
FString FConfigCacheIni::GetConfigFilename(const TCHAR* BaseIniName)
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	FBranch* Branch = FindBranch(*State, FString(BaseIniName));
	if (!Branch)
	{
		return FString();
	}
	return ToFString(Branch->FinalFile.empty() ? Branch->Name : Branch->FinalFile);
}

TArray<FString> FConfigCacheIni::GetFilenames()
{
	std::lock_guard<std::recursive_mutex> Lock(State->Mutex);
	TArray<FString> Names;
	for (const std::unique_ptr<FBranch>& Branch : State->Branches)
	{
		// One name per cached branch, in the order the branches were first created.
		Names.Add(ToFString(Branch->FinalFile.empty() ? Branch->Name : Branch->FinalFile));
	}
	return Names;
}

void FConfigCacheIni::LoadGlobalIniFile(FString& OutFinalIniFilename, const TCHAR* BaseIniName, const TCHAR* Platform,
	bool bForceReload, bool bRequireDefaultIni)
{
	(void)Platform;
	(void)bRequireDefaultIni;
	if (!GConfig)
	{
		InitializeConfigSystem();
	}
	// Writes the branch if it is dirty and marks it for reloading; GetConfigFilename below then
	// reads every layer of that branch again.
	if (bForceReload)
	{
		GConfig->Flush(true, FString(BaseIniName));
	}
	OutFinalIniFilename = GConfig->GetConfigFilename(BaseIniName);
}

void FConfigCacheIni::InitializeConfigSystem()
{
	if (!GConfig)
	{
		// Lives for the whole process: objects and modules read config until the very end.
		GConfig = new FConfigCacheIni(EConfigCacheType::DiskBacked);
	}
	// Clears any branches left from an earlier call so that each global below is filled from a
	// freshly loaded branch.
	GConfig->Reset();
	struct FBranchName
	{
		FString* Global;
		const TCHAR* Name;
	};
	// Pairs each global filename variable with the branch name whose path it receives.
	const FBranchName Branches[] =
	{
		{ &GEngineIni, TEXT("Engine") },
		{ &GEditorIni, TEXT("Editor") },
		{ &GEditorKeyBindingsIni, TEXT("EditorKeyBindings") },
		{ &GEditorLayoutIni, TEXT("EditorLayout") },
		{ &GEditorSettingsIni, TEXT("EditorSettings") },
		{ &GEditorPerProjectIni, TEXT("EditorPerProjectUserSettings") },
		{ &GCompatIni, TEXT("Compat") },
		{ &GLightmassIni, TEXT("Lightmass") },
		{ &GScalabilityIni, TEXT("Scalability") },
		{ &GHardwareIni, TEXT("Hardware") },
		{ &GInputIni, TEXT("Input") },
		{ &GGameIni, TEXT("Game") },
		{ &GGameUserSettingsIni, TEXT("GameUserSettings") },
		{ &GRuntimeOptionsIni, TEXT("RuntimeOptions") },
		{ &GInstallBundleIni, TEXT("InstallBundle") },
		{ &GDeviceProfilesIni, TEXT("DeviceProfiles") },
		{ &GGameplayTagsIni, TEXT("GameplayTags") },
	};
	// Each lookup creates and loads its branch, so after this loop all of these branches are
	// cached and every global holds a name that FindBranch resolves back to its branch.
	for (const FBranchName& Branch : Branches)
	{
		*Branch.Global = GConfig->GetConfigFilename(Branch.Name);
	}
}
