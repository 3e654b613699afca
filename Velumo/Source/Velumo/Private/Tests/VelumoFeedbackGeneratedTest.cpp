#include "Diagnostics/VelumoDiagnostics.h"

#include "HAL/FileManager.h"
#include "Math/RandomStream.h"
#include "Misc/AutomationTest.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	/** Whether Text holds Word at Index. */
	bool HoldsAt(const FString& Text, int32 Index, const TCHAR* Word)
	{
		for (int32 Offset = 0; Word[Offset] != 0; ++Offset)
		{
			if (Index + Offset >= Text.Len() || Text[Index + Offset] != Word[Offset])
			{
				return false;
			}
		}
		return true;
	}

	/** The value of Digits hex digits at Index, or INDEX_NONE. */
	int32 HexAt(const FString& Text, int32 Index, int32 Digits)
	{
		int32 Value = 0;
		for (int32 Offset = 0; Offset < Digits; ++Offset)
		{
			const TCHAR Character = Index + Offset < Text.Len() ? Text[Index + Offset] : TCHAR(0);
			if (!FChar::IsHexDigit(Character))
			{
				return INDEX_NONE;
			}
			Value = Value * 16 + (FChar::IsDigit(Character) ? Character - TEXT('0') : FChar::ToLower(Character) - TEXT('a') + 10);
		}
		return Value;
	}

	/**
	 * A text with its URL encoding, JSON escapes and HTML character references undone (each twice at most), as a
	 * reader of the report could undo them.
	 */
	FString Decoded(const FString& Text)
	{
		struct FEntity { const TCHAR* Key; TCHAR Value; };
		const FEntity Entities[] = { { TEXT("&quot;"), TEXT('"') }, { TEXT("&amp;"), TEXT('&') }, { TEXT("&#39;"), TEXT('\'') },
			{ TEXT("&lt;"), TEXT('<') }, { TEXT("&gt;"), TEXT('>') }, { TEXT("&#64;"), TEXT('@') } };
		FString Result = Text;
		for (int32 Pass = 0; Pass < 2; ++Pass)
		{
			FString Next;
			Next.Reserve(Result.Len());
			for (int32 Index = 0; Index < Result.Len(); ++Index)
			{
				const TCHAR Character = Result[Index];
				const int32 Percent = Character == TEXT('%') ? HexAt(Result, Index + 1, 2) : INDEX_NONE;
				if (Percent != INDEX_NONE)
				{
					Next.AppendChar(static_cast<TCHAR>(Percent));
					Index += 2;
					continue;
				}
				// A \u escape however many backslashes JSON inside JSON put before it.
				int32 Backslashes = 0;
				while (Index + Backslashes < Result.Len() && Result[Index + Backslashes] == TEXT('\\'))
				{
					++Backslashes;
				}
				const int32 Escape = Backslashes > 0 && HoldsAt(Result, Index + Backslashes, TEXT("u")) ? HexAt(Result, Index + Backslashes + 1, 4) : INDEX_NONE;
				if (Escape != INDEX_NONE)
				{
					Next.AppendChar(static_cast<TCHAR>(Escape));
					Index += Backslashes + 4;
					continue;
				}
				if (Backslashes > 1)
				{
					Next.AppendChars(*Result + Index, Backslashes);
					Index += Backslashes - 1;
					continue;
				}
				const FEntity* Entity = nullptr;
				for (const FEntity& Candidate : Entities)
				{
					Entity = Entity == nullptr && Character == TEXT('&') && HoldsAt(Result, Index, Candidate.Key) ? &Candidate : Entity;
				}
				if (Entity != nullptr)
				{
					Next.AppendChar(Entity->Value);
					Index += FCString::Strlen(Entity->Key) - 1;
					continue;
				}
				Next.AppendChar(Character);
			}
			Result = MoveTemp(Next);
		}
		return Result;
	}

	/** Character writes URL-encoded, in upper- or lower-case hex, once or twice. */
	FString Encoded(TCHAR Character, bool bLowerHex, bool bTwice)
	{
		FString Hex = FString::Printf(TEXT("%02X"), static_cast<int32>(Character));
		if (bLowerHex)
		{
			Hex = Hex.ToLower();
		}
		return (bTwice ? TEXT("%25") : TEXT("%")) + Hex;
	}

	FString PickOf(FRandomStream& Random, const TArray<FString>& Choices)
	{
		return Choices[Random.RandRange(0, Choices.Num() - 1)];
	}

	/** Where a secret of the plugin stands in a line: the text around it as a log writes it, and the secret itself. */
	struct FPlantedSecret
	{
		FString Text;
		FString Secret;
	};

	/** Characters from Alphabet picked at random. */
	FString RandomText(FRandomStream& Random, const TCHAR* Alphabet, int32 Length)
	{
		const int32 Size = FCString::Strlen(Alphabet);
		FString Text;
		for (int32 Count = 0; Count < Length; ++Count)
		{
			Text.AppendChar(Alphabet[Random.RandRange(0, Size - 1)]);
		}
		return Text;
	}

	/**
	 * The plugin's own secrets where its log lines and the HTTP layer's put them: access, refresh and id tokens,
	 * the OAuth code and verifier, a download ticket, the account's address (also in a sentence of another script,
	 * and at a domain in its "xn--" form), and the home, documents and project folders of PathTable (the project's
	 * also relative to the engine's binaries folder).
	 */
	TArray<FPlantedSecret> PluginSecrets(FRandomStream& Random)
	{
		const TCHAR* const Base64Url = TEXT("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789-_");
		const TCHAR* const Upper = TEXT("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789");
		const FString Access = FString(TEXT("Zq7")) + RandomText(Random, Base64Url, 20) + TEXT(".") + RandomText(Random, Base64Url, 12);
		const FString Refresh = FString(TEXT("Rf4")) + RandomText(Random, Base64Url, 40);
		const FString IdToken = FString(TEXT("eyJhbGciOiJSUzI1NiJ9.eyJ")) + RandomText(Random, Base64Url, 30) + TEXT(".") + RandomText(Random, Base64Url, 20);
		const FString Code = FString(TEXT("Cd9")) + RandomText(Random, Base64Url, 24);
		const FString Verifier = FString(TEXT("Vf2")) + RandomText(Random, Base64Url, 40);
		const FString Ticket = RandomText(Random, Upper, 26);
		const FString Address = RandomText(Random, TEXT("abcdefghijkmnopqrstuvwxyz"), 8) + TEXT(".") + RandomText(Random, TEXT("abcdefghijkmnopqrstuvwxyz"), 6)
			+ TEXT("@studio-mail.com");
		const FString IdnAddress = RandomText(Random, TEXT("abcdefghijkmnopqrstuvwxyz"), 8) + TEXT("@xn--e1afmkfd.xn--p1ai");
		return
		{
			{ FString::Printf(TEXT("Authorization: Bearer %s.%s"), FVelumoDiagnostics::AccessTokenPrefix, *Access), Access },
			{ FString::Printf(TEXT("{\"access_token\":\"%s.%s\",\"token_type\":\"Bearer\"}"), FVelumoDiagnostics::AccessTokenPrefix, *Access), Access },
			{ FString::Printf(TEXT("{\"refresh_token\":\"%s\",\"expires_in\":3600}"), *Refresh), Refresh },
			{ FString::Printf(TEXT("grant_type=refresh_token&refresh_token=%s&client_id=velumo"), *Refresh), Refresh },
			{ FString::Printf(TEXT("{\"id_token\":\"%s\"}"), *IdToken), IdToken },
			{ FString::Printf(TEXT("GET /callback?code=%s&state=s1"), *Code), Code },
			{ FString::Printf(TEXT("code_verifier=%s&grant_type=authorization_code"), *Verifier), Verifier },
			{ FString::Printf(TEXT("GET https://cdn.brindle-assets.com/d/%s failed"), *Ticket), Ticket },
			{ FString::Printf(TEXT("{\"email\":\"%s\"}"), *Address), Address },
			{ FString::Printf(TEXT("contact %s today"), *Address), Address },
			// A sentence in Chinese, Japanese or Korean goes on from an address without a space, before it or after.
			{ FString::Printf(TEXT("\u7528\u6237%s\u767B\u5F55\u5931\u8D25"), *Address), Address },
			{ FString::Printf(TEXT("\u30E1\u30FC\u30EB %s\u3067\u30ED\u30B0\u30A4\u30F3\u3067\u304D\u307E\u305B\u3093"), *Address), Address },
			{ FString::Printf(TEXT("\uACC4\uC815 %s\uC73C\uB85C \uB85C\uADF8\uC778 \uC2E4\uD328"), *Address), Address },
			{ FString::Printf(TEXT("\u53D1\u9001\u5230%s\u4E86"), *IdnAddress), IdnAddress },
			{ TEXT("read C:\\Users\\Hollow Lindqvist\\AppData\\Local\\Velumo"), TEXT("Hollow Lindqvist") },
			{ TEXT("saved to C:/Users/Hollow Lindqvist/OneDrive/Documents/Velumo"), TEXT("Hollow Lindqvist/OneDrive") },
			{ TEXT("installed into D:/Projects/Keep_Of_Ashes/Content"), TEXT("Keep_Of_Ashes") },
			{ TEXT("Mounting ../../../../../../Projects/Keep_Of_Ashes/Content/"), TEXT("Keep_Of_Ashes") },
		};
	}

	/** The folders of PluginSecrets, as MakePathReplacements gives them on a Windows machine. */
	TArray<FVelumoPathReplacement> PluginPathTable()
	{
		TArray<FVelumoPathReplacement> Table;
		Table.Emplace(TEXT("D:/Projects/Keep_Of_Ashes/"), TEXT("<project>"));
		Table.Emplace(TEXT("C:/Program Files/Epic Games/UE_5.3/Engine/"), TEXT("<engine>/"));
		Table.Emplace(TEXT("C:/Users/Hollow Lindqvist"), TEXT("<home>"));
		Table.Emplace(TEXT("C:/Users/Hollow Lindqvist/OneDrive/Documents"), TEXT("<documents>"));
		return Table;
	}

	/**
	 * Text as Python's json.dumps writes a string by default, as editor scripts log JSON: in quotes, a quote and a
	 * backslash escaped, and every character past printable ASCII as \u and four lower-case hex digits (a pair of
	 * them for a character past the first plane).
	 */
	FString PythonJson(const FString& Text)
	{
		FString Out = TEXT("\"");
		const auto AppendEscape = [&Out](uint32 Code)
		{
			Out += FString::Printf(TEXT("\\u%04x"), Code);
		};
		for (const TCHAR Character : Text)
		{
			const uint32 Code = static_cast<uint32>(Character);
			const TCHAR* const Short = Code == '"' ? TEXT("\\\"") : Code == '\\' ? TEXT("\\\\") : Code == '\n' ? TEXT("\\n")
				: Code == '\r' ? TEXT("\\r") : Code == '\t' ? TEXT("\\t") : Code == '\b' ? TEXT("\\b") : Code == '\f' ? TEXT("\\f") : nullptr;
			if (Short != nullptr)
			{
				Out += Short;
			}
			else if (Code >= 0x20 && Code < 0x7F)
			{
				Out.AppendChar(Character);
			}
			else if (Code > 0xFFFF)
			{
				AppendEscape(0xD800 + ((Code - 0x10000) >> 10));
				AppendEscape(0xDC00 + ((Code - 0x10000) & 0x3FF));
			}
			else
			{
				AppendEscape(Code);
			}
		}
		return Out + TEXT("\"");
	}

	/**
	 * Text in one of the forms a log shows: as it is, JSON-escaped once or twice, URL-encoded once or twice, HTML,
	 * and as Python's json.dumps writes it once or twice (its quotes left out).
	 */
	FString InForm(const FString& Text, int32 Form)
	{
		const auto JsonEscaped = [](const FString& In, bool bUnicode)
		{
			FString Out;
			for (const TCHAR Character : In)
			{
				if (Character == TEXT('"') || Character == TEXT('&'))
				{
					Out += bUnicode ? FString::Printf(TEXT("\\u%04x"), static_cast<int32>(Character)) : (Character == TEXT('"') ? TEXT("\\\"") : TEXT("&"));
				}
				else if (Character == TEXT('\\') || (Character == TEXT('/') && !bUnicode))
				{
					Out.AppendChar(TEXT('\\'));
					Out.AppendChar(Character);
				}
				else
				{
					Out.AppendChar(Character);
				}
			}
			return Out;
		};
		const auto UrlEncoded = [](const FString& In, bool bLowerHex)
		{
			FString Out;
			for (const TCHAR Character : In)
			{
				Out += FChar::IsAlnum(Character) || FCString::Strchr(TEXT("-_.~"), Character) != nullptr ? FString(1, &Character)
					: Encoded(Character, bLowerHex, false);
			}
			return Out;
		};
		switch (Form)
		{
		case 1: return JsonEscaped(Text, false);
		case 2: return JsonEscaped(Text, true);
		case 3: return JsonEscaped(JsonEscaped(Text, false), false);
		case 4: return JsonEscaped(JsonEscaped(Text, true), false);
		case 5: return UrlEncoded(Text, false);
		case 6: return UrlEncoded(UrlEncoded(Text, true), false);
		case 7: return Text.Replace(TEXT("&"), TEXT("&amp;")).Replace(TEXT("\""), TEXT("&quot;")).Replace(TEXT("@"), TEXT("&#64;"));
		case 8: return PythonJson(Text).Mid(1).LeftChop(1);
		case 9: return PythonJson(PythonJson(Text)).Mid(1).LeftChop(1);
		default: return Text;
		}
	}
	/** The forms the plugin's secrets are planted in across the cuts; paths are also planted as Python writes them. */
	constexpr int32 FormCount = 8;
	constexpr int32 PathFormCount = 10;

	/** The first run of Length characters of Secret that Text holds once decoded; empty when none. */
	FString PieceOf(const FString& Text, const FString& Secret, int32 Length)
	{
		const FString Plain = Decoded(Text).Replace(TEXT("\\"), TEXT("/"));
		const FString Wanted = Secret.Replace(TEXT("\\"), TEXT("/"));
		for (int32 Start = 0; Start + Length <= Wanted.Len(); ++Start)
		{
			if (Plain.Contains(Wanted.Mid(Start, Length), ESearchCase::CaseSensitive))
			{
				return Wanted.Mid(Start, Length);
			}
		}
		return FString();
	}

	/**
	 * A project and an engine that share folders below their drive, as MakePathReplacements gives them on Windows,
	 * with the names that must not be sent: the project's own folders below what the two share, and the user's.
	 */
	struct FProjectLayout
	{
		TArray<FVelumoPathReplacement> Table;
		/** The engine's binaries folder, with its last "/". */
		FString BinariesDir;
		/** The project's folder, and its folders below the drive. */
		FString Project;
		TArray<FString> Folders;
		TArray<FString> Secrets;
	};

	FString JoinFolders(const TArray<FString>& Folders)
	{
		return FString::Join(Folders, TEXT("/"));
	}

	/**
	 * The project beside the engine sharing none, one or two folders below the drive, both under the user's home
	 * folder, or the project inside the engine's installation beside its Engine folder; named now and then like a
	 * folder that the engine's installation holds too, where that is not the same folder.
	 */
	FProjectLayout RandomLayout(FRandomStream& Random)
	{
		// Names in other scripts too: JSON as Python writes it escapes every letter of them.
		const FString User = PickOf(Random, { TEXT("Jane Doe"), TEXT("mkowalski"), TEXT("Ana.Souza"), TEXT("\u5C71\u7530\u592A\u90CE"),
			TEXT("\u0414\u043C\u0438\u0442\u0440\u0438\u0439"), TEXT("\u00C9lodie Martin"), TEXT("\u738B\u5C0F\u660E") });
		FProjectLayout Layout;
		FString Drive = PickOf(Random, { TEXT("C:"), TEXT("D:"), TEXT("E:") });
		TArray<FString> Shared;
		TArray<FString> Project;
		const int32 Kind = Random.RandRange(0, 2);
		if (Kind == 0)
		{
			for (int32 Count = Random.RandRange(0, 2); Count > 0; --Count)
			{
				Shared.Add(PickOf(Random, { TEXT("Work"), TEXT("Dev"), TEXT("Unreal") }));
			}
		}
		else if (Kind == 1)
		{
			Drive = TEXT("C:");
			Shared = { TEXT("Users"), User };
			Layout.Secrets.Add(User);
			if (Random.RandRange(0, 2) == 0)
			{
				Project = { TEXT("Documents"), TEXT("Unreal Projects") };
			}
		}
		else
		{
			if (Random.RandRange(0, 1) == 0)
			{
				Shared.Add(TEXT("Work"));
			}
			Shared.Add(TEXT("UE_Source"));
		}
		TArray<FString> EngineRoot = Shared;
		if (Kind != 2)
		{
			TArray<FString> Installed;
			PickOf(Random, { TEXT("UnrealEngine"), TEXT("UE_5.3"), TEXT("Epic/UE5") }).ParseIntoArray(Installed, TEXT("/"));
			EngineRoot.Append(Installed);
		}
		for (int32 Count = Random.RandRange(0, 2); Count > 0; --Count)
		{
			const FString Client = PickOf(Random, { TEXT("ClientX_Secret"), TEXT("Acme Studio"), TEXT("Projekt Nord"), TEXT("Vireo-Labs"),
				TEXT("\u5BA2\u6237\u7532"), TEXT("\u0421\u0442\u0443\u0434\u0438\u044F \u0421\u0435\u0432\u0435\u0440") });
			Project.Add(Client);
			Layout.Secrets.Add(Client);
		}
		// Inside the installation, or alone below the drive, a project named Samples would be the engine's Samples.
		const bool bEngineNameFree = Kind != 2 && Shared.Num() + Project.Num() > 0;
		const FString Name = Random.RandRange(0, 3) == 0 && bEngineNameFree ? PickOf(Random, { TEXT("Samples"), TEXT("Templates") })
			: PickOf(Random, { TEXT("MyGame"), TEXT("ClientXShooter"), TEXT("Keep Of Ashes"), TEXT("Dune_Raiders2"),
				TEXT("\u30DE\u30A4\u30D7\u30ED\u30B8\u30A7\u30AF\u30C8"), TEXT("\u00C9clat Nocturne"), TEXT("\u661F\u6D77") });
		Project.Add(Name);
		Layout.Secrets.Add(Name);
		Layout.Folders = Shared;
		Layout.Folders.Append(Project);
		Layout.Project = Drive + TEXT("/") + JoinFolders(Layout.Folders);
		const FString EngineDir = Drive + TEXT("/") + JoinFolders(EngineRoot) + (EngineRoot.IsEmpty() ? TEXT("") : TEXT("/")) + TEXT("Engine/");
		Layout.BinariesDir = EngineDir + TEXT("Binaries/Win64/");
		const FString Home = FString(TEXT("C:/Users/")) + User;
		Layout.Table.Emplace(Layout.Project + TEXT("/"), TEXT("<project>"));
		Layout.Table.Emplace(EngineDir, TEXT("<engine>/"));
		Layout.Table.Emplace(Home, TEXT("<home>"));
		Layout.Table.Emplace(Home + TEXT("/Documents"), TEXT("<documents>"));
		return Layout;
	}

	/** Path with, now and then, a "./" somewhere in its leading run of "../", which names the same folder. */
	FString WithCurrentFolder(FRandomStream& Random, const FString& Path)
	{
		int32 Run = 0;
		while (Path.Mid(Run * 3, 3) == TEXT("../"))
		{
			++Run;
		}
		if (Random.RandRange(0, 2) > 0)
		{
			return Path;
		}
		const int32 At = Random.RandRange(0, Run) * 3;
		return Path.Left(At) + TEXT("./") + Path.Mid(At);
	}

	/**
	 * Lines that name the project's folder as the engine writes it from its binaries folder (alone, and after the
	 * binaries folder's own path), and as a run of ".." of any other length writes its last two folders or more, or
	 * its last folder alone once the run has left the engine's installation.
	 */
	TArray<FString> ProjectLines(FRandomStream& Random, const FProjectLayout& Layout)
	{
		FString Relative = Layout.Project;
		FPaths::MakePathRelativeTo(Relative, *Layout.BinariesDir);
		Relative = WithCurrentFolder(Random, Relative);
		const int32 Count = Layout.Folders.Num();
		const int32 TailStart = Count >= 2 && Random.RandRange(0, 2) > 0 ? Random.RandRange(0, Count - 2) : Count - 1;
		const int32 Run = TailStart < Count - 1 ? Random.RandRange(1, 8) : Random.RandRange(4, 8);
		FString Tail;
		for (int32 Index = TailStart; Index < Count; ++Index)
		{
			Tail += TEXT("/") + Layout.Folders[Index];
		}
		FString Parents;
		for (int32 Index = 0; Index < Run; ++Index)
		{
			Parents += Index == 0 ? TEXT("..") : TEXT("/..");
		}
		Parents = WithCurrentFolder(Random, Parents + TEXT("/")).LeftChop(1);
		// A run may follow a name and its colon, as a script prints a folder or a file URL writes one.
		const FString Label = PickOf(Random, { TEXT("cannot read "), TEXT("cannot read ProjectDir:"), TEXT("cannot read file:") });
		return
		{
			FString::Printf(TEXT("LogVelumo: Warning: %s%s/Saved/Logs/Run.log"), *Label, *Relative),
			FString::Printf(TEXT("LogWindows: Failed to load '%s/Plugins/Velumo/Binaries/Win64/UnrealEditor-Velumo.dll'"), *Relative),
			FString::Printf(TEXT("LogVelumo: Error: %s%s/Config/DefaultGame.ini"), *Layout.BinariesDir, *Relative),
			FString::Printf(TEXT("LogVelumo: Display: opened %s%s/Intermediate"), *Parents, *Tail),
		};
	}

	/** Line as a Windows log may write it: with either slash, in any case. */
	FString WrittenAs(FRandomStream& Random, const FString& Line)
	{
		const FString Slashed = Random.RandRange(0, 1) == 0 ? Line : Line.Replace(TEXT("/"), TEXT("\\"));
		switch (Random.RandRange(0, 3))
		{
		case 0: return Slashed.ToUpper();
		case 1: return Slashed.ToLower();
		default: return Slashed;
		}
	}

	/** The engine's own relative paths and asset paths, which stay whatever the project is named. */
	FString EngineLine(const FProjectLayout& Layout)
	{
		return FString::Printf(TEXT("LogPluginManager: ../../../Engine/Binaries/Win64/UnrealEditor-Core.dll, ../../Plugins/Runtime/HTTP, ")
			TEXT("../../../Samples/StarterContent, ../../../Templates/TP_ThirdPerson, ProjectDir:../.././../Samples/Maps and /Game/%s/Maps/Arena"),
			*Layout.Folders.Last());
	}

	/** A planted line and what of it must not be sent. */
	struct FPlantedLine
	{
		FString Line;
		FString Secret;
	};

	/**
	 * Writes the lines to a log, reads them back as the diagnostics do and reports every line that sends five
	 * characters in a row of its secret (decoded); the number of such lines.
	 */
	int32 CheckPlantedLines(FAutomationTestBase& Test, const TArray<FPlantedLine>& Lines, const TArray<FVelumoPathReplacement>& Table)
	{
		constexpr int32 PieceLength = 5;
		constexpr int32 MostReported = 8;
		FString Log;
		for (const FPlantedLine& Planted : Lines)
		{
			Log += Planted.Line + TEXT("\n");
		}
		const FString Path = FPaths::ConvertRelativePathToFull(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"),
			FGuid::NewGuid().ToString(EGuidFormats::Digits) + TEXT(".log")));
		FFileHelper::SaveStringToFile(Log, *Path, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
		const TArray<FString> Read = FVelumoDiagnostics::ReadRecentLogLines(Path, Lines.Num(), Table);
		IFileManager::Get().Delete(*Path);
		if (Read.Num() != Lines.Num())
		{
			Test.AddError(FString::Printf(TEXT("%d lines planted, %d read"), Lines.Num(), Read.Num()));
			return Lines.Num();
		}
		int32 Failures = 0;
		for (int32 Index = 0; Index < Lines.Num(); ++Index)
		{
			const FString Piece = PieceOf(Read[Index], Lines[Index].Secret, PieceLength);
			if (!Piece.IsEmpty() && ++Failures <= MostReported)
			{
				Test.AddError(FString::Printf(TEXT("\"%s\" of \"%s\" sent in \"...%s\" (a line of %d characters)"), *Piece, *Lines[Index].Secret,
					*Read[Index].Right(80), Lines[Index].Line.Len()));
			}
		}
		return Failures;
	}

	/**
	 * Plants each of the plugin's secrets, in every form, across each cut that reading a log makes, at every offset,
	 * with a line end at a random distance after it: the 500 characters a line keeps on a line as written, and the
	 * same cut reaching character 4,096 of a line that an id_token of 3,700 characters before the secret made
	 * shorter. Returns the number of lines that sent a piece of their secret.
	 */
	int32 PlantSecretsAcrossCuts(FAutomationTestBase& Test, int32 Seed, int32& OutLines)
	{
		constexpr int32 BatchBytes = 1536 * 1024;
		constexpr int32 ShortLineCut = 500;
		FRandomStream Random(Seed);
		const TArray<FPlantedSecret> Secrets = PluginSecrets(Random);
		const TArray<FVelumoPathReplacement> Table = PluginPathTable();
		const FString LongIdToken = FString(TEXT("eyJhbGciOiJSUzI1NiJ9.eyJ")) + FString::ChrN(3650, TEXT('Q')) + TEXT(".c2lnbmF0dXJl");
		struct FCut { FString Start; int32 At; };
		const FCut Cuts[] =
		{
			{ TEXT("LogVelumo: Warning: "), ShortLineCut },
			{ FString::Printf(TEXT("LogHttp: Warning: {\"id_token\":\"%s\","), *LongIdToken), 4096 },
		};
		int32 Failures = 0;
		TArray<FPlantedLine> Batch;
		int32 Bytes = 0;
		for (const FCut& Cut : Cuts)
		{
			for (const FPlantedSecret& Secret : Secrets)
			{
				for (int32 Form = 0; Form < FormCount; ++Form)
				{
					const FString Text = InForm(Secret.Text, Form);
					// On the short lines the cut falls at every character of the text; on the long ones, whose
					// redaction costs eight times as much, at every character of the secret in it.
					int32 First = 1;
					int32 Last = Text.Len() - 1;
					const FString Written = InForm(Secret.Secret, Form);
					const int32 At = Text.Find(Written, ESearchCase::CaseSensitive);
					if (Cut.At > ShortLineCut && At != INDEX_NONE)
					{
						First = At + 1;
						Last = At + Written.Len() - 1;
					}
					for (int32 Offset = First; Offset <= Last; ++Offset)
					{
						FPlantedLine& Planted = Batch.AddDefaulted_GetRef();
						Planted.Line = Cut.Start + FString::ChrN(Cut.At - Offset - Cut.Start.Len(), TEXT(' ')) + Text
							+ FString::ChrN(Random.RandRange(0, 24), TEXT('.'));
						Planted.Secret = Secret.Secret;
						Bytes += Planted.Line.Len() + 1;
						if (Bytes >= BatchBytes)
						{
							Failures += CheckPlantedLines(Test, Batch, Table);
							OutLines += Batch.Num();
							Batch.Reset();
							Bytes = 0;
						}
					}
				}
			}
		}
		Failures += CheckPlantedLines(Test, Batch, Table);
		OutLines += Batch.Num();
		return Failures;
	}
}

// The rule behind the tables, hunted for exceptions: a value assigned to a name with a secret's word in it, or to
// Authorization, and the user's name in a path under a Users folder, never survive redaction, whatever the name's
// other words and spelling, the form of the line (query, form, header, JSON, escaped JSON, Go map), the quoting, and
// the URL encoding or JSON escaping of its punctuation, its value or its name. And no character of the plugin's own
// secrets is sent from the recent log lines, in any form a log shows it, wherever a cut of the reading falls in it.
// Nor is the project's folder where the engine shares folders with the project and leaves them out.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackRedactGeneratedTest, "Velumo.Feedback.RedactGenerated",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackRedactGeneratedTest::RunTest(const FString&)
{
	constexpr int32 SecretSeeds = 3000;
	constexpr int32 FolderSeeds = 2000;
	constexpr int32 LayoutSeeds = 1000;
	constexpr int32 MostLayoutsReported = 8;
	const TArray<FString> SecretWords = { TEXT("token"), TEXT("secret"), TEXT("password"), TEXT("passwd"), TEXT("pwd"), TEXT("key"),
		TEXT("apikey"), TEXT("session"), TEXT("credential"), TEXT("signature"), TEXT("sig"), TEXT("cookie") };
	const TArray<FString> OtherWords = { TEXT("client"), TEXT("aws"), TEXT("private"), TEXT("access"), TEXT("refresh"), TEXT("x"),
		TEXT("user"), TEXT("db"), TEXT("value"), TEXT("data"), TEXT("id"), TEXT("amz"), TEXT("goog") };
	const TArray<FString> Schemes = { TEXT("Bearer "), TEXT("Basic "), TEXT("Digest "), TEXT(""), TEXT("Bearer+"), TEXT("Bearer%20") };
	TArray<FVelumoPathReplacement> NoPaths;
	for (int32 Seed = 0; Seed < SecretSeeds; ++Seed)
	{
		FRandomStream Random(Seed);
		FString Secret = TEXT("Zq");
		for (int32 Count = 0; Count < 10; ++Count)
		{
			Secret.AppendChar(TEXT("ABCDEFGHJKabcdefghjk0123456789")[Random.RandRange(0, 29)]);
		}
		// The name: a secret's word among other words, in one of the spellings names take.
		TArray<FString> Words;
		for (int32 Count = Random.RandRange(0, 2); Count > 0; --Count)
		{
			Words.Add(PickOf(Random, OtherWords));
		}
		const bool bAuthorization = Random.RandRange(0, 4) == 0;
		Words.Insert(PickOf(Random, SecretWords) + PickOf(Random, { TEXT(""), TEXT(""), TEXT("s"), TEXT("id") }), Random.RandRange(0, Words.Num()));
		FString Name;
		const int32 Spelling = Random.RandRange(0, 3);
		for (int32 Index = 0; Index < Words.Num(); ++Index)
		{
			const FString Word = Words[Index];
			switch (Spelling)
			{
			case 0: Name += (Index > 0 ? TEXT("_") : TEXT("")) + Word; break;
			case 1: Name += (Index > 0 ? TEXT("-") : TEXT("")) + Word.Left(1).ToUpper() + Word.Mid(1); break;
			case 2: Name += Index > 0 ? Word.Left(1).ToUpper() + Word.Mid(1) : Word; break;
			default: Name += (Index > 0 ? TEXT("_") : TEXT("")) + Word.ToUpper(); break;
			}
		}
		FString Value = Secret;
		if (bAuthorization)
		{
			Name = Random.RandRange(0, 1) == 0 ? TEXT("Authorization") : TEXT("authorization");
			Value = PickOf(Random, Schemes) + Secret;
		}
		// The value itself URL-encoded, as a form body may carry it.
		const bool bLowerHex = Random.RandRange(0, 1) == 0;
		if (Random.RandRange(0, 5) == 0)
		{
			FString EncodedValue;
			for (const TCHAR Character : Value)
			{
				EncodedValue += Encoded(Character, bLowerHex, false);
			}
			Value = EncodedValue;
		}
		const TArray<FString> Lines =
		{
			FString::Printf(TEXT("GET /cb?n=1&%s=%s&m=2 failed"), *Name, *Value),
			FString::Printf(TEXT("POST /x %s=%s sent"), *Name, *Value),
			FString::Printf(TEXT("%s: %s"), *Name, *Value),
			FString::Printf(TEXT("set %s = %s now"), *Name, *Value),
			FString::Printf(TEXT("dict {'%s': '%s'}"), *Name, *Value),
			FString::Printf(TEXT("body {\"n\":1,\"%s\":\"%s\",\"m\":2}"), *Name, *Value),
			FString::Printf(TEXT("body {\\\"%s\\\": \\\"%s\\\"}"), *Name, *Value),
			FString::Printf(TEXT("body {\\u0022%s\\u0022:\\u0022%s\\u0022}"), *Name, *Value),
			FString::Printf(TEXT("body {\"%s\":[\"%s\"]}"), *Name, *Value),
			FString::Printf(TEXT("headers map[Accept:[*/*] %s:[%s]]"), *Name, *Value),
		};
		FString Line = PickOf(Random, Lines);
		// Its punctuation URL-encoded, once or twice, as a URL inside a URL carries it.
		if (Random.RandRange(0, 2) == 0)
		{
			const bool bTwice = Random.RandRange(0, 1) == 0;
			FString EncodedLine;
			for (const TCHAR Character : Line)
			{
				EncodedLine += FCString::Strchr(TEXT("?&=:\"{}[]"), Character) != nullptr ? Encoded(Character, bLowerHex, bTwice) : FString(1, &Character);
			}
			Line = EncodedLine;
		}
		const FString Redacted = FVelumoDiagnostics::Redact(Line, NoPaths);
		if (Decoded(Redacted).Contains(Secret))
		{
			AddError(FString::Printf(TEXT("seed %d: \"%s\" became \"%s\""), Seed, *Line, *Redacted));
		}
	}

	const TArray<FString> UserNames = { TEXT("Some User"), TEXT("J\u00F6rg M\u00FCller"), TEXT("O'Brien (Dev)+1$"), TEXT("first.last"),
		TEXT("Lindqvist") };
	TArray<FVelumoPathReplacement> Homes;
	for (const FString& UserName : UserNames)
	{
		Homes.Emplace(TEXT("C:/Users/") + UserName, TEXT("<home>"));
	}
	const TArray<FString> Separators = { TEXT("/"), TEXT("\\"), TEXT("\\\\"), TEXT("\\\\\\\\") };
	for (int32 Seed = 0; Seed < FolderSeeds; ++Seed)
	{
		FRandomStream Random(Seed);
		const FString UserName = PickOf(Random, UserNames);
		const FString Separator = PickOf(Random, Separators);
		const TArray<FString> Roots = { TEXT("C:") + Separator, TEXT("c:") + Separator, Separator + TEXT("c") + Separator, Separator,
			Separator + Separator + TEXT("DESKTOP-7") + Separator + TEXT("C$") + Separator, TEXT("file:///C:/") };
		FString Written = UserName;
		switch (Random.RandRange(0, 4))
		{
		case 0: Written = Written.ToUpper(); break;
		case 1: Written = Written.ToLower(); break;
		case 2:
		{
			// URL-encoded as a file URL writes it, or with "+" for the spaces.
			FString EncodedName;
			const bool bLowerHex = Random.RandRange(0, 1) == 0;
			const bool bTwice = Random.RandRange(0, 1) == 0;
			for (const TCHAR Character : Written)
			{
				EncodedName += FChar::IsAlnum(Character) && Character < 128 ? FString(1, &Character)
					: (Character < 128 ? Encoded(Character, bLowerHex, bTwice) : FString::Printf(TEXT("\\u%04x"), static_cast<int32>(Character)));
			}
			Written = EncodedName;
			break;
		}
		case 3: Written = Written.Replace(TEXT(" "), TEXT("+")); break;
		default: break;
		}
		const FString Line = FString::Printf(TEXT("LogVelumo: Warning: cannot read %s%s%s%s%sAppData%slog.txt"), *PickOf(Random, Roots),
			Random.RandRange(0, 1) == 0 ? TEXT("Users") : TEXT("USERS"), *Separator, *Written, *Separator, *Separator);
		const FString Redacted = FVelumoDiagnostics::Redact(Line, Homes);
		if (Decoded(Redacted).Replace(TEXT("+"), TEXT(" ")).Contains(UserName) || !Redacted.Contains(TEXT("<home>")))
		{
			AddError(FString::Printf(TEXT("seed %d: \"%s\" became \"%s\""), Seed, *Line, *Redacted));
		}
	}

	// The project's folder where the engine leaves out the folders it shares with the project, in every form a log
	// shows it; and the engine's own paths beside it stay.
	int32 LayoutFailures = 0;
	const auto ReportLayout = [this, &LayoutFailures](const FString& Error)
	{
		if (++LayoutFailures <= MostLayoutsReported)
		{
			AddError(Error);
		}
	};
	for (int32 Seed = 0; Seed < LayoutSeeds; ++Seed)
	{
		FRandomStream Random(Seed);
		const FProjectLayout Layout = RandomLayout(Random);
		for (const FString& Line : ProjectLines(Random, Layout))
		{
			const FString Written = InForm(WrittenAs(Random, Line), Random.RandRange(0, PathFormCount - 1));
			const FString Redacted = FVelumoDiagnostics::Redact(Written, Layout.Table);
			const FString Sent = Decoded(Redacted);
			for (const FString& Secret : Layout.Secrets)
			{
				if (Sent.Contains(Secret))
				{
					ReportLayout(FString::Printf(TEXT("seed %d, project %s: \"%s\" sent in \"%s\""), Seed, *Layout.Project, *Secret, *Redacted));
					break;
				}
			}
		}
		const FString Kept = InForm(WrittenAs(Random, EngineLine(Layout)), Random.RandRange(0, PathFormCount - 1));
		const FString Redacted = FVelumoDiagnostics::Redact(Kept, Layout.Table);
		if (!Redacted.Equals(Kept, ESearchCase::CaseSensitive))
		{
			ReportLayout(FString::Printf(TEXT("seed %d, project %s: \"%s\" became \"%s\""), Seed, *Layout.Project, *Kept, *Redacted));
		}
	}
	if (LayoutFailures > 0)
	{
		AddError(FString::Printf(TEXT("%d lines of %d project layouts were redacted wrongly"), LayoutFailures, LayoutSeeds));
	}

	int32 PlantedLines = 0;
	const int32 Sent = PlantSecretsAcrossCuts(*this, 0, PlantedLines);
	if (Sent > 0)
	{
		AddError(FString::Printf(TEXT("%d of %d lines planted across the cuts sent a piece of their secret"), Sent, PlantedLines));
	}
	return true;
}

// Paths as Python's json.dumps writes them by default, as editor scripts log JSON, once and inside JSON again: every
// letter past ASCII escaped, so a user's or a project's name in another script starts with an escape right after an
// escaped separator. Each line is redacted as its UTF-8 form is, with names in Japanese, Chinese, Cyrillic and
// accented Latin in the user's folder and the project's; the engine's own relative paths and asset paths stay.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackRedactPythonJsonTest, "Velumo.Feedback.RedactPythonJson",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackRedactPythonJsonTest::RunTest(const FString&)
{
	// What python3 printed for json.dumps(Path) and json.dumps(json.dumps(Path)).
	const FString Path = TEXT("C:\\Users\\\u5C71\u7530\u592A\u90CE\\Documents\\Unreal Projects\\\u30DE\u30A4\u30D7\u30ED\u30B8\u30A7\u30AF\u30C8");
	TestEqual(TEXT("written as json.dumps writes it"), PythonJson(Path),
		FString(TEXT("\"C:\\\\Users\\\\\\u5c71\\u7530\\u592a\\u90ce\\\\Documents\\\\Unreal Projects\\\\\\u30de\\u30a4\\u30d7\\u30ed\\u30b8\\u30a7\\u30af\\u30c8\"")));
	TestEqual(TEXT("written as json.dumps writes it twice"), PythonJson(PythonJson(Path)),
		FString(TEXT("\"\\\"C:\\\\\\\\Users\\\\\\\\\\\\u5c71\\\\u7530\\\\u592a\\\\u90ce\\\\\\\\Documents\\\\\\\\Unreal Projects\\\\\\\\\\\\u30de\\\\u30a4\\\\u30d7\\\\u30ed\\\\u30b8\\\\u30a7\\\\u30af\\\\u30c8\\\"\"")));

	// As MakePathReplacements gives them on Windows.
	const auto Folders = [](const TCHAR* Project, const TCHAR* Engine, const TCHAR* Home)
	{
		TArray<FVelumoPathReplacement> Table;
		Table.Emplace(Project, TEXT("<project>"));
		Table.Emplace(Engine, TEXT("<engine>/"));
		Table.Emplace(Home, TEXT("<home>"));
		Table.Emplace(FString(Home) + TEXT("/Documents"), TEXT("<documents>"));
		return Table;
	};
	const TArray<FVelumoPathReplacement> Japanese = Folders(
		TEXT("C:/Users/\u5C71\u7530\u592A\u90CE/Documents/Unreal Projects/\u30DE\u30A4\u30D7\u30ED\u30B8\u30A7\u30AF\u30C8/"),
		TEXT("C:/Program Files/Epic Games/UE_5.3/Engine/"), TEXT("C:/Users/\u5C71\u7530\u592A\u90CE"));
	const TArray<FVelumoPathReplacement> Chinese = Folders(TEXT("D:/\u6E38\u620F/\u661F\u6D77/"), TEXT("D:/UnrealEngine/Engine/"),
		TEXT("C:/Users/\u738B\u5C0F\u660E"));
	const TArray<FVelumoPathReplacement> Cyrillic = Folders(
		TEXT("C:/Users/\u0414\u043C\u0438\u0442\u0440\u0438\u0439/\u041F\u0440\u043E\u0435\u043A\u0442\u044B/\u0421\u0435\u0432\u0435\u0440\u043D\u044B\u0439 \u0412\u0435\u0442\u0435\u0440/"),
		TEXT("C:/Program Files/Epic Games/UE_5.3/Engine/"), TEXT("C:/Users/\u0414\u043C\u0438\u0442\u0440\u0438\u0439"));
	const TArray<FVelumoPathReplacement> Accented = Folders(TEXT("E:/\u00C9quipe/\u00C9clat Nocturne/"), TEXT("E:/UE_5.3/Engine/"),
		TEXT("C:/Users/\u00C9lodie"));

	// A line that stays has no expected text.
	struct FCase { const TArray<FVelumoPathReplacement>& Table; const TCHAR* Line; const TCHAR* Expected; };
	const FCase Cases[] =
	{
		{ Japanese, TEXT("cannot read C:\\Users\\\u5C71\u7530\u592A\u90CE\\Documents\\Unreal Projects\\\u30DE\u30A4\u30D7\u30ED\u30B8\u30A7\u30AF\u30C8\\Saved\\Logs"),
			TEXT("cannot read <project>\\Saved\\Logs") },
		{ Japanese, TEXT("temp C:\\Users\\\u5C71\u7530\u592A\u90CE\\AppData\\Local\\Temp"), TEXT("temp <home>\\AppData\\Local\\Temp") },
		{ Japanese, TEXT("dir ..\\..\\..\\..\\..\\..\\Users\\\u5C71\u7530\u592A\u90CE\\Documents\\Unreal Projects\\\u30DE\u30A4\u30D7\u30ED\u30B8\u30A7\u30AF\u30C8\\Content"),
			TEXT("dir ..\\..\\..\\..\\..\\..<project>\\Content") },
		{ Japanese, TEXT("..\\..\\..\\Engine\\Plugins\\Runtime\\HTTP and /Game/\u30DE\u30A4\u30D7\u30ED\u30B8\u30A7\u30AF\u30C8/Maps/Arena"), nullptr },
		{ Chinese, TEXT("map D:\\\u6E38\u620F\\\u661F\u6D77\\Content\\Maps\\Arena.umap"), TEXT("map <project>\\Content\\Maps\\Arena.umap") },
		{ Chinese, TEXT("ini C:\\Users\\\u738B\u5C0F\u660E\\AppData\\Local\\UnrealEngine"), TEXT("ini <home>\\AppData\\Local\\UnrealEngine") },
		{ Chinese, TEXT("dir ..\\..\\..\\..\\\u6E38\u620F\\\u661F\u6D77\\Config"), TEXT("dir ..\\..\\..\\..<project>\\Config") },
		{ Chinese, TEXT("..\\..\\..\\Samples\\StarterContent and /Game/\u661F\u6D77/Maps"), nullptr },
		{ Cyrillic, TEXT("load C:\\Users\\\u0414\u043C\u0438\u0442\u0440\u0438\u0439\\\u041F\u0440\u043E\u0435\u043A\u0442\u044B\\\u0421\u0435\u0432\u0435\u0440\u043D\u044B\u0439 \u0412\u0435\u0442\u0435\u0440\\Plugins"),
			TEXT("load <project>\\Plugins") },
		{ Cyrillic, TEXT("in C:\\USERS\\\u0414\u041C\u0418\u0422\u0420\u0418\u0419\\Desktop"), TEXT("in <home>\\Desktop") },
		{ Accented, TEXT("save E:\\\u00C9quipe\\\u00C9clat Nocturne\\Saved"), TEXT("save <project>\\Saved") },
		{ Accented, TEXT("temp C:\\Users\\\u00C9lodie\\AppData\\Local"), TEXT("temp <home>\\AppData\\Local") },
	};
	for (const FCase& Case : Cases)
	{
		const FString Expected = Case.Expected != nullptr ? Case.Expected : Case.Line;
		TestEqual(FString::Printf(TEXT("redacting \"%s\""), Case.Line), FVelumoDiagnostics::Redact(Case.Line, Case.Table), Expected);
		const FString Once = PythonJson(Case.Line);
		TestEqual(FString::Printf(TEXT("redacting %s"), *Once), FVelumoDiagnostics::Redact(Once, Case.Table), PythonJson(Expected));
		const FString Twice = PythonJson(Once);
		TestEqual(FString::Printf(TEXT("redacting %s"), *Twice), FVelumoDiagnostics::Redact(Twice, Case.Table), PythonJson(PythonJson(Expected)));
	}
	return true;
}

// Every character is read a bounded number of times whatever the text: texts composed at random from what starts
// each rule (names, "bearer", "@", URL and JSON escapes, quotes, backslashes, the start of the home folder), each
// repeated into a line and mixed at random, against the read counter of Redact.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackRedactReadsTest, "Velumo.Feedback.RedactReads",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackRedactReadsTest::RunTest(const FString&)
{
	constexpr int32 Seeds = 400;
	constexpr int32 TextLength = 4096;
	constexpr int64 MostReadsPerCharacter = 32;
	const TCHAR* const Triggers[] =
	{
		TEXT("bearer"), TEXT("Bearer "), TEXT("bearer/"), TEXT("authorization"), TEXT("Authorization: "), TEXT("Authorization=Bearer+"),
		TEXT(":"), TEXT("="), TEXT("?"), TEXT("&"), TEXT("["), TEXT("{"), TEXT(" "), TEXT("+"), TEXT("-"), TEXT("."), TEXT("@"),
		TEXT("%41"), TEXT("%2541"), TEXT("%3D"), TEXT("%22"), TEXT("%E4%B8%AD"), TEXT("\\u0022"), TEXT("\\u0026"), TEXT("\\u00f6"),
		TEXT("\""), TEXT("'"), TEXT("\\"), TEXT("\\\\"), TEXT("/"), TEXT("/d/"), TEXT("bat."), TEXT("eyJ"), TEXT("eyJa.eyJb."),
		TEXT("token"), TEXT("_key"), TEXT("Secret"), TEXT("sessionid"), TEXT("cookie:"), TEXT("code"), TEXT("~1"), TEXT("C:"),
		TEXT("C:\\Users\\"), TEXT("/c/Users/"), TEXT("\\\\HOST\\C$\\Users\\"), TEXT("Users/"), TEXT("Some User"), TEXT("SOMEUS~"),
		TEXT("D:/project/"), TEXT("a"), TEXT("A1"), TEXT("x@a.fbx"), TEXT("\n"), TEXT("\\\\\\u5c71"), TEXT("\\\\\\\\\\\\u00c9"),
		TEXT("./"), TEXT(":../"),
	};
	constexpr int32 TriggerCount = UE_ARRAY_COUNT(Triggers);
	TArray<FVelumoPathReplacement> Table;
	Table.Emplace(TEXT("C:/Users/Some User"), TEXT("<home>"));
	Table.Emplace(TEXT("D:/project/Test_58"), TEXT("<project>"));

	double WorstRatio = 0.0;
	FString WorstText;
	const auto Check = [&](const FString& Text)
	{
		int64 CharactersRead = 0;
		FVelumoDiagnostics::Redact(Text, Table, CharactersRead);
		const double Ratio = static_cast<double>(CharactersRead) / FMath::Max(Text.Len(), 1);
		if (Ratio > WorstRatio)
		{
			WorstRatio = Ratio;
			WorstText = Text;
		}
	};
	for (int32 Seed = 0; Seed < Seeds; ++Seed)
	{
		FRandomStream Random(Seed);
		// A unit of a few triggers, repeated: the shape that makes a rule start again inside what it read.
		FString Unit;
		for (int32 Count = Random.RandRange(1, 5); Count > 0; --Count)
		{
			Unit += Triggers[Random.RandRange(0, TriggerCount - 1)];
		}
		FString Repeated;
		while (Repeated.Len() < TextLength)
		{
			Repeated += Unit;
		}
		Check(Repeated);
		FString Mixed;
		while (Mixed.Len() < TextLength)
		{
			Mixed += Triggers[Random.RandRange(0, TriggerCount - 1)];
		}
		Check(Mixed);
	}
	TestTrue(FString::Printf(TEXT("at most %lld reads per character; the most, %.1f, for \"%s...\""), MostReadsPerCharacter, WorstRatio,
		*WorstText.Left(60)), WorstRatio <= MostReadsPerCharacter);
	return true;
}

// Texts that make a rule start again and again inside what it has already read: a rule that does reads each
// character once for every place it can start from, here thousands of times; one that does not, a few times.
IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoFeedbackRedactLinearTest, "Velumo.Feedback.RedactLinear",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoFeedbackRedactLinearTest::RunTest(const FString&)
{
	constexpr int32 Repeats = 8000;
	constexpr int64 MostReadsPerCharacter = 64;
	const TCHAR* const Units[] =
	{
		TEXT("%41"), TEXT("%2541"), TEXT("a."), TEXT("a@"), TEXT("@a"), TEXT("/d/"), TEXT("/d/d"), TEXT("bearer "), TEXT("Bearer a"),
		TEXT("authorization:"), TEXT("Authorization: Basic "), TEXT("bearer/"), TEXT("Bearer x/"), TEXT("bat."), TEXT("bat.a"), TEXT("eyJ."), TEXT("eyJa.eyJb"),
		TEXT("token="), TEXT("token:"), TEXT("&code="), TEXT("\"password\":\""), TEXT("\"token\":"), TEXT("cookie:"),
		TEXT("\\\\\\\\\\\\\\\\\""), TEXT("%22"), TEXT("x@a.a"), TEXT("a-b.c_"), TEXT("aB"), TEXT(" "),
		TEXT("../"), TEXT("..\\"), TEXT("..\\\\"), TEXT("../ClientX_Secret/"), TEXT("../MyGame/"), TEXT("../../../../ClientX_Secret/MyGame/"),
		TEXT(".././"), TEXT(":../"), TEXT("\\\\\\u5c71"), TEXT("\\\\\\\\\\\\u00c9"), TEXT("\\\\\\\\u0041"),
	};
	TArray<FString> Texts;
	for (const TCHAR* Unit : Units)
	{
		FString Text;
		for (int32 Index = 0; Index < Repeats; ++Index)
		{
			Text += Unit;
		}
		Texts.Add(Text);
	}
	Texts.Add(FString(TEXT("LogVelumo: Warning: @ ")) + Texts[0]);
	Texts.Add(Texts[0] + TEXT("@example.org"));
	Texts.Add(FString(TEXT("x@")) + Texts[2] + TEXT("org"));
	FString Parents;
	for (int32 Index = 0; Index < Repeats; ++Index)
	{
		Parents += TEXT("../");
	}
	Texts.Add(Parents + TEXT("ClientX_Secret/MyGame/Content"));
	// One run of backslashes before an escape: the run is read once, not once for each backslash that may start it.
	Texts.Add(FString::ChrN(Repeats * 8, TEXT('\\')) + TEXT("u5c71"));

	TArray<FVelumoPathReplacement> Table;
	Table.Emplace(TEXT("C:/Users/Lindqvist"), TEXT("<home>"));
	Table.Emplace(TEXT("D:/Work/ClientX_Secret/MyGame/"), TEXT("<project>"));
	Table.Emplace(TEXT("D:/Work/UnrealEngine/Engine/"), TEXT("<engine>/"));
	for (const FString& Text : Texts)
	{
		int64 CharactersRead = 0;
		FVelumoDiagnostics::Redact(Text, Table, CharactersRead);
		TestTrue(FString::Printf(TEXT("\"%s...\" (%d characters) read %lld times"), *Text.Left(24), Text.Len(), CharactersRead),
			CharactersRead <= MostReadsPerCharacter * Text.Len());
	}
	return true;
}

#endif
