#pragma once

#include "CoreTypes.h"
#include "Containers/Map.h"
#include "Containers/UnrealString.h"
#include "Styling/ISlateStyle.h"

#include <memory>
#include <type_traits>

/** A style set that owns what it holds. */
class FSlateStyleSet : public ISlateStyle
{
public:
	explicit FSlateStyleSet(const FName& InStyleSetName);
	virtual ~FSlateStyleSet() override;

	virtual const FName& GetStyleSetName() const override;
	virtual void SetContentRoot(const FString& InContentRootDir);
	virtual FString RootToContentDir(const ANSICHAR* RelativePath, const TCHAR* Extension);
	virtual FString RootToContentDir(const TCHAR* RelativePath, const TCHAR* Extension);
	virtual FString RootToContentDir(const FString& RelativePath, const TCHAR* Extension);
	virtual FString RootToContentDir(const TCHAR* RelativePath);
	virtual FString RootToContentDir(const FString& RelativePath);
	virtual void SetCoreContentRoot(const FString& InCoreContentRootDir);

	virtual const FSlateBrush* GetBrush(const FName PropertyName, const ANSICHAR* Specifier = nullptr) const override;
	virtual const FSlateBrush* GetOptionalBrush(const FName PropertyName, const ANSICHAR* Specifier = nullptr,
		const FSlateBrush* const DefaultBrush = nullptr) const override;
	virtual FSlateFontInfo GetFontStyle(const FName PropertyName, const ANSICHAR* Specifier = nullptr) const override;
	virtual const FLinearColor& GetColor(const FName PropertyName, const ANSICHAR* Specifier = nullptr) const override;
	virtual const FSlateColor GetSlateColor(const FName PropertyName, const ANSICHAR* Specifier = nullptr) const override;
	virtual float GetFloat(const FName PropertyName, const ANSICHAR* Specifier = nullptr) const override;

	/** Takes ownership of the brush. */
	template <typename BrushType>
		requires std::is_base_of_v<FSlateBrush, BrushType>
	void Set(const FName PropertyName, BrushType* InBrush)
	{
		SetBrush(PropertyName, InBrush);
	}

	void Set(const FName PropertyName, const FSlateFontInfo& InFontInfo);
	void Set(const FName PropertyName, const FLinearColor& InColor);
	void Set(const FName PropertyName, const FSlateColor& InColor);
	void Set(const FName PropertyName, const float InFloat);

	template <typename DefinitionType>
		requires std::is_base_of_v<FSlateWidgetStyle, DefinitionType>
	void Set(const FName PropertyName, const DefinitionType& InStyleDefinition)
	{
		SetWidgetStyle(PropertyName, std::make_shared<DefinitionType>(InStyleDefinition));
	}

protected:
	virtual const FSlateWidgetStyle* GetWidgetStyleInternal(const FName DesiredTypeName, const FName StyleName, bool bWarnIfNotFound) const override;

	void SetBrush(const FName PropertyName, FSlateBrush* InBrush);
	void SetWidgetStyle(const FName PropertyName, std::shared_ptr<FSlateWidgetStyle> InStyle);

	FName StyleSetName;
	FString ContentRootDir;
	FString CoreContentRootDir;
	TMap<FName, std::shared_ptr<FSlateBrush>> BrushResources;
	TMap<FName, std::shared_ptr<FSlateWidgetStyle>> WidgetStyleValues;
	TMap<FName, FSlateFontInfo> FontInfoResources;
	TMap<FName, FLinearColor> ColorValues;
	TMap<FName, FSlateColor> SlateColorValues;
	TMap<FName, float> FloatValues;
};
