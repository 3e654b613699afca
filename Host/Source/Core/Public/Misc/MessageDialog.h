#pragma once

#include "CoreTypes.h"
#include "GenericPlatform/GenericPlatformMisc.h"

class FText;

/**
 * Modal message boxes. The host has no one to ask: Open returns at once with the next answer scripted through
 * HostSupport/HostMessageDialog.h, else the unattended default, and prints the message.
 */
struct FMessageDialog
{
	static EAppReturnType::Type Open(EAppMsgType::Type MessageType, const FText& Message);
	static EAppReturnType::Type Open(EAppMsgType::Type MessageType, const FText& Message, const FText& Title);
	static EAppReturnType::Type Open(EAppMsgType::Type MessageType, EAppReturnType::Type DefaultValue, const FText& Message);
	static EAppReturnType::Type Open(EAppMsgType::Type MessageType, EAppReturnType::Type DefaultValue, const FText& Message, const FText& Title);
};
