#pragma once

#include "CoreTypes.h"
#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "GenericPlatform/GenericPlatformMisc.h"

// Host-only: what FMessageDialog::Open answers, and what it was asked.
namespace UE::Host
{
	struct FShownMessageDialog
	{
		EAppMsgType::Type MessageType = EAppMsgType::Ok;
		FString Message;
		FString Title;
		EAppReturnType::Type Answer = EAppReturnType::Ok;
		bool bScripted = false;
	};

	/** Answers for the next dialogs, first in, first out. */
	void PushMessageDialogAnswer(EAppReturnType::Type Answer);
	void ClearMessageDialogAnswers();
	int32 GetPendingMessageDialogAnswerCount();

	/**
	 * What a dialog answers when nothing is scripted and no default was passed: Ok for Ok; Cancel when the dialog
	 * has a Cancel button (OkCancel, YesNoCancel, CancelRetryContinue, YesNoYesAllNoAllCancel); else No.
	 */
	EAppReturnType::Type GetUnattendedMessageDialogAnswer(EAppMsgType::Type MessageType);

	/** The dialogs shown so far, oldest first; the record is emptied. */
	TArray<FShownMessageDialog> TakeShownMessageDialogs();
}
