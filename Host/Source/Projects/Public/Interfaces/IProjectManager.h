#pragma once

#include "CoreMinimal.h"
#include "ProjectDescriptor.h"

/** The open project's descriptor. Game thread. */
class IProjectManager
{
public:
	virtual ~IProjectManager() = default;

	static IProjectManager& Get();

	/** The descriptor of the project set with FPaths::SetProjectFilePath, loaded on first use; null without one. */
	virtual const FProjectDescriptor* GetCurrentProject() const = 0;
	/** Loads the project file as the current project. */
	virtual bool LoadProjectFile(const FString& ProjectFile) = 0;

	/**
	 * Enables or disables a plugin for the current project in memory; the file changes with
	 * SaveCurrentProjectToDisk, and the plugin itself with an editor restart. False with a reason when the
	 * plugin is unknown or there is no current project.
	 */
	virtual bool SetPluginEnabled(const FString& PluginName, bool bEnabled, FText& OutFailReason) = 0;
	virtual bool SaveCurrentProjectToDisk(FText& OutFailReason) = 0;
	virtual bool IsCurrentProjectDirty() const = 0;
};
