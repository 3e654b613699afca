#pragma once

#include "CoreMinimal.h"
#include "ToolMenuSection.h"

#include <memory>

/** One menu or tool bar, by name, with its sections in the order they were added. */
class UToolMenu
{
public:
	FToolMenuSection& FindOrAddSection(const FName SectionName);
	FToolMenuSection* FindSection(const FName SectionName);
	FToolMenuSection& AddSection(const FName SectionName, const TAttribute<FText>& InLabel = TAttribute<FText>());
	void AddMenuEntry(const FName SectionName, const FToolMenuEntry& Args);

	FName GetMenuName() const { return MenuName; }

	FName MenuName;
	/** Owned one by one, so a section's reference survives the next section. */
	TArray<std::shared_ptr<FToolMenuSection>> Sections;
};
