#include "Framework/Notifications/NotificationManager.h"

#include "Framework/Application/SlateApplication.h"
#include "HostSupport/HostSlate.h"
#include "HostSlateInternal.h"
#include "Logging/LogMacros.h"
#include "SlateHostPrivate.h"
#include "Widgets/Notifications/SNotificationList.h"
#include "Widgets/SWindow.h"

DEFINE_LOG_CATEGORY_STATIC(LogSlateNotifications, Log, All);

namespace
{
	/** The editor's notification item: it ages on Slate's clock and prints what changes. */
	class SHostNotificationItem : public SNotificationItem
	{
	public:
		SLATE_BEGIN_ARGS(SHostNotificationItem) {}
		SLATE_END_ARGS()

		void Construct(const FArguments& InArgs, const FNotificationInfo& InInfo)
		{
			(void)InArgs;
			Info = InInfo;
			Text = InInfo.Text;
			CreatedAt = UE::Slate::Private::GetSlateCurrentTime();
			if (Info.bFireAndForget)
			{
				FadeOutAt = CreatedAt + Info.FadeInDuration + Info.ExpireDuration;
			}
			Print(TEXT("shown"));
		}

		virtual void SetText(const TAttribute<FText>& InText) override
		{
			Text = InText;
			Print(TEXT("text"));
		}

		virtual void SetSubText(const TAttribute<FText>& InSubText) override
		{
			Info.SubText = InSubText;
		}

		virtual void SetExpireDuration(float ExpireDuration) override
		{
			Info.ExpireDuration = ExpireDuration;
		}

		virtual void SetFadeInDuration(float FadeInDuration) override
		{
			Info.FadeInDuration = FadeInDuration;
		}

		virtual void SetFadeOutDuration(float FadeOutDuration) override
		{
			Info.FadeOutDuration = FadeOutDuration;
		}

		virtual ECompletionState GetCompletionState() const override
		{
			return State;
		}

		virtual void SetCompletionState(ECompletionState InState) override
		{
			State = InState;
			Print(TEXT("state"));
		}

		virtual void ExpireAndFadeout() override
		{
			StartFade(UE::Slate::Private::GetSlateCurrentTime() + Info.ExpireDuration);
		}

		virtual void Fadeout() override
		{
			StartFade(UE::Slate::Private::GetSlateCurrentTime());
		}

		virtual void Pulse(const FLinearColor& GlowColor) override
		{
			(void)GlowColor;
		}

		/** Gone: fully faded out by this time. */
		bool IsGone(double Now) const
		{
			return FadeOutAt >= 0.0 && Now >= FadeOutAt + Info.FadeOutDuration;
		}

		UE::Host::FNotificationView View() const
		{
			UE::Host::FNotificationView Result;
			Result.Text = Text.Get(FText::GetEmpty()).ToString();
			Result.State = State;
			Result.FadeInDuration = Info.FadeInDuration;
			Result.FadeOutDuration = Info.FadeOutDuration;
			Result.ExpireDuration = Info.ExpireDuration;
			Result.bFireAndForget = Info.bFireAndForget;
			Result.bUseLargeFont = Info.bUseLargeFont;
			Result.ForWindow = Info.ForWindow;
			Result.bFadingOut = bFadeRequested && UE::Slate::Private::GetSlateCurrentTime() >= FadeOutAt;
			for (const FNotificationButtonInfo& Button : Info.ButtonDetails)
			{
				if (ButtonVisibility(Button).IsVisible())
				{
					Result.VisibleButtons.Add(Button.Text.ToString());
				}
			}
			return Result;
		}

		bool ClickButton(const FString& ButtonText)
		{
			for (const FNotificationButtonInfo& Button : Info.ButtonDetails)
			{
				if (ButtonVisibility(Button).IsVisible() && Button.Text.ToString().Equals(ButtonText, ESearchCase::CaseSensitive))
				{
					UE_LOG(LogSlateNotifications, Display, TEXT("Notification button \"%s\" clicked"), *ButtonText);
					Button.Callback.ExecuteIfBound();
					return true;
				}
			}
			return false;
		}

		virtual void HostDescribe(UE::Host::FWidgetDescription& OutDescription) const override
		{
			OutDescription.Text = Text.Get(FText::GetEmpty()).ToString();
			OutDescription.Detail = UE::Host::CompletionStateName(State);
		}

	private:
		EVisibility ButtonVisibility(const FNotificationButtonInfo& Button) const
		{
			switch (State)
			{
			case CS_None: return Button.VisibilityOnNone;
			case CS_Pending: return Button.VisibilityOnPending;
			case CS_Success: return Button.VisibilityOnSuccess;
			default: return Button.VisibilityOnFail;
			}
		}

		void StartFade(double At)
		{
			bFadeRequested = true;
			FadeOutAt = At;
			Print(TEXT("fading out"));
		}

		void Print(const TCHAR* What) const
		{
			const TSharedPtr<SWindow> Window = Info.ForWindow;
			UE_LOG(LogSlateNotifications, Display, TEXT("Notification %s: \"%s\" [%s]%s%s"), What, *Text.Get(FText::GetEmpty()).ToString(),
				UE::Host::CompletionStateName(State), Window.IsValid() ? TEXT(" in window ") : TEXT(""),
				Window.IsValid() ? *Window->GetTitle().ToString() : TEXT(""));
		}

		FNotificationInfo Info = FNotificationInfo(FText::GetEmpty());
		TAttribute<FText> Text;
		ECompletionState State = CS_None;
		double CreatedAt = 0.0;
		/** When fading starts; negative while the item waits for its owner. */
		double FadeOutAt = -1.0;
		bool bFadeRequested = false;
	};

	TArray<TSharedRef<SHostNotificationItem>>& LiveItems()
	{
		static TArray<TSharedRef<SHostNotificationItem>>* Items = new TArray<TSharedRef<SHostNotificationItem>>();
		return *Items;
	}

	TSharedPtr<SHostNotificationItem> FindItem(const TSharedRef<SNotificationItem>& Item)
	{
		for (const TSharedRef<SHostNotificationItem>& Live : LiveItems())
		{
			if (&Live.Get() == &Item.Get())
			{
				return Live;
			}
		}
		return nullptr;
	}
}

namespace UE::Slate::Private
{
	void TickNotifications(double CurrentTime)
	{
		LiveItems().RemoveAll([CurrentTime](const TSharedRef<SHostNotificationItem>& Item) { return Item->IsGone(CurrentTime); });
	}

	void ShutdownNotifications()
	{
		LiveItems().Empty();
	}
}

FSlateNotificationManager& FSlateNotificationManager::Get()
{
	static FSlateNotificationManager* Instance = new FSlateNotificationManager();
	return *Instance;
}

TSharedPtr<SNotificationItem> FSlateNotificationManager::AddNotification(const FNotificationInfo& Info)
{
	checkf(IsInGameThread(), TEXT("Notifications are added on the game thread"));
	if (!bAllowNotifications || !FSlateApplication::IsInitialized())
	{
		return nullptr;
	}
	TSharedRef<SHostNotificationItem> Item = SNew(SHostNotificationItem, Info);
	LiveItems().Add(Item);
	return Item;
}

namespace UE::Host
{
	FNotificationView ViewNotification(const TSharedRef<SNotificationItem>& Item)
	{
		const TSharedPtr<SHostNotificationItem> Found = FindItem(Item);
		return Found.IsValid() ? Found->View() : FNotificationView();
	}

	TArray<TSharedRef<SNotificationItem>> GetLiveNotifications()
	{
		TArray<TSharedRef<SNotificationItem>> Result;
		for (const TSharedRef<SHostNotificationItem>& Item : LiveItems())
		{
			Result.Add(Item);
		}
		return Result;
	}

	bool ClickNotificationButton(const TSharedRef<SNotificationItem>& Item, const FString& ButtonText)
	{
		const TSharedPtr<SHostNotificationItem> Found = FindItem(Item);
		return Found.IsValid() && Found->ClickButton(ButtonText);
	}

	void ClearNotifications()
	{
		LiveItems().Empty();
	}

	const TCHAR* CompletionStateName(SNotificationItem::ECompletionState State)
	{
		switch (State)
		{
		case SNotificationItem::CS_None: return TEXT("None");
		case SNotificationItem::CS_Pending: return TEXT("Pending");
		case SNotificationItem::CS_Success: return TEXT("Success");
		default: return TEXT("Fail");
		}
	}
}
