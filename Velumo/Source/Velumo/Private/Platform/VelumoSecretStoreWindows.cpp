#include "Platform/VelumoSecretStore.h"

#if PLATFORM_WINDOWS

#include "Containers/StringConv.h"

#include "Windows/WindowsHWrapper.h"
#include "Windows/AllowWindowsPlatformTypes.h"
#include <wincred.h>
#include "Windows/HideWindowsPlatformTypes.h"

namespace
{
	const TCHAR* const CredentialUserName = TEXT("Velumo");

	/** The Credential Manager backing of the system store: one generic credential per target name. */
	class FVelumoSystemSecretStore final : public IVelumoSecretStore
	{
	public:
		explicit FVelumoSystemSecretStore(const FString& InTargetName)
			: TargetName(InTargetName)
		{
		}

		virtual bool Write(const FString& Secret) override
		{
			DWORD WriteError = ERROR_SUCCESS;
			const bool bWritten = WriteCredential(Secret, WriteError);
			// The caller reads a failed write's error (1312 where the logon session has no credential store), but
			// the conversion buffer is freed after the call, and a free through the engine's allocator may change
			// the thread's last error: it is put back here, where nothing else runs before the return.
			if (!bWritten)
			{
				::SetLastError(WriteError);
			}
			return bWritten;
		}

		virtual EVelumoSecretRead ReadSecret(FString& OutSecret) override
		{
			PCREDENTIALW Credential = nullptr;
			if (!CredReadW(*TargetName, CRED_TYPE_GENERIC, 0, &Credential))
			{
				// Only a missing credential means nothing is stored; a logon session without a credential store, or
				// any other error, says nothing of the secret.
				return ::GetLastError() == ERROR_NOT_FOUND ? EVelumoSecretRead::NotStored : EVelumoSecretRead::Failed;
			}
			int32 Length = static_cast<int32>(Credential->CredentialBlobSize);
			const ANSICHAR* Bytes = reinterpret_cast<const ANSICHAR*>(Credential->CredentialBlob);
			// Another tool may have stored the text with its terminating zero.
			if (Length > 0 && Bytes[Length - 1] == '\0')
			{
				--Length;
			}
			const FUTF8ToTCHAR Decoded(Bytes, Length);
			OutSecret = FString(Decoded.Length(), Decoded.Get());
			CredFree(Credential);
			return OutSecret.IsEmpty() ? EVelumoSecretRead::NotStored : EVelumoSecretRead::Found;
		}

		virtual bool Delete() override
		{
			// A credential that does not exist is as good as deleted.
			return CredDeleteW(*TargetName, CRED_TYPE_GENERIC, 0) != FALSE || GetLastError() == ERROR_NOT_FOUND;
		}

	private:
		/** OutError: the thread's last error right after a failed CredWriteW. */
		bool WriteCredential(const FString& Secret, DWORD& OutError) const
		{
			const FTCHARToUTF8 Utf8(*Secret);
			CREDENTIALW Credential = {};
			Credential.Flags = 0;
			Credential.Type = CRED_TYPE_GENERIC;
			Credential.TargetName = const_cast<LPWSTR>(*TargetName);
			Credential.CredentialBlobSize = static_cast<DWORD>(Utf8.Length());
			Credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<ANSICHAR*>(Utf8.Get()));
			// Local machine: the credential survives log-off and restarts for this user on this computer.
			Credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
			Credential.UserName = const_cast<LPWSTR>(CredentialUserName);
			const bool bWritten = CredWriteW(&Credential, 0) != FALSE;
			OutError = bWritten ? ERROR_SUCCESS : ::GetLastError();
			return bWritten;
		}

		FString TargetName;
	};
}

TSharedRef<IVelumoSecretStore> IVelumoSecretStore::CreateSystem(const FString& TargetName)
{
	return MakeShared<FVelumoSystemSecretStore>(TargetName);
}

#endif
