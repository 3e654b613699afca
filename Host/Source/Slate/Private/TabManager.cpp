#include "Framework/Docking/TabManager.h"

#include "Framework/Application/SlateApplication.h"
#include "Logging/LogMacros.h"
#include "Widgets/SWindow.h"

DEFINE_LOG_CATEGORY_STATIC(LogTabManager, Log, All);

FTabManager::~FTabManager() = default;

FTabSpawnerEntry& FTabManager::RegisterTabSpawner(const FName TabId, const FOnSpawnTab& OnSpawnTab, const FCanSpawnTab& CanSpawnTab)
{
	// The engine's ensure: a second registration under one id is reported and replaces the first.
	if (Spawners.Contains(TabId))
	{
		UE_LOG(LogTabManager, Error, TEXT("Ensure condition failed: a tab spawner for '%s' is already registered"), *TabId.ToString());
	}
	TSharedRef<FTabSpawnerEntry> Entry = MakeShared<FTabSpawnerEntry>(TabId, OnSpawnTab, CanSpawnTab);
	Spawners.Add(TabId, Entry);
	return Entry.Get();
}

bool FTabManager::UnregisterTabSpawner(const FName TabId)
{
	return Spawners.Remove(TabId) > 0;
}

bool FTabManager::HasTabSpawner(FName TabId) const
{
	return Spawners.Contains(TabId);
}

TSharedPtr<FTabSpawnerEntry> FTabManager::FindTabSpawnerFor(FName TabId)
{
	const TSharedRef<FTabSpawnerEntry>* Found = Spawners.Find(TabId);
	return Found != nullptr ? TSharedPtr<FTabSpawnerEntry>(*Found) : nullptr;
}

TSharedPtr<SDockTab> FTabManager::FindExistingLiveTab(const FTabId& TabId) const
{
	const TWeakPtr<SDockTab>* Found = LiveTabs.Find(TabId.TabType);
	return Found != nullptr ? Found->Pin() : nullptr;
}

TSharedPtr<SDockTab> FTabManager::TryInvokeTab(const FTabId& TabId, bool bInvokeAsInactive)
{
	(void)bInvokeAsInactive;
	if (TSharedPtr<SDockTab> Existing = FindExistingLiveTab(TabId))
	{
		return Existing;
	}
	const TSharedRef<FTabSpawnerEntry>* Found = Spawners.Find(TabId.TabType);
	if (Found == nullptr)
	{
		UE_LOG(LogTabManager, Warning, TEXT("No tab spawner is registered for '%s'"), *TabId.ToString());
		return nullptr;
	}
	const TSharedRef<FTabSpawnerEntry> Entry = *Found;
	const FSpawnTabArgs Args(nullptr, TabId);
	if (Entry->CanSpawnTab.IsBound() && !Entry->CanSpawnTab.Execute(Args))
	{
		return nullptr;
	}
	const TSharedRef<SDockTab> Tab = Entry->OnSpawnTab.Execute(Args);
	if (Tab->GetTabLabel().IsEmpty())
	{
		Tab->SetLabel(Entry->GetDisplayName());
	}
	LiveTabs.Add(TabId.TabType, Tab);
	if (!FSlateApplication::IsInitialized())
	{
		return Tab;
	}
	const TSharedRef<SWindow> Window = SNew(SWindow).Title(Tab->GetTabLabel())[Tab];
	const TWeakPtr<SDockTab> WeakTab = Tab;
	const TWeakPtr<FTabManager> WeakManager = AsShared();
	const FName TabType = TabId.TabType;
	Window->SetOnWindowClosed(FOnWindowClosed::CreateLambda([WeakTab, WeakManager, TabType](const TSharedRef<SWindow>&)
	{
		const TSharedPtr<SDockTab> ClosedTab = WeakTab.Pin();
		if (const TSharedPtr<FTabManager> Manager = WeakManager.Pin())
		{
			const TWeakPtr<SDockTab>* Live = Manager->LiveTabs.Find(TabType);
			if (Live != nullptr && Live->Pin() == ClosedTab)
			{
				Manager->LiveTabs.Remove(TabType);
			}
		}
		if (ClosedTab.IsValid())
		{
			ClosedTab->HostNotifyClosed();
		}
	}));
	Tab->HostSetParentWindow(Window);
	FSlateApplication::Get().AddWindow(Window);
	return Tab;
}

void FTabManager::HostCloseAllTabs()
{
	const TMap<FName, TWeakPtr<SDockTab>> Tabs = LiveTabs;
	for (const auto& Pair : Tabs)
	{
		if (const TSharedPtr<SDockTab> Tab = Pair.Value.Pin())
		{
			Tab->RequestCloseTab();
		}
	}
	LiveTabs.Empty();
}

const TSharedRef<FGlobalTabmanager>& FGlobalTabmanager::Get()
{
	static const TSharedRef<FGlobalTabmanager>* Instance = new TSharedRef<FGlobalTabmanager>(MakeShared<FGlobalTabmanager>());
	return *Instance;
}

FTabSpawnerEntry& FGlobalTabmanager::RegisterNomadTabSpawner(const FName TabId, const FOnSpawnTab& OnSpawnTab, const FCanSpawnTab& CanSpawnTab)
{
	return RegisterTabSpawner(TabId, OnSpawnTab, CanSpawnTab);
}

void FGlobalTabmanager::UnregisterNomadTabSpawner(const FName TabId)
{
	UnregisterTabSpawner(TabId);
}
