#include "Brushes/SlateImageBrush.h"
#include "Containers/StringConv.h"
#include "Brushes/SlateRoundedBoxBrush.h"
#include "Logging/LogMacros.h"
#include "Misc/Paths.h"
#include "Styling/AppStyle.h"
#include "Styling/CoreStyle.h"
#include "Styling/ISlateStyle.h"
#include "Styling/SlateStyle.h"
#include "Styling/SlateStyleRegistry.h"
#include "Styling/SlateTypes.h"
#include "Textures/SlateIcon.h"

#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogSlateStyle, Log, All);

const FName FCheckBoxStyle::TypeName(TEXT("FCheckBoxStyle"));
const FName FButtonStyle::TypeName(TEXT("FButtonStyle"));
const FName FTextBlockStyle::TypeName(TEXT("FTextBlockStyle"));
const FName FTableRowStyle::TypeName(TEXT("FTableRowStyle"));
const FName FProgressBarStyle::TypeName(TEXT("FProgressBarStyle"));
const FName FEditableTextBoxStyle::TypeName(TEXT("FEditableTextBoxStyle"));

#define HOST_DEFAULT_STYLE(StyleType) \
	const StyleType& StyleType::GetDefault() \
	{ \
		static const StyleType* Default = new StyleType(); \
		return *Default; \
	}
HOST_DEFAULT_STYLE(FCheckBoxStyle)
HOST_DEFAULT_STYLE(FButtonStyle)
HOST_DEFAULT_STYLE(FTextBlockStyle)
HOST_DEFAULT_STYLE(FTableRowStyle)
HOST_DEFAULT_STYLE(FProgressBarStyle)
HOST_DEFAULT_STYLE(FEditableTextBoxStyle)
#undef HOST_DEFAULT_STYLE

namespace
{
	const FSlateBrush& MissingBrush()
	{
		static const FSlateBrush* Brush = []()
		{
			FSlateBrush* Missing = new FSlateBrush();
			Missing->ResourceName = FName(TEXT("Checkerboard"));
			return Missing;
		}();
		return *Brush;
	}

	struct FStyleRegistryState
	{
		std::mutex Mutex;
		TMap<FName, const ISlateStyle*> Styles;
	};

	FStyleRegistryState& Registry()
	{
		static FStyleRegistryState* State = new FStyleRegistryState();
		return *State;
	}

	/** The editor's own style set, with the few names the editor defines and the plugin uses. */
	class FHostEditorStyle : public FSlateStyleSet
	{
	public:
		FHostEditorStyle()
			: FSlateStyleSet(TEXT("EditorStyle"))
		{
			FSlateBrush* GroupBorder = new FSlateBrush();
			GroupBorder->DrawAs = ESlateBrushDrawType::Box;
			GroupBorder->ResourceName = FName(TEXT("ToolPanel.GroupBorder"));
			Set(TEXT("ToolPanel.GroupBorder"), GroupBorder);
			FSlateBrush* DarkGroupBorder = new FSlateBrush();
			DarkGroupBorder->DrawAs = ESlateBrushDrawType::Box;
			DarkGroupBorder->ResourceName = FName(TEXT("ToolPanel.DarkGroupBorder"));
			Set(TEXT("ToolPanel.DarkGroupBorder"), DarkGroupBorder);
			Set(TEXT("NormalFont"), FSlateFontInfo(TEXT("Regular"), 10.0f));
			Set(TEXT("SmallFont"), FSlateFontInfo(TEXT("Regular"), 8.0f));
			Set(TEXT("BoldFont"), FSlateFontInfo(TEXT("Bold"), 10.0f));
			FCheckBoxStyle Radio;
			Radio.HostStyleName = FName(TEXT("RadioButton"));
			Set(TEXT("RadioButton"), Radio);
			FCheckBoxStyle Check;
			Set(TEXT("Checkbox"), Check);
		}
	};

	FSlateStyleSet& HostEditorStyle()
	{
		static FHostEditorStyle* Style = []()
		{
			FHostEditorStyle* Created = new FHostEditorStyle();
			FSlateStyleRegistry::RegisterSlateStyle(*Created);
			return Created;
		}();
		return *Style;
	}

	FName& AppStyleSetName()
	{
		static FName Name(TEXT("EditorStyle"));
		return Name;
	}
}

FName ISlateStyle::Join(FName Name, const ANSICHAR* Extension)
{
	if (Extension == nullptr)
	{
		return Name;
	}
	return FName(*(Name.ToString() + UTF8_TO_TCHAR(Extension)));
}

FSlateStyleSet::FSlateStyleSet(const FName& InStyleSetName)
	: StyleSetName(InStyleSetName)
{
}

FSlateStyleSet::~FSlateStyleSet() = default;

const FName& FSlateStyleSet::GetStyleSetName() const
{
	return StyleSetName;
}

void FSlateStyleSet::SetContentRoot(const FString& InContentRootDir)
{
	ContentRootDir = InContentRootDir;
}

void FSlateStyleSet::SetCoreContentRoot(const FString& InCoreContentRootDir)
{
	CoreContentRootDir = InCoreContentRootDir;
}

FString FSlateStyleSet::RootToContentDir(const ANSICHAR* RelativePath, const TCHAR* Extension)
{
	return RootToContentDir(FString(UTF8_TO_TCHAR(RelativePath)), Extension);
}

FString FSlateStyleSet::RootToContentDir(const TCHAR* RelativePath, const TCHAR* Extension)
{
	return RootToContentDir(FString(RelativePath), Extension);
}

FString FSlateStyleSet::RootToContentDir(const FString& RelativePath, const TCHAR* Extension)
{
	return (ContentRootDir / RelativePath) + Extension;
}

FString FSlateStyleSet::RootToContentDir(const TCHAR* RelativePath)
{
	return ContentRootDir / RelativePath;
}

FString FSlateStyleSet::RootToContentDir(const FString& RelativePath)
{
	return ContentRootDir / RelativePath;
}

const FSlateBrush* FSlateStyleSet::GetBrush(const FName PropertyName, const ANSICHAR* Specifier) const
{
	const FName Name = Join(PropertyName, Specifier);
	if (const std::shared_ptr<FSlateBrush>* Found = BrushResources.Find(Name))
	{
		return Found->get();
	}
	UE_LOG(LogSlateStyle, Warning, TEXT("Unable to find brush '%s' in style '%s'"), *Name.ToString(), *StyleSetName.ToString());
	return &MissingBrush();
}

const FSlateBrush* FSlateStyleSet::GetOptionalBrush(const FName PropertyName, const ANSICHAR* Specifier, const FSlateBrush* const DefaultBrush) const
{
	const std::shared_ptr<FSlateBrush>* Found = BrushResources.Find(Join(PropertyName, Specifier));
	return Found != nullptr ? Found->get() : DefaultBrush;
}

FSlateFontInfo FSlateStyleSet::GetFontStyle(const FName PropertyName, const ANSICHAR* Specifier) const
{
	const FName Name = Join(PropertyName, Specifier);
	if (const FSlateFontInfo* Found = FontInfoResources.Find(Name))
	{
		return *Found;
	}
	UE_LOG(LogSlateStyle, Warning, TEXT("Unable to find font '%s' in style '%s'"), *Name.ToString(), *StyleSetName.ToString());
	return FSlateFontInfo();
}

const FLinearColor& FSlateStyleSet::GetColor(const FName PropertyName, const ANSICHAR* Specifier) const
{
	static const FLinearColor Missing(1.0f, 1.0f, 1.0f, 1.0f);
	const FLinearColor* Found = ColorValues.Find(Join(PropertyName, Specifier));
	return Found != nullptr ? *Found : Missing;
}

const FSlateColor FSlateStyleSet::GetSlateColor(const FName PropertyName, const ANSICHAR* Specifier) const
{
	const FSlateColor* Found = SlateColorValues.Find(Join(PropertyName, Specifier));
	return Found != nullptr ? *Found : FSlateColor(GetColor(PropertyName, Specifier));
}

float FSlateStyleSet::GetFloat(const FName PropertyName, const ANSICHAR* Specifier) const
{
	const float* Found = FloatValues.Find(Join(PropertyName, Specifier));
	return Found != nullptr ? *Found : 0.0f;
}

void FSlateStyleSet::Set(const FName PropertyName, const FSlateFontInfo& InFontInfo)
{
	FontInfoResources.Add(PropertyName, InFontInfo);
}

void FSlateStyleSet::Set(const FName PropertyName, const FLinearColor& InColor)
{
	ColorValues.Add(PropertyName, InColor);
}

void FSlateStyleSet::Set(const FName PropertyName, const FSlateColor& InColor)
{
	SlateColorValues.Add(PropertyName, InColor);
}

void FSlateStyleSet::Set(const FName PropertyName, const float InFloat)
{
	FloatValues.Add(PropertyName, InFloat);
}

void FSlateStyleSet::SetBrush(const FName PropertyName, FSlateBrush* InBrush)
{
	BrushResources.Add(PropertyName, std::shared_ptr<FSlateBrush>(InBrush));
}

void FSlateStyleSet::SetWidgetStyle(const FName PropertyName, std::shared_ptr<FSlateWidgetStyle> InStyle)
{
	WidgetStyleValues.Add(PropertyName, MoveTemp(InStyle));
}

const FSlateWidgetStyle* FSlateStyleSet::GetWidgetStyleInternal(const FName DesiredTypeName, const FName StyleName, bool bWarnIfNotFound) const
{
	const std::shared_ptr<FSlateWidgetStyle>* Found = WidgetStyleValues.Find(StyleName);
	if (Found != nullptr && (*Found)->GetTypeName() == DesiredTypeName)
	{
		return Found->get();
	}
	if (bWarnIfNotFound)
	{
		UE_LOG(LogSlateStyle, Warning, TEXT("Unable to find %s '%s' in style '%s'"), *DesiredTypeName.ToString(), *StyleName.ToString(),
			*StyleSetName.ToString());
	}
	return nullptr;
}

void FSlateStyleRegistry::RegisterSlateStyle(const ISlateStyle& InSlateStyle)
{
	FStyleRegistryState& State = Registry();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	const FName Name = InSlateStyle.GetStyleSetName();
	checkf(!State.Styles.Contains(Name), TEXT("A style set named '%s' is already registered"), *Name.ToString());
	State.Styles.Add(Name, &InSlateStyle);
}

void FSlateStyleRegistry::UnRegisterSlateStyle(const ISlateStyle& InSlateStyle)
{
	UnRegisterSlateStyle(InSlateStyle.GetStyleSetName());
}

void FSlateStyleRegistry::UnRegisterSlateStyle(const FName StyleSetName)
{
	FStyleRegistryState& State = Registry();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	State.Styles.Remove(StyleSetName);
}

const ISlateStyle* FSlateStyleRegistry::FindSlateStyle(const FName& InSlateStyleName)
{
	if (InSlateStyleName == AppStyleSetName())
	{
		HostEditorStyle();
	}
	FStyleRegistryState& State = Registry();
	std::lock_guard<std::mutex> Lock(State.Mutex);
	const ISlateStyle* const* Found = State.Styles.Find(InSlateStyleName);
	return Found != nullptr ? *Found : nullptr;
}

const ISlateStyle& FAppStyle::Get()
{
	const ISlateStyle* Style = FSlateStyleRegistry::FindSlateStyle(AppStyleSetName());
	return Style != nullptr ? *Style : HostEditorStyle();
}

const FName FAppStyle::GetAppStyleSetName()
{
	return AppStyleSetName();
}

void FAppStyle::SetAppStyleSetName(const FName& InName)
{
	AppStyleSetName() = InName;
}

const ISlateStyle& FCoreStyle::Get()
{
	return HostEditorStyle();
}

FSlateFontInfo FCoreStyle::GetDefaultFontStyle(const FName InTypefaceFontName, const float InSize, const FFontOutlineSettings& InOutlineSettings)
{
	FSlateFontInfo Font(InTypefaceFontName, InSize);
	Font.OutlineSettings = InOutlineSettings;
	return Font;
}

FSlateIcon::FSlateIcon() = default;

FSlateIcon::FSlateIcon(const FName InStyleSetName, const FName InStyleName, const FName InSmallStyleName, const FName InStatusOverlayStyleName)
	: StyleSetName(InStyleSetName)
	, StyleName(InStyleName)
	, SmallStyleName(InSmallStyleName)
	, bIsSet(true)
{
	(void)InStatusOverlayStyleName;
}

const FSlateBrush* FSlateIcon::GetIcon() const
{
	const ISlateStyle* Style = bIsSet ? FSlateStyleRegistry::FindSlateStyle(StyleSetName) : nullptr;
	return Style != nullptr ? Style->GetBrush(StyleName) : &MissingBrush();
}

const FSlateBrush* FSlateIcon::GetSmallIcon() const
{
	const ISlateStyle* Style = bIsSet ? FSlateStyleRegistry::FindSlateStyle(StyleSetName) : nullptr;
	if (Style == nullptr)
	{
		return &MissingBrush();
	}
	return Style->GetOptionalBrush(SmallStyleName, nullptr, Style->GetBrush(StyleName));
}
