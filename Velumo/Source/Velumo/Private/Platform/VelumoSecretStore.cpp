#include "Platform/VelumoSecretStore.h"

#include "Site/VelumoHttp.h"

#include "HAL/CriticalSection.h"
#include "Misc/ScopeLock.h"

#if !PLATFORM_WINDOWS && !PLATFORM_LINUX
#error Velumo keeps its sign-in in the Windows Credential Manager or the Secret Service; this platform has neither.
#endif

namespace
{
	/**
	 * For tests and callers that want nothing to persist. Locked: the sign-in session calls its store off the
	 * game thread, while tests read it on the game thread.
	 */
	class FVelumoMemorySecretStore final : public IVelumoSecretStore
	{
	public:
		virtual bool Write(const FString& InSecret) override
		{
			FScopeLock ScopeLock(&Lock);
			Secret = InSecret;
			return true;
		}

		virtual EVelumoSecretRead ReadSecret(FString& OutSecret) override
		{
			FScopeLock ScopeLock(&Lock);
			OutSecret = Secret;
			return Secret.IsEmpty() ? EVelumoSecretRead::NotStored : EVelumoSecretRead::Found;
		}

		virtual bool Delete() override
		{
			FScopeLock ScopeLock(&Lock);
			Secret.Empty();
			return true;
		}

	private:
		FCriticalSection Lock;
		FString Secret;
	};
}

TSharedRef<IVelumoSecretStore> IVelumoSecretStore::CreateInMemory()
{
	return MakeShared<FVelumoMemorySecretStore>();
}

FString IVelumoSecretStore::MakeSiteTargetName(const FString& SiteBaseUrl)
{
	const FString Host = FVelumoHttp::GetUrlHost(SiteBaseUrl);
	if (Host.IsEmpty())
	{
		return FString();
	}
	return TEXT("Velumo/") + Host;
}
