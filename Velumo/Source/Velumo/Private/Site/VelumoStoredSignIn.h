#pragma once

#include "CoreMinimal.h"

/**
 * What the secret store keeps of a sign-in: its refresh token, and the id that names the sign-in from the browser
 * sign-in that made it through every renewal. Editors sharing the store tell another editor's renewal of the sign-in
 * they hold from a sign-in made elsewhere by that id, without asking the site. Both are secret as the token is: the
 * form goes to the secret store only and is never logged. Any thread.
 */
struct FVelumoStoredSignIn
{
	FString RefreshToken;
	/** Empty for a secret stored in the older form, the refresh token alone, which names no sign-in. */
	FString SignInId;

	/** A secret this form cannot read is a refresh token stored alone, as older versions stored it. */
	static FVelumoStoredSignIn FromSecret(const FString& Secret);

	/**
	 * The text to store: the token with the sign-in's id, or the token alone when it names none or the whole would
	 * not fit in one credential of the Windows Credential Manager.
	 */
	FString ToSecret() const;

	/** A new id for a sign-in; empty without the system's random source. */
	static FString MakeSignInId();

	/** CRED_MAX_CREDENTIAL_BLOB_SIZE: the most bytes one generic credential holds. */
	static constexpr int32 MaxSecretBytes = 5 * 512;
};
