#include "UI/VelumoBridge.h"

#include "UI/VelumoController.h"

namespace
{
	constexpr int32 MinDeviceIdLength = 8;
	constexpr int32 MaxDeviceIdLength = 128;
}

void UVelumoBridge::GetAccessToken(FWebJSResponse Response)
{
	const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Pinned = Controller.Pin();
	if (!Pinned)
	{
		Response.Success(FString());
		return;
	}
	// The continuation holds only the page's answer object, never the bridge or the controller.
	Pinned->GetAccessToken().Next([Response](const FString& Token) mutable
	{
		Response.Success(Token);
	});
}

FString UVelumoBridge::GetProjectInfo()
{
	const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Pinned = Controller.Pin();
	return Pinned ? Pinned->GetProjectInfo() : FString(TEXT("{}"));
}

FString UVelumoBridge::Install(const FString& Slug, const FString& DeviceId)
{
	const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Pinned = Controller.Pin();
	return Pinned ? Pinned->Install(Slug, FilterDeviceId(DeviceId)) : FString(TEXT("not_logged_in"));
}

void UVelumoBridge::Login(FWebJSResponse Response)
{
	const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Pinned = Controller.Pin();
	if (!Pinned)
	{
		Response.Success(false);
		return;
	}
	Pinned->Login().Next([Response](bool bSignedIn) mutable
	{
		Response.Success(bSignedIn);
	});
}

void UVelumoBridge::Logout()
{
	// The page hears how the sign-out ended from the controller: the "account" event once the token is gone, or
	// the account as it stands and the user's message when the token stays stored.
	if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Pinned = Controller.Pin())
	{
		Pinned->Logout();
	}
}

bool UVelumoBridge::OpenExternal(const FString& Url)
{
	const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Pinned = Controller.Pin();
	return Pinned && Pinned->OpenExternal(Url);
}

FString UVelumoBridge::FilterDeviceId(const FString& DeviceId)
{
	if (DeviceId.Len() < MinDeviceIdLength || DeviceId.Len() > MaxDeviceIdLength)
	{
		return FString();
	}
	for (const TCHAR Char : DeviceId)
	{
		if (!FChar::IsAlnum(Char) && Char != TEXT('_') && Char != TEXT('-'))
		{
			return FString();
		}
	}
	return DeviceId;
}
