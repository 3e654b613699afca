#pragma once

#include "CoreTypes.h"
#include "Containers/UnrealString.h"
#include "Logging/LogCategory.h"
#include "Logging/LogVerbosity.h"

#include <type_traits>

namespace UE::Host::Log
{
	/** Thread-safe: one line to the console (Display and louder), to the project log (once open) and to listeners. */
	void Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity, const FString& Message);
	/** Writes the line, then stops the program, as a fatal error does in the engine. */
	[[noreturn]] void WriteFatal(const FLogCategoryBase& Category, const FString& Message);
}

#define UE_LOG_CATEGORY_COMPILE_TIME_VERBOSITY(CategoryName) (std::remove_cvref_t<decltype(CategoryName)>::CompileTimeVerbosity)

#define UE_LOG(CategoryName, Verbosity, Format, ...) \
	do \
	{ \
		if constexpr (::ELogVerbosity::Verbosity == ::ELogVerbosity::Fatal) \
		{ \
			::UE::Host::Log::WriteFatal(CategoryName, FString::Printf(Format __VA_OPT__(,) __VA_ARGS__)); \
		} \
		else if constexpr ((::ELogVerbosity::Verbosity & ::ELogVerbosity::VerbosityMask) <= UE_LOG_CATEGORY_COMPILE_TIME_VERBOSITY(CategoryName)) \
		{ \
			if (!CategoryName.IsSuppressed(::ELogVerbosity::Verbosity)) \
			{ \
				::UE::Host::Log::Write(CategoryName, ::ELogVerbosity::Verbosity, FString::Printf(Format __VA_OPT__(,) __VA_ARGS__)); \
			} \
		} \
	} while (false)

#define UE_CLOG(Condition, CategoryName, Verbosity, Format, ...) \
	do \
	{ \
		if (Condition) \
		{ \
			UE_LOG(CategoryName, Verbosity, Format __VA_OPT__(,) __VA_ARGS__); \
		} \
	} while (false)

#define UE_LOG_ACTIVE(CategoryName, Verbosity) \
	((::ELogVerbosity::Verbosity & ::ELogVerbosity::VerbosityMask) <= UE_LOG_CATEGORY_COMPILE_TIME_VERBOSITY(CategoryName) \
		&& !CategoryName.IsSuppressed(::ELogVerbosity::Verbosity))

#define UE_GET_LOG_VERBOSITY(CategoryName) CategoryName.GetVerbosity()
#define UE_SET_LOG_VERBOSITY(CategoryName, Verbosity) CategoryName.SetVerbosity(::ELogVerbosity::Verbosity)

#define UE_SUPPRESS(CategoryName, Verbosity, ExecuteIfUnsuppressed) \
	do \
	{ \
		if (UE_LOG_ACTIVE(CategoryName, Verbosity)) \
		{ \
			ExecuteIfUnsuppressed; \
		} \
	} while (false)

#define DECLARE_LOG_CATEGORY_EXTERN(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	extern struct FLogCategory##CategoryName : public ::FLogCategory<::ELogVerbosity::DefaultVerbosity, ::ELogVerbosity::CompileTimeVerbosity> \
	{ \
		FORCEINLINE FLogCategory##CategoryName() \
			: FLogCategory(TEXT(#CategoryName)) \
		{ \
		} \
	} CategoryName;

#define DEFINE_LOG_CATEGORY(CategoryName) FLogCategory##CategoryName CategoryName;

#define DEFINE_LOG_CATEGORY_STATIC(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	static struct FLogCategory##CategoryName : public ::FLogCategory<::ELogVerbosity::DefaultVerbosity, ::ELogVerbosity::CompileTimeVerbosity> \
	{ \
		FORCEINLINE FLogCategory##CategoryName() \
			: FLogCategory(TEXT(#CategoryName)) \
		{ \
		} \
	} CategoryName;

/** Inside a class; DEFINE_LOG_CATEGORY_CLASS in one .cpp defines it. */
#define DECLARE_LOG_CATEGORY_CLASS(CategoryName, DefaultVerbosity, CompileTimeVerbosity) \
	DEFINE_LOG_CATEGORY_STATIC(CategoryName, DefaultVerbosity, CompileTimeVerbosity)

#define DEFINE_LOG_CATEGORY_CLASS(Class, CategoryName) Class::FLogCategory##CategoryName Class::CategoryName;

/** The engine's catch-all category. */
DECLARE_LOG_CATEGORY_EXTERN(LogTemp, Log, All);
