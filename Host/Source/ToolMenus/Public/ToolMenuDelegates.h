#pragma once

#include "CoreMinimal.h"
#include "Framework/Commands/UIAction.h"
#include "Misc/Optional.h"

/** The action of a menu entry. */
struct FToolUIActionChoice
{
	FToolUIActionChoice() = default;

	FToolUIActionChoice(const FUIAction& InAction)
		: Action(InAction)
	{
	}

	const FUIAction* GetUIAction() const
	{
		return Action.IsSet() ? &Action.GetValue() : nullptr;
	}

private:
	TOptional<FUIAction> Action;
};
