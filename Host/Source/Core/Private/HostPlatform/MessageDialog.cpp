#include "Misc/MessageDialog.h"

#include "HostSupport/HostMessageDialog.h"
#include "Internationalization/Text.h"
#include "Logging/LogMacros.h"

#include <deque>
#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogMessageDialog, Log, All);

namespace
{
	struct FDialogState
	{
		std::mutex Mutex;
		std::deque<EAppReturnType::Type> Answers;
		TArray<UE::Host::FShownMessageDialog> Shown;
	};

	FDialogState& GetDialogState()
	{
		static FDialogState* State = new FDialogState();
		return *State;
	}

	const TCHAR* TypeName(EAppMsgType::Type MessageType)
	{
		switch (MessageType)
		{
		case EAppMsgType::Ok: return TEXT("Ok");
		case EAppMsgType::YesNo: return TEXT("YesNo");
		case EAppMsgType::OkCancel: return TEXT("OkCancel");
		case EAppMsgType::YesNoCancel: return TEXT("YesNoCancel");
		case EAppMsgType::CancelRetryContinue: return TEXT("CancelRetryContinue");
		case EAppMsgType::YesNoYesAllNoAll: return TEXT("YesNoYesAllNoAll");
		case EAppMsgType::YesNoYesAllNoAllCancel: return TEXT("YesNoYesAllNoAllCancel");
		case EAppMsgType::YesNoYesAll: return TEXT("YesNoYesAll");
		default: return TEXT("Unknown");
		}
	}

	const TCHAR* AnswerName(EAppReturnType::Type Answer)
	{
		switch (Answer)
		{
		case EAppReturnType::No: return TEXT("No");
		case EAppReturnType::Yes: return TEXT("Yes");
		case EAppReturnType::YesAll: return TEXT("YesAll");
		case EAppReturnType::NoAll: return TEXT("NoAll");
		case EAppReturnType::Cancel: return TEXT("Cancel");
		case EAppReturnType::Ok: return TEXT("Ok");
		case EAppReturnType::Retry: return TEXT("Retry");
		case EAppReturnType::Continue: return TEXT("Continue");
		default: return TEXT("Unknown");
		}
	}

	EAppReturnType::Type Answer(EAppMsgType::Type MessageType, EAppReturnType::Type DefaultValue, const FText& Message, const FText& Title)
	{
		UE::Host::FShownMessageDialog Shown;
		Shown.MessageType = MessageType;
		Shown.Message = Message.ToString();
		Shown.Title = Title.ToString();
		Shown.Answer = DefaultValue;
		{
			FDialogState& State = GetDialogState();
			std::lock_guard<std::mutex> Lock(State.Mutex);
			if (!State.Answers.empty())
			{
				Shown.Answer = State.Answers.front();
				Shown.bScripted = true;
				State.Answers.pop_front();
			}
			State.Shown.Add(Shown);
		}
		UE_LOG(LogMessageDialog, Display, TEXT("Message dialog (%s) \"%s\": %s -> %s%s"), TypeName(MessageType), *Shown.Title, *Shown.Message,
			AnswerName(Shown.Answer), Shown.bScripted ? TEXT(" (scripted)") : TEXT(" (unattended default)"));
		return Shown.Answer;
	}
}

namespace UE::Host
{
	void PushMessageDialogAnswer(EAppReturnType::Type InAnswer)
	{
		FDialogState& State = GetDialogState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		State.Answers.push_back(InAnswer);
	}

	void ClearMessageDialogAnswers()
	{
		FDialogState& State = GetDialogState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		State.Answers.clear();
	}

	int32 GetPendingMessageDialogAnswerCount()
	{
		FDialogState& State = GetDialogState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		return static_cast<int32>(State.Answers.size());
	}

	EAppReturnType::Type GetUnattendedMessageDialogAnswer(EAppMsgType::Type MessageType)
	{
		switch (MessageType)
		{
		case EAppMsgType::Ok:
			return EAppReturnType::Ok;
		case EAppMsgType::OkCancel:
		case EAppMsgType::YesNoCancel:
		case EAppMsgType::CancelRetryContinue:
		case EAppMsgType::YesNoYesAllNoAllCancel:
			return EAppReturnType::Cancel;
		default:
			return EAppReturnType::No;
		}
	}

	TArray<FShownMessageDialog> TakeShownMessageDialogs()
	{
		FDialogState& State = GetDialogState();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		TArray<FShownMessageDialog> Result = MoveTemp(State.Shown);
		State.Shown.Empty();
		return Result;
	}
}

EAppReturnType::Type FMessageDialog::Open(EAppMsgType::Type MessageType, const FText& Message)
{
	return Answer(MessageType, UE::Host::GetUnattendedMessageDialogAnswer(MessageType), Message, FText::GetEmpty());
}

EAppReturnType::Type FMessageDialog::Open(EAppMsgType::Type MessageType, const FText& Message, const FText& Title)
{
	return Answer(MessageType, UE::Host::GetUnattendedMessageDialogAnswer(MessageType), Message, Title);
}

EAppReturnType::Type FMessageDialog::Open(EAppMsgType::Type MessageType, EAppReturnType::Type DefaultValue, const FText& Message)
{
	return Answer(MessageType, DefaultValue, Message, FText::GetEmpty());
}

EAppReturnType::Type FMessageDialog::Open(EAppMsgType::Type MessageType, EAppReturnType::Type DefaultValue, const FText& Message, const FText& Title)
{
	return Answer(MessageType, DefaultValue, Message, Title);
}
