#include "UI/VelumoTab.h"

#include "UI/VelumoBridge.h"
#include "UI/VelumoController.h"
#include "UI/VelumoDownloadsPanel.h"

#include "UObject/Package.h"

void SVelumoTab::Construct(const FArguments& InArgs)
{
	Controller = InArgs._Controller;
	Bridge.Reset(NewObject<UVelumoBridge>(GetTransientPackage()));
	Bridge->Controller = Controller;

	if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Pinned = Controller.Pin())
	{
		// The newest tab takes the hook and whatever an older tab left there goes. The events are meant for the
		// embedded site page, which this tab does not show yet, so they end here.
		Pinned->OnPageEvent = [](const FString& /*Name*/, const FString& /*JsonText*/) {};
	}

	// clang-format off
	ChildSlot
	[
		SNew(SVelumoDownloadsPanel)
		.Controller(Controller)
	];
	// clang-format on
}

SVelumoTab::~SVelumoTab()
{
	if (const TSharedPtr<FVelumoController, ESPMode::ThreadSafe> Pinned = Controller.Pin())
	{
		Pinned->OnPageEvent = nullptr;
	}
	Bridge.Reset();
}

UVelumoBridge* SVelumoTab::GetBridge() const
{
	return Bridge.Get();
}
