#include "ToolMenus.h"

#include "Framework/Application/SlateApplication.h"
#include "HostSupport/HostToolMenus.h"
#include "Logging/LogMacros.h"
#include "Modules/ModuleManager.h"

DEFINE_LOG_CATEGORY_STATIC(LogToolMenus, Log, All);

IMPLEMENT_MODULE(FDefaultModuleImpl, ToolMenus)

FToolMenuEntry& FToolMenuSection::AddEntry(const FToolMenuEntry& Args)
{
	FToolMenuEntry& Added = Blocks.Add_GetRef(Args);
	Added.Owner = UToolMenus::Get()->CurrentOwner();
	return Added;
}

FToolMenuEntry* FToolMenuSection::FindEntry(const FName InName)
{
	return Blocks.FindByPredicate([InName](const FToolMenuEntry& Entry) { return Entry.Name == InName; });
}

FToolMenuSection& UToolMenu::FindOrAddSection(const FName SectionName)
{
	if (FToolMenuSection* Found = FindSection(SectionName))
	{
		return *Found;
	}
	return AddSection(SectionName);
}

FToolMenuSection* UToolMenu::FindSection(const FName SectionName)
{
	for (const std::shared_ptr<FToolMenuSection>& Section : Sections)
	{
		if (Section->Name == SectionName)
		{
			return Section.get();
		}
	}
	return nullptr;
}

FToolMenuSection& UToolMenu::AddSection(const FName SectionName, const TAttribute<FText>& InLabel)
{
	if (FToolMenuSection* Found = FindSection(SectionName))
	{
		Found->Label = InLabel;
		return *Found;
	}
	std::shared_ptr<FToolMenuSection> Section = std::make_shared<FToolMenuSection>();
	Section->Name = SectionName;
	Section->Label = InLabel;
	Section->Owner = UToolMenus::Get()->CurrentOwner();
	Sections.Add(Section);
	return *Section;
}

void UToolMenu::AddMenuEntry(const FName SectionName, const FToolMenuEntry& Args)
{
	FindOrAddSection(SectionName).AddEntry(Args);
}

UToolMenus* UToolMenus::Get()
{
	static UToolMenus* Instance = new UToolMenus();
	return Instance;
}

bool UToolMenus::IsToolMenuUIEnabled()
{
	return FSlateApplication::IsInitialized();
}

FDelegateHandle UToolMenus::RegisterStartupCallback(const FSimpleMulticastDelegate::FDelegate& InDelegate)
{
	if (!IsToolMenuUIEnabled())
	{
		return FDelegateHandle();
	}
	UToolMenus* Menus = Get();
	if (Menus->bReady)
	{
		InDelegate.ExecuteIfBound();
		return FDelegateHandle();
	}
	return Menus->StartupCallbacks.Add(InDelegate);
}

void UToolMenus::UnRegisterStartupCallback(const void* UserPointer)
{
	Get()->StartupCallbacks.RemoveAll(UserPointer);
}

void UToolMenus::UnRegisterStartupCallback(FDelegateHandle InHandle)
{
	Get()->StartupCallbacks.Remove(InHandle);
}

void UToolMenus::UnregisterOwner(FToolMenuOwner Owner)
{
	if (!Owner.IsSet())
	{
		return;
	}
	for (auto& Pair : Get()->Menus)
	{
		TArray<std::shared_ptr<FToolMenuSection>>& Sections = Pair.Value->Sections;
		for (const std::shared_ptr<FToolMenuSection>& Section : Sections)
		{
			Section->Blocks.RemoveAll([&Owner](const FToolMenuEntry& Entry) { return Entry.Owner == Owner; });
		}
		Sections.RemoveAll([&Owner](const std::shared_ptr<FToolMenuSection>& Section) { return Section->Owner == Owner && Section->Blocks.Num() == 0; });
	}
}

UToolMenu* UToolMenus::ExtendMenu(const FName Name)
{
	if (std::shared_ptr<UToolMenu>* Found = Menus.Find(Name))
	{
		return Found->get();
	}
	std::shared_ptr<UToolMenu> Menu = std::make_shared<UToolMenu>();
	Menu->MenuName = Name;
	Menus.Add(Name, Menu);
	return Menu.get();
}

UToolMenu* UToolMenus::FindMenu(const FName Name)
{
	std::shared_ptr<UToolMenu>* Found = Menus.Find(Name);
	return Found != nullptr ? Found->get() : nullptr;
}

bool UToolMenus::IsMenuRegistered(const FName Name) const
{
	return Menus.Contains(Name);
}

FToolMenuOwner UToolMenus::CurrentOwner() const
{
	return OwnerStack.Num() > 0 ? OwnerStack.Last() : FToolMenuOwner();
}

void UToolMenus::PushOwner(const FToolMenuOwner InOwner)
{
	OwnerStack.Add(InOwner);
}

void UToolMenus::PopOwner(const FToolMenuOwner InOwner)
{
	// Scopes nest: the one closing is the innermost.
	check(OwnerStack.Num() > 0 && OwnerStack.Last() == InOwner);
	OwnerStack.Pop();
}

void UToolMenus::HostSetReady()
{
	if (bReady || !IsToolMenuUIEnabled())
	{
		return;
	}
	bReady = true;
	// Callbacks run once; the list is emptied first so one that registers again runs at once.
	FSimpleMulticastDelegate Pending = StartupCallbacks;
	StartupCallbacks.Clear();
	Pending.Broadcast();
}

void UToolMenus::HostReset()
{
	Menus.Empty();
	OwnerStack.Empty();
	StartupCallbacks.Clear();
	bReady = false;
}

TArray<FName> UToolMenus::HostGetMenuNames() const
{
	TArray<FName> Names;
	for (const auto& Pair : Menus)
	{
		Names.Add(Pair.Key);
	}
	return Names;
}

namespace UE::Host
{
	const FToolMenuEntry* FindToolMenuEntry(FName MenuName, FName EntryName)
	{
		UToolMenu* Menu = UToolMenus::Get()->FindMenu(MenuName);
		if (Menu == nullptr)
		{
			return nullptr;
		}
		for (const std::shared_ptr<FToolMenuSection>& Section : Menu->Sections)
		{
			if (const FToolMenuEntry* Entry = Section->FindEntry(EntryName))
			{
				return Entry;
			}
		}
		return nullptr;
	}

	bool InvokeToolMenuEntry(FName MenuName, FName EntryName)
	{
		const FToolMenuEntry* Entry = FindToolMenuEntry(MenuName, EntryName);
		if (Entry == nullptr || Entry->GetActionForCommand() == nullptr)
		{
			return false;
		}
		UE_LOG(LogToolMenus, Display, TEXT("Menu entry %s / %s pressed"), *MenuName.ToString(), *EntryName.ToString());
		// A copy: the action may change the menu it came from.
		const FUIAction Action = *Entry->GetActionForCommand();
		return Action.Execute();
	}

	FString DescribeToolMenus()
	{
		FString Result;
		UToolMenus* Menus = UToolMenus::Get();
		for (const FName& MenuName : Menus->HostGetMenuNames())
		{
			Result += MenuName.ToString() + TEXT("\n");
			for (const std::shared_ptr<FToolMenuSection>& Section : Menus->FindMenu(MenuName)->Sections)
			{
				Result += TEXT("  ") + Section->Name.ToString() + TEXT("\n");
				for (const FToolMenuEntry& Entry : Section->Blocks)
				{
					const FSlateIcon Icon = Entry.Icon.Get(FSlateIcon());
					Result += FString::Printf(TEXT("    %s %s \"%s\" tooltip \"%s\" icon %s/%s\n"),
						Entry.Type == EMultiBlockType::ToolBarButton ? TEXT("button") : TEXT("entry"), *Entry.Name.ToString(),
						*Entry.Label.Get(FText::GetEmpty()).ToString(), *Entry.ToolTip.Get(FText::GetEmpty()).ToString(),
						*Icon.GetStyleSetName().ToString(), *Icon.GetStyleName().ToString());
				}
			}
		}
		return Result;
	}
}
