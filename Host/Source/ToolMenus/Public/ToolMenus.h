#pragma once

#include "CoreMinimal.h"
#include "Delegates/Delegate.h"
#include "ToolMenu.h"
#include "ToolMenuDelegates.h"
#include "ToolMenuEntry.h"
#include "ToolMenuOwner.h"
#include "ToolMenuSection.h"

#include <memory>

/**
 * The editor's menus and tool bars, extended by name. Start-up callbacks run once, when menus can be extended (the
 * editor says so after loading its modules), at once for a registration after that, and never without Slate.
 */
class UToolMenus
{
public:
	static UToolMenus* Get();
	static UToolMenus* TryGet() { return Get(); }
	static bool IsToolMenuUIEnabled();

	static FDelegateHandle RegisterStartupCallback(const FSimpleMulticastDelegate::FDelegate& InDelegate);
	static void UnRegisterStartupCallback(const void* UserPointer);
	static void UnRegisterStartupCallback(FDelegateHandle InHandle);
	/** Removes every entry and section added under the owner. */
	static void UnregisterOwner(FToolMenuOwner Owner);

	UToolMenu* ExtendMenu(const FName Name);
	UToolMenu* FindMenu(const FName Name);
	bool IsMenuRegistered(const FName Name) const;
	void RefreshAllWidgets() {}
	void UnregisterOwnerByName(FName InOwnerName) { UnregisterOwner(InOwnerName); }

	/** The owner stamped on what is added now: the innermost open FToolMenuOwnerScoped. */
	FToolMenuOwner CurrentOwner() const;
	void PushOwner(const FToolMenuOwner InOwner);
	void PopOwner(const FToolMenuOwner InOwner);

	// Host-only: the editor's signal that menus can be extended (runs the waiting callbacks) and a clean slate.
	void HostSetReady();
	void HostReset();
	TArray<FName> HostGetMenuNames() const;

private:
	TMap<FName, std::shared_ptr<UToolMenu>> Menus;
	TArray<FToolMenuOwner> OwnerStack;
	FSimpleMulticastDelegate StartupCallbacks;
	bool bReady = false;
};

/** Everything added to menus while it lives belongs to the owner. */
struct FToolMenuOwnerScoped
{
	FToolMenuOwnerScoped(const FToolMenuOwner InOwner)
		: Owner(InOwner)
	{
		UToolMenus::Get()->PushOwner(InOwner);
	}

	~FToolMenuOwnerScoped()
	{
		UToolMenus::Get()->PopOwner(Owner);
	}

	FToolMenuOwner GetOwner() const
	{
		return Owner;
	}

private:
	FToolMenuOwner Owner;
};
