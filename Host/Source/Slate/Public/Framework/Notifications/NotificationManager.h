#pragma once

#include "CoreMinimal.h"
#include "Templates/SharedPointer.h"

struct FNotificationInfo;
class SNotificationItem;

/** The editor's notifications. Every one is printed as it appears and as it changes. */
class FSlateNotificationManager
{
public:
	static FSlateNotificationManager& Get();

	/** The new item; null while notifications are not allowed or Slate is not running. */
	TSharedPtr<SNotificationItem> AddNotification(const FNotificationInfo& Info);
	void SetAllowNotifications(bool bAllow) { bAllowNotifications = bAllow; }
	bool AreNotificationsAllowed() const { return bAllowNotifications; }

private:
	bool bAllowNotifications = true;
};
