#include "HostSupport/HostSettings.h"
#include "ISettingsModule.h"
#include "ISettingsSection.h"

#include "Logging/LogMacros.h"
#include "Modules/ModuleManager.h"

DEFINE_LOG_CATEGORY_STATIC(LogSettings, Log, All);

namespace
{
	class FHostSettingsSection : public ISettingsSection
	{
	public:
		FHostSettingsSection(FName InName, const FText& InDisplayName, const FText& InDescription, const TWeakObjectPtr<UObject>& InObject)
			: Name(InName)
			, DisplayName(InDisplayName)
			, Description(InDescription)
			, Object(InObject)
		{
		}

		virtual FName GetName() const override { return Name; }
		virtual FText GetDisplayName() const override { return DisplayName; }
		virtual FText GetDescription() const override { return Description; }
		virtual TWeakObjectPtr<UObject> GetSettingsObject() const override { return Object; }

	private:
		FName Name;
		FText DisplayName;
		FText Description;
		TWeakObjectPtr<UObject> Object;
	};

	FString SectionKey(FName ContainerName, FName CategoryName, FName SectionName)
	{
		return ContainerName.ToString() + TEXT("/") + CategoryName.ToString() + TEXT("/") + SectionName.ToString();
	}

	/** The editor's containers and the categories the editor makes in them. */
	bool CategoryExists(FName ContainerName, FName CategoryName)
	{
		static const TCHAR* const Known[][2] = {
			{ TEXT("Editor"), TEXT("General") },
			{ TEXT("Editor"), TEXT("Plugins") },
			{ TEXT("Project"), TEXT("Project") },
			{ TEXT("Project"), TEXT("Engine") },
			{ TEXT("Project"), TEXT("Editor") },
			{ TEXT("Project"), TEXT("Plugins") },
		};
		for (const auto& Pair : Known)
		{
			if (ContainerName == FName(Pair[0]) && CategoryName == FName(Pair[1]))
			{
				return true;
			}
		}
		return false;
	}

	class FSettingsModule : public ISettingsModule
	{
	public:
		virtual TSharedPtr<ISettingsSection> RegisterSettings(const FName& ContainerName, const FName& CategoryName, const FName& SectionName,
			const FText& DisplayName, const FText& Description, const TWeakObjectPtr<UObject>& SettingsObject) override
		{
			if (!CategoryExists(ContainerName, CategoryName))
			{
				return nullptr;
			}
			TSharedRef<ISettingsSection> Section = MakeShared<FHostSettingsSection>(SectionName, DisplayName, Description, SettingsObject);
			Sections.Add(SectionKey(ContainerName, CategoryName, SectionName), Section);
			UE_LOG(LogSettings, Display, TEXT("Settings page %s registered: \"%s\""), *SectionKey(ContainerName, CategoryName, SectionName),
				*DisplayName.ToString());
			return Section;
		}

		virtual TSharedPtr<ISettingsSection> RegisterSettings(const FName& ContainerName, const FName& CategoryName, const FName& SectionName,
			const FText& DisplayName, const FText& Description, const TSharedRef<SWidget>& CustomWidget) override
		{
			(void)CustomWidget;
			return RegisterSettings(ContainerName, CategoryName, SectionName, DisplayName, Description, TWeakObjectPtr<UObject>());
		}

		virtual void UnregisterSettings(const FName& ContainerName, const FName& CategoryName, const FName& SectionName) override
		{
			Sections.Remove(SectionKey(ContainerName, CategoryName, SectionName));
		}

		virtual void ShowViewer(const FName& ContainerName, const FName& CategoryName, const FName& SectionName) override
		{
			UE_LOG(LogSettings, Display, TEXT("Settings viewer opened at %s"), *SectionKey(ContainerName, CategoryName, SectionName));
		}

		TSharedPtr<ISettingsSection> Find(FName ContainerName, FName CategoryName, FName SectionName) const
		{
			const TSharedRef<ISettingsSection>* Found = Sections.Find(SectionKey(ContainerName, CategoryName, SectionName));
			return Found != nullptr ? TSharedPtr<ISettingsSection>(*Found) : nullptr;
		}

	private:
		TMap<FString, TSharedRef<ISettingsSection>> Sections;
	};
}

IMPLEMENT_MODULE(FSettingsModule, Settings)

namespace UE::Host
{
	TSharedPtr<ISettingsSection> FindSettingsSection(FName ContainerName, FName CategoryName, FName SectionName)
	{
		const FSettingsModule* Module = FModuleManager::GetModulePtr<FSettingsModule>(TEXT("Settings"));
		return Module != nullptr ? Module->Find(ContainerName, CategoryName, SectionName) : nullptr;
	}
}
