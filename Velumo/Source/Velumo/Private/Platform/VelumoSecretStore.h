#pragma once

#include "CoreMinimal.h"

/** What a read of a secret store found. */
enum class EVelumoSecretRead : uint8
{
	/** A non-empty secret. */
	Found,
	/** The store answered that it holds no secret (or an empty one). */
	NotStored,
	/** The store could not answer: a secret may be there. */
	Failed,
};

/**
 * Keeps the one secret that outlives an editor session: the site's refresh token. The system store keeps it
 * in the platform's credential store (the Windows Credential Manager, the Secret Service on Linux) under a
 * target name; the memory store only for its own lifetime. A platform store may take seconds to answer, so the
 * sign-in session calls its store off the game thread, one call at a time (FVelumoSecretStoreQueue).
 */
class IVelumoSecretStore
{
public:
	virtual ~IVelumoSecretStore() = default;

	/** Stores the secret, replacing any earlier one; false when it could not be stored. */
	virtual bool Write(const FString& Secret) = 0;

	/**
	 * True only when a non-empty secret was read into OutSecret. When nothing can be read the system store
	 * leaves OutSecret as it was; the memory store always assigns it.
	 */
	bool Read(FString& OutSecret)
	{
		return ReadSecret(OutSecret) == EVelumoSecretRead::Found;
	}

	/**
	 * As Read, and when nothing was read, why: the store answered that it holds no secret, or it could not answer
	 * (refused, timed out, or holds one it keeps locked). Editors share the store's one secret, so only the first
	 * means that nobody is signed in.
	 */
	virtual EVelumoSecretRead ReadSecret(FString& OutSecret) = 0;

	/**
	 * Forgets the secret. True when no secret is stored afterwards (also when there was none); false when the
	 * store could not be reached, so the secret may still be there.
	 */
	virtual bool Delete() = 0;

	/**
	 * Any thread: ends the calls under way now, soon and as failed, so that the editor can shut down without
	 * waiting for a store that does not answer. Calls made afterwards are not affected. A store whose calls
	 * always answer at once has nothing to end.
	 */
	virtual void CancelCalls()
	{
	}

	static TSharedRef<IVelumoSecretStore> CreateInMemory();

	/** One credential per target name, shared by every store made for that name and kept across sessions. */
	static TSharedRef<IVelumoSecretStore> CreateSystem(const FString& TargetName);

	/**
	 * The target name of the credential for a site: "Velumo/" followed by the host of the address that the
	 * token is actually sent to, so a project that points SiteBaseUrl elsewhere never gets the user's token.
	 * Empty when the address names no host.
	 */
	static FString MakeSiteTargetName(const FString& SiteBaseUrl);
};
