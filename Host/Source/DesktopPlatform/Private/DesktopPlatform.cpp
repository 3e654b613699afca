#include "DesktopPlatformModule.h"

#include "HostSupport/HostSlate.h"
#include "Logging/LogMacros.h"
#include "Modules/ModuleManager.h"

#include <deque>
#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogDesktopPlatform, Log, All);

namespace
{
	struct FAnswer
	{
		bool bChosen = false;
		FString Folder;
	};

	struct FDialogState
	{
		std::mutex Mutex;
		std::deque<FAnswer> Answers;
		TArray<UE::Host::FShownDirectoryDialog> Shown;
	};

	FDialogState& State()
	{
		static FDialogState* Instance = new FDialogState();
		return *Instance;
	}

	class FHostDesktopPlatform : public IDesktopPlatform
	{
	public:
		virtual bool OpenDirectoryDialog(const void* ParentWindowHandle, const FString& DialogTitle, const FString& DefaultPath,
			FString& OutFolderName) override
		{
			(void)ParentWindowHandle;
			UE::Host::FShownDirectoryDialog Shown;
			Shown.Title = DialogTitle;
			Shown.DefaultPath = DefaultPath;
			{
				FDialogState& Dialogs = State();
				std::lock_guard<std::mutex> Lock(Dialogs.Mutex);
				if (!Dialogs.Answers.empty())
				{
					Shown.bChosen = Dialogs.Answers.front().bChosen;
					Shown.Folder = Dialogs.Answers.front().Folder;
					Shown.bScripted = true;
					Dialogs.Answers.pop_front();
				}
				Dialogs.Shown.Add(Shown);
			}
			UE_LOG(LogDesktopPlatform, Display, TEXT("Folder picker \"%s\" at %s -> %s%s"), *DialogTitle, *DefaultPath,
				Shown.bChosen ? *Shown.Folder : TEXT("cancelled"), Shown.bScripted ? TEXT(" (scripted)") : TEXT(" (unattended default)"));
			if (!Shown.bChosen)
			{
				return false;
			}
			OutFolderName = Shown.Folder;
			return true;
		}

		virtual bool OpenFileDialog(const void* ParentWindowHandle, const FString& DialogTitle, const FString& DefaultPath, const FString& DefaultFile,
			const FString& FileTypes, uint32 Flags, TArray<FString>& OutFilenames) override
		{
			(void)ParentWindowHandle;
			(void)DefaultFile;
			(void)FileTypes;
			(void)Flags;
			(void)OutFilenames;
			UE_LOG(LogDesktopPlatform, Display, TEXT("File picker \"%s\" at %s -> cancelled (unattended default)"), *DialogTitle, *DefaultPath);
			return false;
		}
	};
}

IMPLEMENT_MODULE(FDesktopPlatformModule, DesktopPlatform)

void FDesktopPlatformModule::StartupModule()
{
	DesktopPlatform = std::make_unique<FHostDesktopPlatform>();
}

void FDesktopPlatformModule::ShutdownModule()
{
	DesktopPlatform.reset();
}

IDesktopPlatform* FDesktopPlatformModule::Get()
{
	FDesktopPlatformModule* Module = FModuleManager::LoadModulePtr<FDesktopPlatformModule>(TEXT("DesktopPlatform"));
	return Module != nullptr ? Module->GetSingleton() : nullptr;
}

IDesktopPlatform* FDesktopPlatformModule::TryGet()
{
	FDesktopPlatformModule* Module = FModuleManager::GetModulePtr<FDesktopPlatformModule>(TEXT("DesktopPlatform"));
	return Module != nullptr ? Module->GetSingleton() : nullptr;
}

namespace UE::Host
{
	void PushDirectoryDialogAnswer(bool bChosen, const FString& Folder)
	{
		FDialogState& Dialogs = State();
		std::lock_guard<std::mutex> Lock(Dialogs.Mutex);
		Dialogs.Answers.push_back(FAnswer{ bChosen, Folder });
	}

	void ClearDirectoryDialogAnswers()
	{
		FDialogState& Dialogs = State();
		std::lock_guard<std::mutex> Lock(Dialogs.Mutex);
		Dialogs.Answers.clear();
	}

	TArray<FShownDirectoryDialog> TakeShownDirectoryDialogs()
	{
		FDialogState& Dialogs = State();
		std::lock_guard<std::mutex> Lock(Dialogs.Mutex);
		TArray<FShownDirectoryDialog> Result = MoveTemp(Dialogs.Shown);
		Dialogs.Shown.Empty();
		return Result;
	}
}
