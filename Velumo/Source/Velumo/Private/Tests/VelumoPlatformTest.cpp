/*
 * Automation tests for the crypto helpers (base64url, random strings, SHA-256 of buffers and
 * files) and the secret store (the in-memory store and the credential target name built from a
 * site URL). They are compiled only with dev automation tests. The helpers below build byte inputs
 * and a scratch folder; the hashing test writes its files there, and the folder is deleted when
 * the test returns. Each test runs table-driven cases, always returns true, and leaves pass or
 * fail to its Test calls.
 */
#include "Platform/VelumoCrypto.h"
#include "Platform/VelumoSecretStore.h"
#include "Tests/VelumoFakeServer.h"

#include "HAL/FileManager.h"
#include "Misc/AutomationTest.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"

#if WITH_DEV_AUTOMATION_TESTS

namespace
{
	TArray<uint8> BytesOf(const char* Text)
	{
		TArray<uint8> Bytes;
		// Strlen leaves out the terminator, so "abc" gives 3 bytes and "" gives an empty array.
		Bytes.Append(reinterpret_cast<const uint8*>(Text), static_cast<int32>(FCStringAnsi::Strlen(Text)));
		return Bytes;
	}

	/** Bytes that differ from one position to the next, so that a misplaced buffer piece changes the digest. */
	TArray<uint8> PatternBytes(int32 Count)
	{
		TArray<uint8> Bytes;
		Bytes.SetNumUninitialized(Count);
		for (int32 Index = 0; Index < Count; ++Index)
		{
			// Index*31 alone would repeat every 256 bytes; adding Index/251 shifts the pattern.
			// For example, index 1 gives 31 and index 251 gives (7781 + 1) & 0xFF = 102.
			Bytes[Index] = static_cast<uint8>((Index * 31 + Index / 251) & 0xFF);
		}
		return Bytes;
	}

	/** A folder of its own under Saved/VelumoTests, removed with the object. */
	struct FScratchFolder
	{
		FScratchFolder()
			: Path(FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("VelumoTests"), FGuid::NewGuid().ToString()))
		{
			IFileManager::Get().MakeDirectory(*Path, true);
		}

		~FScratchFolder()
		{
			// The arguments ask for a whole-tree delete that does not fail when the folder is
			// already gone.
			IFileManager::Get().DeleteDirectory(*Path, false, true);
		}

		FString Path;
	};
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoBase64UrlTest, "Velumo.Platform.Base64Url",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoBase64UrlTest::RunTest(const FString&)
{
	struct FCase { TArray<uint8> Bytes; const TCHAR* Expected; };
	// The inputs have 0 to 3 bytes, so output lengths without padding are checked. 0xFB and 0xFF
	// use sextets 62 and 63, which must come out as '-' and '_' rather than '+' and '/'.
	const FCase Cases[] =
	{
		{ {}, TEXT("") },
		{ { 0xFB }, TEXT("-w") },
		{ { 0xFF, 0xFF }, TEXT("__8") },
		{ { 0x00, 0x01, 0x02 }, TEXT("AAEC") },
	};
	for (const FCase& Case : Cases)
	{
		TestExactText(*this, FString::Printf(TEXT("base64url of %d bytes \"%s\""), Case.Bytes.Num(), Case.Expected),
			FVelumoCrypto::Base64UrlEncode(Case.Bytes.GetData(), Case.Bytes.Num()), Case.Expected);
	}
	// 16 bytes are 128 bits; 128/6 rounds up to 22 characters with no '=' padding.
	TestEqual(TEXT("16 random bytes are 22 characters"), FVelumoCrypto::RandomBase64Url(16).Len(), 22);
	TestEqual(TEXT("no random bytes asked, none given"), FVelumoCrypto::RandomBase64Url(0), TEXT(""));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSha256Test, "Velumo.Platform.Sha256",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSha256Test::RunTest(const FString&)
{
	// FIPS 180-2 examples; the digests are lower-case hex.
	struct FCase { const char* Text; const TCHAR* Digest; };
	const FCase Cases[] =
	{
		{ "", TEXT("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855") },
		{ "abc", TEXT("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") },
		{ "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
			TEXT("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1") },
	};
	FScratchFolder Folder;
	for (const FCase& Case : Cases)
	{
		const TArray<uint8> Bytes = BytesOf(Case.Text);
		TestExactText(*this, FString::Printf(TEXT("sha256 of %d bytes"), Bytes.Num()), FVelumoCrypto::Sha256Hex(Bytes), Case.Digest);

		// The three vectors are 0, 3 and 56 bytes long, so naming each file by its length keeps
		// the names distinct.
		const FString File = FPaths::Combine(Folder.Path, FString::Printf(TEXT("vector-%d.bin"), Bytes.Num()));
		FFileHelper::SaveArrayToFile(Bytes, *File);
		TestExactText(*this, FString::Printf(TEXT("file sha256 of %d bytes"), Bytes.Num()), FVelumoCrypto::Sha256FileHex(File), Case.Digest);
	}

	// Around the size of the read buffer: the pieces must join exactly.
	const int32 OneMiB = 1024 * 1024;
	// The last size covers several full pieces plus a 17-byte tail, so the buffer and file digests
	// must agree across every boundary.
	for (const int32 Size : { OneMiB - 1, OneMiB, OneMiB + 1, 3 * OneMiB + 17 })
	{
		const TArray<uint8> Bytes = PatternBytes(Size);
		const FString File = FPaths::Combine(Folder.Path, FString::Printf(TEXT("pattern-%d.bin"), Size));
		FFileHelper::SaveArrayToFile(Bytes, *File);
		TestExactText(*this, FString::Printf(TEXT("file of %d bytes hashes as its bytes"), Size), FVelumoCrypto::Sha256FileHex(File),
			FVelumoCrypto::Sha256Hex(Bytes));
	}

	// A file that cannot be read hashes to an empty string rather than a digest.
	TestEqual(TEXT("missing file"), FVelumoCrypto::Sha256FileHex(FPaths::Combine(Folder.Path, TEXT("missing.bin"))), TEXT(""));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoMemorySecretStoreTest, "Velumo.Platform.MemorySecretStore",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoMemorySecretStoreTest::RunTest(const FString&)
{
	const TSharedRef<IVelumoSecretStore> Store = IVelumoSecretStore::CreateInMemory();
	FString Secret = TEXT("stale");
	// Read on an empty store returns false and also overwrites the out text, so stale values do
	// not leak through.
	TestFalse(TEXT("nothing before a write"), Store->Read(Secret));
	TestEqual(TEXT("an empty read empties the text"), Secret, TEXT(""));

	TestTrue(TEXT("write"), Store->Write(TEXT("rt-1")));
	TestTrue(TEXT("read after write"), Store->Read(Secret));
	TestEqual(TEXT("the written text"), Secret, TEXT("rt-1"));

	// Writing an empty secret succeeds, yet the next line shows that reading it back reports
	// nothing stored.
	TestTrue(TEXT("an empty write is stored"), Store->Write(TEXT("")));
	TestFalse(TEXT("an empty secret reads as none"), Store->Read(Secret));

	Store->Write(TEXT("rt-2"));
	Store->Delete();
	// ReadSecret reports an enum; both sides are cast to int32 for TestEqual.
	TestEqual(TEXT("deleted: nothing stored"), static_cast<int32>(Store->ReadSecret(Secret)),
		static_cast<int32>(EVelumoSecretRead::NotStored));

	// Each CreateInMemory call has its own state, so secrets in Store are not visible here.
	TestFalse(TEXT("a new memory store starts empty"), IVelumoSecretStore::CreateInMemory()->Read(Secret));
	return true;
}

IMPLEMENT_SIMPLE_AUTOMATION_TEST(FVelumoSecretTargetNameTest, "Velumo.Platform.SecretTargetName",
	EAutomationTestFlags::EditorContext | EAutomationTestFlags::EngineFilter)

bool FVelumoSecretTargetNameTest::RunTest(const FString&)
{
	// The credential follows the host that the token is sent to, so a project that sets another site address
	// gets a credential of its own, never the user's.
	struct FCase { const TCHAR* SiteBaseUrl; const TCHAR* TargetName; };
	// The expected names show the rules: the host is lower-cased, and port, path and trailing
	// slash are dropped. Text before '@' is ignored, IPv6 brackets are kept, and an input without
	// a scheme gives an empty name.
	const FCase Cases[] =
	{
		{ TEXT("https://velumo.example.com"), TEXT("Velumo/velumo.example.com") },
		{ TEXT("https://Velumo.Example.COM/"), TEXT("Velumo/velumo.example.com") },
		{ TEXT("https://velumo.example.com:8443/api"), TEXT("Velumo/velumo.example.com") },
		{ TEXT("https://velumo.example.com@collector.example.net/"), TEXT("Velumo/collector.example.net") },
		{ TEXT("http://127.0.0.1:8080"), TEXT("Velumo/127.0.0.1") },
		{ TEXT("https://[::1]:8443/"), TEXT("Velumo/[::1]") },
		{ TEXT("velumo.example.com"), TEXT("") },
		{ TEXT(""), TEXT("") },
	};
	for (const FCase& Case : Cases)
	{
		TestEqual(FString::Printf(TEXT("target name for \"%s\""), Case.SiteBaseUrl),
			IVelumoSecretStore::MakeSiteTargetName(Case.SiteBaseUrl), Case.TargetName);
	}
	return true;
}

#endif
