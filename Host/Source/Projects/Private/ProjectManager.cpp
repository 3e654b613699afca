#include "Interfaces/IProjectManager.h"

#include "Interfaces/IPluginManager.h"

#include "Misc/Paths.h"

namespace
{
	/** The open project's descriptor, loaded from the project file on first use. */
	class FProjectManager final : public IProjectManager
	{
	public:
		virtual const FProjectDescriptor* GetCurrentProject() const override;
		virtual bool LoadProjectFile(const FString& ProjectFile) override;
		virtual bool SetPluginEnabled(const FString& PluginName, bool bEnabled, FText& OutFailReason) override;
		virtual bool SaveCurrentProjectToDisk(FText& OutFailReason) override;
		virtual bool IsCurrentProjectDirty() const override { return bDirty; }

	private:
		/** Loads the project that FPaths names when it is not the one loaded. */
		void SyncWithProjectPath() const;
		int32 FindReference(const FString& PluginName) const;

		mutable TSharedPtr<FProjectDescriptor> Current;
		mutable FString CurrentFile;
		mutable bool bDirty = false;
	};

	FProjectManager& GetManager()
	{
		static FProjectManager Manager;
		return Manager;
	}

	void FProjectManager::SyncWithProjectPath() const
	{
		if (!FPaths::IsProjectFilePathSet())
		{
			return;
		}
		const FString ProjectFile = FPaths::ConvertRelativePathToFull(FPaths::GetProjectFilePath());
		if (Current.IsValid() && FPaths::IsSamePath(ProjectFile, CurrentFile))
		{
			return;
		}
		const TSharedPtr<FProjectDescriptor> Loaded = MakeShared<FProjectDescriptor>();
		FText FailReason;
		CurrentFile = ProjectFile;
		bDirty = false;
		Current = Loaded->Load(ProjectFile, FailReason) ? Loaded : nullptr;
	}

	const FProjectDescriptor* FProjectManager::GetCurrentProject() const
	{
		SyncWithProjectPath();
		return Current.Get();
	}

	bool FProjectManager::LoadProjectFile(const FString& ProjectFile)
	{
		const FString FullPath = FPaths::ConvertRelativePathToFull(ProjectFile);
		const TSharedPtr<FProjectDescriptor> Loaded = MakeShared<FProjectDescriptor>();
		FText FailReason;
		if (!Loaded->Load(FullPath, FailReason))
		{
			return false;
		}
		Current = Loaded;
		CurrentFile = FullPath;
		bDirty = false;
		return true;
	}

	int32 FProjectManager::FindReference(const FString& PluginName) const
	{
		for (int32 Index = 0; Index < Current->Plugins.Num(); ++Index)
		{
			if (Current->Plugins[Index].Name.Equals(PluginName, ESearchCase::IgnoreCase))
			{
				return Index;
			}
		}
		return INDEX_NONE;
	}

	bool FProjectManager::SetPluginEnabled(const FString& PluginName, bool bEnabled, FText& OutFailReason)
	{
		SyncWithProjectPath();
		if (!Current.IsValid())
		{
			OutFailReason = FText::FromString(TEXT("No project is loaded."));
			return false;
		}
		const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(*PluginName);
		if (!Plugin.IsValid())
		{
			OutFailReason = FText::FromString(FString::Printf(TEXT("The plugin '%s' could not be found."), *PluginName));
			return false;
		}

		int32 Index = FindReference(PluginName);
		if (Index == INDEX_NONE)
		{
			Index = Current->Plugins.Add(FPluginReferenceDescriptor(Plugin->GetName(), bEnabled));
		}
		FPluginReferenceDescriptor& Reference = Current->Plugins[Index];
		Reference.bEnabled = bEnabled;

		// A plain reference that only restates the plugin's default says nothing: drop it, as the engine does.
		const bool bAllowEnginePluginsEnabledByDefault = !Current->bDisableEnginePluginsByDefault;
		const bool bIsPlain = !Reference.bOptional && Reference.Description.IsEmpty() && Reference.MarketplaceURL.IsEmpty()
			&& Reference.PlatformAllowList.Num() == 0 && Reference.PlatformDenyList.Num() == 0
			&& Reference.TargetAllowList.Num() == 0 && Reference.TargetDenyList.Num() == 0;
		if (bIsPlain && bEnabled == Plugin->IsEnabledByDefault(bAllowEnginePluginsEnabledByDefault)
			&& Plugin->GetLoadedFrom() == EPluginLoadedFrom::Engine)
		{
			Current->Plugins.RemoveAt(Index);
		}
		bDirty = true;
		return true;
	}

	bool FProjectManager::SaveCurrentProjectToDisk(FText& OutFailReason)
	{
		SyncWithProjectPath();
		if (!Current.IsValid())
		{
			OutFailReason = FText::FromString(TEXT("No project is loaded."));
			return false;
		}
		if (!Current->Save(CurrentFile, OutFailReason))
		{
			return false;
		}
		bDirty = false;
		return true;
	}
}

IProjectManager& IProjectManager::Get()
{
	return GetManager();
}
