#pragma once

#include "CoreMinimal.h"
#include "UObject/StrongObjectPtr.h"
#include "Widgets/DeclarativeSyntaxSupport.h"
#include "Widgets/SCompoundWidget.h"

class FVelumoController;
class UVelumoBridge;

/**
 * The content of the "Velumo" tab: owns the bridge object the site's page calls, hosts the downloads panel and
 * holds the controller's page-event hook while it is the newest tab. Holds the controller only weakly, so a tab
 * left open after the module shut down is harmless. Game thread.
 */
class SVelumoTab : public SCompoundWidget
{
public:
	using FWeakController = TWeakPtr<FVelumoController, ESPMode::ThreadSafe>;

	SLATE_BEGIN_ARGS(SVelumoTab) {}
		SLATE_ARGUMENT(FWeakController, Controller)
	SLATE_END_ARGS()

	void Construct(const FArguments& InArgs);

	/** Empties the controller's page-event hook when the controller still exists. */
	virtual ~SVelumoTab() override;

	/** The object bound into the page; it lives as long as the tab. */
	UVelumoBridge* GetBridge() const;

private:
	FWeakController Controller;
	TStrongObjectPtr<UVelumoBridge> Bridge;
};
