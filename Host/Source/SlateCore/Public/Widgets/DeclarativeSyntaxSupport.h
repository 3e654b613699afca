#pragma once

#include "CoreMinimal.h"
#include "CoreGlobals.h"
#include "Widgets/SNullWidget.h"
#include "Widgets/SWidget.h"

#include <tuple>
#include <type_traits>
#include <utility>

// The declarative syntax: SNew(SFoo).Arg(x)[ child ] builds SFoo::FArguments, then constructs the widget with it.
// The shared reference exists before Construct runs, so widgets may bind delegates to themselves there.

#define SLATE_PRIVATE_ARGS_RETURN return static_cast<WidgetArgsType&>(*this)

/** Setters of an attribute member that already exists: a value, a function of an object, a lambda, ... */
#define SLATE_PRIVATE_ATTRIBUTE_FUNCTION(AttrType, AttrName) \
	WidgetArgsType& AttrName(TAttribute<AttrType> InAttribute) \
	{ \
		_##AttrName = MoveTemp(InAttribute); \
		SLATE_PRIVATE_ARGS_RETURN; \
	} \
	template <typename UserObjectType, typename MethodType, typename... VarTypes> \
		requires std::is_member_function_pointer_v<MethodType> \
	WidgetArgsType& AttrName(UserObjectType&& InUserObject, MethodType InMethod, VarTypes&&... Vars) \
	{ \
		_##AttrName = TAttribute<AttrType>::Create(TAttribute<AttrType>::FGetter::CreateSP( \
			std::forward<UserObjectType>(InUserObject), InMethod, std::forward<VarTypes>(Vars)...)); \
		SLATE_PRIVATE_ARGS_RETURN; \
	} \
	template <typename FunctorType, typename... VarTypes> \
	WidgetArgsType& AttrName##_Lambda(FunctorType&& InFunctor, VarTypes&&... Vars) \
	{ \
		_##AttrName = TAttribute<AttrType>::Create(TAttribute<AttrType>::FGetter::CreateLambda( \
			std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...)); \
		SLATE_PRIVATE_ARGS_RETURN; \
	} \
	template <typename UserClass, typename MethodType, typename... VarTypes> \
	WidgetArgsType& AttrName##_Raw(UserClass* InUserObject, MethodType InMethod, VarTypes&&... Vars) \
	{ \
		_##AttrName = TAttribute<AttrType>::Create(TAttribute<AttrType>::FGetter::CreateRaw( \
			InUserObject, InMethod, std::forward<VarTypes>(Vars)...)); \
		SLATE_PRIVATE_ARGS_RETURN; \
	} \
	template <typename FunctionType, typename... VarTypes> \
	WidgetArgsType& AttrName##_Static(FunctionType InFunction, VarTypes&&... Vars) \
	{ \
		_##AttrName = TAttribute<AttrType>::Create(TAttribute<AttrType>::FGetter::CreateStatic( \
			InFunction, std::forward<VarTypes>(Vars)...)); \
		SLATE_PRIVATE_ARGS_RETURN; \
	} \
	template <typename UserClass, typename MethodType, typename... VarTypes> \
	WidgetArgsType& AttrName##_UObject(UserClass* InUserObject, MethodType InMethod, VarTypes&&... Vars) \
	{ \
		_##AttrName = TAttribute<AttrType>::Create(TAttribute<AttrType>::FGetter::CreateUObject( \
			InUserObject, InMethod, std::forward<VarTypes>(Vars)...)); \
		SLATE_PRIVATE_ARGS_RETURN; \
	}

#define SLATE_ATTRIBUTE(AttrType, AttrName) \
	TAttribute<AttrType> _##AttrName; \
	SLATE_PRIVATE_ATTRIBUTE_FUNCTION(AttrType, AttrName)

#define SLATE_ARGUMENT(ArgType, ArgName) \
	ArgType _##ArgName; \
	WidgetArgsType& ArgName(ArgType InArg) \
	{ \
		_##ArgName = MoveTemp(InArg); \
		SLATE_PRIVATE_ARGS_RETURN; \
	}

#define SLATE_STYLE_ARGUMENT(ArgType, ArgName) \
	const ArgType* _##ArgName = nullptr; \
	WidgetArgsType& ArgName(const ArgType* InArg) \
	{ \
		_##ArgName = InArg; \
		SLATE_PRIVATE_ARGS_RETURN; \
	}

#define SLATE_EVENT(DelegateName, EventName) \
	DelegateName _##EventName; \
	WidgetArgsType& EventName(const DelegateName& InDelegate) \
	{ \
		_##EventName = InDelegate; \
		SLATE_PRIVATE_ARGS_RETURN; \
	} \
	template <typename UserObjectType, typename MethodType, typename... VarTypes> \
		requires std::is_member_function_pointer_v<MethodType> \
	WidgetArgsType& EventName(UserObjectType&& InUserObject, MethodType InMethod, VarTypes&&... Vars) \
	{ \
		_##EventName = DelegateName::CreateSP(std::forward<UserObjectType>(InUserObject), InMethod, std::forward<VarTypes>(Vars)...); \
		SLATE_PRIVATE_ARGS_RETURN; \
	} \
	template <typename FunctorType, typename... VarTypes> \
	WidgetArgsType& EventName##_Lambda(FunctorType&& InFunctor, VarTypes&&... Vars) \
	{ \
		_##EventName = DelegateName::CreateLambda(std::forward<FunctorType>(InFunctor), std::forward<VarTypes>(Vars)...); \
		SLATE_PRIVATE_ARGS_RETURN; \
	} \
	template <typename UserClass, typename MethodType, typename... VarTypes> \
	WidgetArgsType& EventName##_Raw(UserClass* InUserObject, MethodType InMethod, VarTypes&&... Vars) \
	{ \
		_##EventName = DelegateName::CreateRaw(InUserObject, InMethod, std::forward<VarTypes>(Vars)...); \
		SLATE_PRIVATE_ARGS_RETURN; \
	} \
	template <typename FunctionType, typename... VarTypes> \
	WidgetArgsType& EventName##_Static(FunctionType InFunction, VarTypes&&... Vars) \
	{ \
		_##EventName = DelegateName::CreateStatic(InFunction, std::forward<VarTypes>(Vars)...); \
		SLATE_PRIVATE_ARGS_RETURN; \
	} \
	template <typename UserClass, typename MethodType, typename... VarTypes> \
	WidgetArgsType& EventName##_UObject(UserClass* InUserObject, MethodType InMethod, VarTypes&&... Vars) \
	{ \
		_##EventName = DelegateName::CreateUObject(InUserObject, InMethod, std::forward<VarTypes>(Vars)...); \
		SLATE_PRIVATE_ARGS_RETURN; \
	}

/** A child widget argument: the null widget until one is given. */
struct TAlwaysValidWidget
{
	TAlwaysValidWidget()
		: Widget(SNullWidget::NullWidget)
	{
	}

	TSharedRef<SWidget> Widget;
};

template <typename DeclarationType>
struct NamedSlotProperty
{
	NamedSlotProperty(DeclarationType& InOwnerDeclaration, TAlwaysValidWidget& InSlotContent)
		: OwnerDeclaration(InOwnerDeclaration)
		, SlotContent(InSlotContent)
	{
	}

	DeclarationType& operator[](const TSharedRef<SWidget>& InChild)
	{
		SlotContent.Widget = InChild;
		return OwnerDeclaration;
	}

	DeclarationType& OwnerDeclaration;
	TAlwaysValidWidget& SlotContent;
};

#define SLATE_NAMED_SLOT(DeclarationType, SlotName) \
	NamedSlotProperty<DeclarationType> SlotName() \
	{ \
		return NamedSlotProperty<DeclarationType>(static_cast<DeclarationType&>(*this), _##SlotName); \
	} \
	TAlwaysValidWidget _##SlotName;

#define SLATE_DEFAULT_SLOT(DeclarationType, SlotName) \
	SLATE_NAMED_SLOT(DeclarationType, SlotName) \
	DeclarationType& operator[](const TSharedRef<SWidget>& InChild) \
	{ \
		_##SlotName.Widget = InChild; \
		return static_cast<DeclarationType&>(*this); \
	}

/** `+ SBox::Slot()` adds a slot's arguments to the widget's arguments. */
#define SLATE_SLOT_ARGUMENT(SlotType, SlotName) \
	TArray<typename SlotType::FSlotArguments> _##SlotName; \
	WidgetArgsType& operator+(typename SlotType::FSlotArguments& SlotToAdd) \
	{ \
		_##SlotName.Add(MoveTemp(SlotToAdd)); \
		SLATE_PRIVATE_ARGS_RETURN; \
	} \
	WidgetArgsType& operator+(typename SlotType::FSlotArguments&& SlotToAdd) \
	{ \
		_##SlotName.Add(MoveTemp(SlotToAdd)); \
		SLATE_PRIVATE_ARGS_RETURN; \
	}

/** What every widget's arguments carry. */
struct FSlateBaseNamedArgs
{
	TAttribute<FText> _ToolTipText;
	TAttribute<bool> _IsEnabled = true;
	TAttribute<EVisibility> _Visibility = EVisibility::Visible;
	TAttribute<float> _RenderOpacity = 1.0f;
	FName _Tag;
};

template <typename ArgumentsType>
struct TSlateBaseNamedArgs : public FSlateBaseNamedArgs
{
	using WidgetArgsType = ArgumentsType;

	SLATE_PRIVATE_ATTRIBUTE_FUNCTION(FText, ToolTipText)
	SLATE_PRIVATE_ATTRIBUTE_FUNCTION(bool, IsEnabled)
	SLATE_PRIVATE_ATTRIBUTE_FUNCTION(EVisibility, Visibility)
	SLATE_PRIVATE_ATTRIBUTE_FUNCTION(float, RenderOpacity)

	WidgetArgsType& Tag(FName InTag)
	{
		_Tag = InTag;
		SLATE_PRIVATE_ARGS_RETURN;
	}

	WidgetArgsType& Me()
	{
		SLATE_PRIVATE_ARGS_RETURN;
	}
};

#define SLATE_BEGIN_ARGS(WidgetType) \
	public: \
	struct FArguments : public TSlateBaseNamedArgs<FArguments> \
	{ \
		typedef FArguments WidgetArgsType; \
		FArguments()

#define SLATE_USER_ARGS(WidgetType) SLATE_BEGIN_ARGS(WidgetType)

#define SLATE_END_ARGS() \
	};

namespace UE::Slate::Private
{
	/** SNew's declaration: the widget exists already; `<<=` applies the arguments and runs Construct. */
	template <typename WidgetType, typename... RequiredArgTypes>
	class TSlateDecl
	{
	public:
		TSlateDecl(const char* InTypeName, RequiredArgTypes... InRequiredArgs)
			: Widget(MakeWidget())
			, RequiredArgs(MoveTemp(InRequiredArgs)...)
		{
			Widget->HostSetTypeName(InTypeName);
		}

		template <typename ExposeAsType>
		TSlateDecl& Expose(ExposeAsType& OutVarToInit)
		{
			OutVarToInit = Widget;
			return *this;
		}

		TSharedRef<WidgetType> operator<<=(const typename WidgetType::FArguments& InArgs)
		{
			Widget->SWidgetConstruct(InArgs);
			std::apply([this, &InArgs](auto&... Args) { Widget->Construct(InArgs, Args...); }, RequiredArgs);
			return Widget;
		}

	private:
		static TSharedRef<WidgetType> MakeWidget()
		{
			// As in the engine: widgets live on the game thread only.
			checkf(IsInGameThread(), TEXT("Slate can only be accessed from the game thread"));
			return MakeShared<WidgetType>();
		}

		TSharedRef<WidgetType> Widget;
		std::tuple<RequiredArgTypes...> RequiredArgs;
	};

	template <typename WidgetType, typename... RequiredArgTypes>
	TSlateDecl<WidgetType, std::decay_t<RequiredArgTypes>...> MakeDecl(const char* InTypeName, RequiredArgTypes&&... InRequiredArgs)
	{
		return TSlateDecl<WidgetType, std::decay_t<RequiredArgTypes>...>(InTypeName, std::forward<RequiredArgTypes>(InRequiredArgs)...);
	}
}

#define SNew(WidgetType, ...) \
	::UE::Slate::Private::MakeDecl<WidgetType>(#WidgetType __VA_OPT__(, ) __VA_ARGS__) <<= typename WidgetType::FArguments()

#define SAssignNew(ExposeAs, WidgetType, ...) \
	::UE::Slate::Private::MakeDecl<WidgetType>(#WidgetType __VA_OPT__(, ) __VA_ARGS__).Expose(ExposeAs) <<= typename WidgetType::FArguments()
