#pragma once

#include "CoreTypes.h"

/** Maximum size of a name, including the terminator. */
#define NAME_SIZE 1024

/** Names known before any module starts; each value is its own index in the name table. */
enum EName : uint32
{
	NAME_None = 0,
	NAME_Stream,
	NAME_DGram,
	NAME_Default,
	NAME_Name,
	NAME_Object,
	NAME_Game,
	NAME_Engine,
	NAME_Editor,
	NAME_Log,
	NAME_Display,
	NAME_Warning,
	NAME_Error,
	NAME_Type,
	NAME_Value,

	NAME_MaxHardcodedNameIndex,
};

namespace UE::Core::Private
{
	/** The spellings of the EName values, in order. */
	inline constexpr const TCHAR* HardcodedNames[] = {
		TEXT("None"),
		TEXT("Stream"),
		TEXT("DGram"),
		TEXT("Default"),
		TEXT("Name"),
		TEXT("Object"),
		TEXT("Game"),
		TEXT("Engine"),
		TEXT("Editor"),
		TEXT("Log"),
		TEXT("Display"),
		TEXT("Warning"),
		TEXT("Error"),
		TEXT("Type"),
		TEXT("Value"),
	};

	static_assert(UE_ARRAY_COUNT(HardcodedNames) == NAME_MaxHardcodedNameIndex, "every EName needs its spelling");
}
