#include "Site/VelumoStoredSignIn.h"

#include "Platform/VelumoCrypto.h"
#include "Site/VelumoJson.h"

#include "Containers/StringConv.h"
#include "Dom/JsonObject.h"

namespace
{
	const TCHAR* const SignInField = TEXT("signIn");
	const TCHAR* const RefreshTokenField = TEXT("refreshToken");

	/** Ids this version makes are 22 characters; a longer one is no id of a sign-in. */
	constexpr int32 MaxSignInIdLength = 64;

	/** A refresh token is never JSON text, so only an object with both members is the newer form. */
	bool ReadNewerForm(const FString& Secret, FVelumoStoredSignIn& OutStored)
	{
		if (!Secret.StartsWith(TEXT("{")) || Secret.Len() > FVelumoStoredSignIn::MaxSecretBytes)
		{
			return false;
		}
		const TSharedPtr<FJsonObject> Json = FVelumoJson::Parse(Secret);
		FVelumoStoredSignIn Stored;
		// Only strings: the engine would read a number as its text.
		if (!Json.IsValid() || !Json->HasTypedField<EJson::String>(SignInField) || !Json->HasTypedField<EJson::String>(RefreshTokenField))
		{
			return false;
		}
		Stored.SignInId = Json->GetStringField(SignInField);
		Stored.RefreshToken = Json->GetStringField(RefreshTokenField);
		if (Stored.SignInId.IsEmpty() || Stored.SignInId.Len() > MaxSignInIdLength || Stored.RefreshToken.IsEmpty())
		{
			return false;
		}
		OutStored = MoveTemp(Stored);
		return true;
	}
}

FVelumoStoredSignIn FVelumoStoredSignIn::FromSecret(const FString& Secret)
{
	FVelumoStoredSignIn Stored;
	if (ReadNewerForm(Secret, Stored))
	{
		return Stored;
	}
	Stored.RefreshToken = Secret;
	return Stored;
}

FString FVelumoStoredSignIn::ToSecret() const
{
	if (SignInId.IsEmpty())
	{
		return RefreshToken;
	}
	const TSharedRef<FJsonObject> Json = MakeShared<FJsonObject>();
	Json->SetStringField(SignInField, SignInId);
	Json->SetStringField(RefreshTokenField, RefreshToken);
	const FString Secret = FVelumoJson::Serialize(Json);
	// A token that leaves no room for the id is stored alone: the sign-in still works, and its renewals by another
	// editor are told by the token, as before.
	if (FTCHARToUTF8(*Secret).Length() > MaxSecretBytes)
	{
		return RefreshToken;
	}
	return Secret;
}

FString FVelumoStoredSignIn::MakeSignInId()
{
	return FVelumoCrypto::RandomBase64Url(16);
}
