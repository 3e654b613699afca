#include "HostSupport/HostSlate.h"

#include "GenericPlatform/GenericPlatformHttp.h"
#include "Layout/HostSlot.h"
#include "Widgets/Input/SEditableTextBox.h"

// The host draws nothing, so a picture of a window is its widget tree written out as HTML: each widget becomes a
// box laid out by the rules Slate lays it out by (box slots fill or take their own size, with their padding and
// alignment), and the host's browser takes the picture. Colours follow the editor's dark theme.

namespace
{
	using UE::Host::FWidgetLine;
	using UE::Slate::Private::ESizeRule;
	using UE::Slate::Private::FHostSlot;

	/** The editor's default text size in Slate points; a Slate point is 4/3 of a pixel on a 96 dpi screen. */
	constexpr float DefaultFontSize = 9.0f;
	constexpr float PixelsPerPoint = 4.0f / 3.0f;

	const TCHAR* const PageStyle = TEXT(
		"html,body{margin:0;height:100%;background:#151515;color:#c0c0c0;font:12px/1.35 'DejaVu Sans',sans-serif}"
		"div{box-sizing:border-box;min-width:0;min-height:0}"
		".window,.client,.widget,.vbox,.list,.row,.box,.border,.dock,.tabbody,.slot,.button,.expand,.web{display:flex;flex-direction:column}"
		".hbox,.check{display:flex;flex-direction:row}"
		".overlay{display:grid}.overlay>.slot{grid-area:1/1}"
		".window{height:100%;border:1px solid #050505}"
		".title{flex:0 0 auto;padding:6px 10px;background:#0a0a0a;color:#e8e8e8}"
		".client{flex:1 1 0;background:#1a1a1a;overflow:hidden}"
		".client>.slot,.widget>.slot,.tabbody>.slot,.border>.slot,.box>.slot,.row>.slot,.dock>.slot{flex:1 1 auto}"
		".slot.vfill>*{flex:1 1 auto}"
		".tabwell{flex:0 0 auto;display:flex;background:#0f0f0f;padding:4px 4px 0}"
		".tablabel{background:#242424;color:#e8e8e8;padding:4px 14px;border-radius:4px 4px 0 0}"
		".tabbody{flex:1 1 0;background:#242424}"
		".scroll{overflow:hidden}"
		".border.ToolPanel\\.GroupBorder{background:#2a2a2a}"
		".text{white-space:pre-wrap;overflow-wrap:anywhere}"
		".button{background:#383838;border:1px solid #4a4a4a;border-radius:4px;color:#e0e0e0;align-items:center;justify-content:center}"
		".disabled{color:#6a6a6a}.button.disabled{background:#2c2c2c;border-color:#333}"
		".check{align-items:center;gap:6px}"
		".mark{flex:0 0 auto;width:13px;height:13px;border:1px solid #777;border-radius:2px;background:#151515}"
		".mark.radio{border-radius:50%}"
		".mark.checked{background:#2f7ad9;border-color:#2f7ad9}.mark.undetermined{background:#555}"
		".mark.checked::after{content:'\\2713';display:block;color:#fff;font-size:10px;line-height:11px;text-align:center}"
		".mark.radio.checked{box-shadow:inset 0 0 0 3px #151515}.mark.radio.checked::after{content:none}"
		".bar{height:8px;min-width:60px;background:#111;border-radius:4px;overflow:hidden;align-self:stretch;margin:auto 0}"
		".fill{height:100%;background:#2f7ad9}"
		".fill.busy{width:100%;background:repeating-linear-gradient(45deg,#2f7ad9 0 8px,#1d4f8f 8px 16px)}"
		".input{background:#0f0f0f;border:1px solid #3a3a3a;border-radius:3px;padding:3px 6px;white-space:pre-wrap}"
		".input.multi{min-height:6em}.hint{color:#6a6a6a}"
		".row{border-bottom:1px solid #1d1d1d;padding:4px 6px}.row:nth-child(even){background:#202020}"
		".image{width:16px;height:16px;background:#555;border-radius:3px}"
		".spacer{flex:1 1 auto}"
		".exphead{padding:4px 6px;background:#2f2f2f;color:#e0e0e0}"
		".web{flex:1 1 auto;background:#fff;color:#555;align-items:center;justify-content:center;overflow:hidden}"
		".shot{width:100%;height:100%;object-fit:cover;object-position:left top}");

	FString Escape(const FString& Text)
	{
		return FGenericPlatformHttp::HtmlEncode(Text);
	}

	/** The type without its template arguments: "STableRow<TSharedPtr<FRow>>" is an "STableRow". */
	FString BaseType(const FString& Type)
	{
		int32 Angle = INDEX_NONE;
		return Type.FindChar(TEXT('<'), Angle) ? Type.Left(Angle) : Type;
	}

	FString Pixels(float Value)
	{
		return FString::Printf(TEXT("%.0fpx"), Value);
	}

	/** "Bold 12" (a text block's font, as the host describes it) as a CSS font. */
	FString FontStyle(const FString& Detail)
	{
		FString Typeface;
		FString Size;
		if (!Detail.Split(TEXT(" "), &Typeface, &Size, ESearchCase::CaseSensitive, ESearchDir::FromEnd))
		{
			return FString();
		}
		const float Points = Size.IsNumeric() ? FCString::Atof(*Size) : DefaultFontSize;
		return FString::Printf(TEXT("font-size:%.1fpx;font-weight:%s"), FMath::Clamp(Points, 4.0f, 72.0f) * PixelsPerPoint,
			Typeface.Contains(TEXT("Bold")) ? TEXT("bold") : TEXT("normal"));
	}

	/** "width 300, min height 40" (a box's overrides, as the host describes them) as CSS sizes. */
	FString BoxStyle(const FString& Detail)
	{
		struct FProperty
		{
			const TCHAR* Described;
			const TCHAR* Css;
		};
		static const FProperty Properties[] = {
			{ TEXT("width "), TEXT("width") },
			{ TEXT("height "), TEXT("height") },
			{ TEXT("min height "), TEXT("min-height") },
			{ TEXT("max height "), TEXT("max-height") },
		};
		TArray<FString> Parts;
		Detail.ParseIntoArray(Parts, TEXT(", "));
		FString Style;
		for (const FString& Part : Parts)
		{
			for (const FProperty& Property : Properties)
			{
				if (Part.StartsWith(Property.Described, ESearchCase::CaseSensitive))
				{
					const FString Value = Part.RightChop(FCString::Strlen(Property.Described));
					Style += FString::Printf(TEXT("%s:%s;flex-shrink:0;"), Property.Css, *Pixels(FCString::Atof(*Value)));
					break;
				}
			}
		}
		return Style;
	}

	/** The slot's place in its panel: Parent is the panel's own class ("hbox", "vbox", "overlay", ...). */
	FString SlotStyle(const FHostSlot& Slot, const FString& ParentClass)
	{
		static const TCHAR* const AlignItems[] = { TEXT("stretch"), TEXT("flex-start"), TEXT("center"), TEXT("flex-end") };
		static const TCHAR* const JustifyContent[] = { TEXT("flex-start"), TEXT("flex-start"), TEXT("center"), TEXT("flex-end") };
		const FMargin Padding = Slot.Padding.Get();
		FString Style = FString::Printf(TEXT("padding:%s %s %s %s;align-items:%s;justify-content:%s;"), *Pixels(Padding.Top),
			*Pixels(Padding.Right), *Pixels(Padding.Bottom), *Pixels(Padding.Left), AlignItems[FMath::Min<int32>(Slot.HAlignment, 3)],
			JustifyContent[FMath::Min<int32>(Slot.VAlignment, 3)]);
		const bool bBoxPanel = ParentClass.StartsWith(TEXT("hbox")) || ParentClass.StartsWith(TEXT("vbox"));
		if (!bBoxPanel)
		{
			return Style;
		}
		if (Slot.SizeRule == ESizeRule::Auto)
		{
			Style += TEXT("flex:0 0 auto;");
		}
		else
		{
			Style += FString::Printf(TEXT("flex:%.2f 1 0;"), FMath::Max(Slot.SizeValue.Get(), 0.0f));
		}
		const float MaxSize = Slot.MaxSize.Get();
		if (MaxSize > 0.0f)
		{
			Style += FString::Printf(TEXT("%s:%s;"), ParentClass.StartsWith(TEXT("hbox")) ? TEXT("max-width") : TEXT("max-height"), *Pixels(MaxSize));
		}
		return Style;
	}

	/** Writes the walked lines as nested boxes; each widget's children follow it, one level deeper. */
	class FHtmlDrawer
	{
	public:
		FHtmlDrawer(const TArray<FWidgetLine>& InLines, const TMap<const SWidget*, FString>& InPictures)
			: Lines(InLines)
			, Pictures(InPictures)
		{
		}

		FString Draw()
		{
			while (Index < Lines.Num())
			{
				DrawWidget();
			}
			return Html;
		}

	private:
		void DrawWidget()
		{
			const FWidgetLine& Line = Lines[Index++];
			const FString Type = BaseType(Line.Type);
			const FString Class = ClassOf(Line, Type);
			const FString Style = (Line.bVisible ? FString() : FString(TEXT("visibility:hidden;")))
				+ (Type == TEXT("SBox") ? BoxStyle(Line.Description.Detail) : FString());
			Html += FString::Printf(TEXT("<div class=\"%s%s\" style=\"%s\">"), *Class, Line.bEnabled ? TEXT("") : TEXT(" disabled"), *Style);
			const FString* Picture = Pictures.Find(Line.Widget.Get());
			if (Picture != nullptr)
			{
				Html += FString::Printf(TEXT("<img class=\"shot\" src=\"%s\">"), *Escape(*Picture));
				SkipChildren(Line.Depth);
			}
			else
			{
				Html += OwnContent(Line, Type);
				DrawChildren(Line, Class);
			}
			Html += Type == TEXT("SWindow") || Type == TEXT("SDockTab") ? TEXT("</div></div>") : TEXT("</div>");
		}

		void DrawChildren(const FWidgetLine& Parent, const FString& ParentClass)
		{
			while (Index < Lines.Num() && Lines[Index].Depth > Parent.Depth)
			{
				const FHostSlot* Slot = Parent.Widget->HostFindSlot(*Lines[Index].Widget);
				const bool bFillsVertically = Slot == nullptr || Slot->VAlignment == VAlign_Fill;
				Html += FString::Printf(TEXT("<div class=\"slot%s\" style=\"%s\">"), bFillsVertically ? TEXT(" vfill") : TEXT(""),
					Slot != nullptr ? *SlotStyle(*Slot, ParentClass) : TEXT(""));
				DrawWidget();
				Html += TEXT("</div>");
			}
		}

		void SkipChildren(int32 Depth)
		{
			while (Index < Lines.Num() && Lines[Index].Depth > Depth)
			{
				++Index;
			}
		}

		static FString ClassOf(const FWidgetLine& Line, const FString& Type)
		{
			static const TMap<FString, FString> Classes = {
				{ TEXT("SWindow"), TEXT("window") },
				{ TEXT("SDockTab"), TEXT("dock") },
				{ TEXT("SVerticalBox"), TEXT("vbox") },
				{ TEXT("SHorizontalBox"), TEXT("hbox") },
				{ TEXT("SScrollBox"), TEXT("vbox scroll") },
				{ TEXT("SOverlay"), TEXT("overlay") },
				{ TEXT("SBox"), TEXT("box") },
				{ TEXT("STextBlock"), TEXT("text") },
				{ TEXT("SButton"), TEXT("button") },
				{ TEXT("SCheckBox"), TEXT("check") },
				{ TEXT("SProgressBar"), TEXT("bar") },
				{ TEXT("SEditableTextBox"), TEXT("input") },
				{ TEXT("SMultiLineEditableTextBox"), TEXT("input multi") },
				{ TEXT("SListView"), TEXT("list") },
				{ TEXT("STableRow"), TEXT("row") },
				{ TEXT("SImage"), TEXT("image") },
				{ TEXT("SSpacer"), TEXT("spacer") },
				{ TEXT("SExpandableArea"), TEXT("expand") },
				{ TEXT("SWebBrowser"), TEXT("web") },
			};
			if (Type == TEXT("SBorder"))
			{
				// The brush's name is the class, so the panel brushes get their colour.
				return TEXT("border ") + Escape(Line.Description.Detail);
			}
			const FString* Class = Classes.Find(Type);
			return Class != nullptr ? *Class : FString(TEXT("widget"));
		}

		/** What the widget shows of its own, before its children. */
		static FString OwnContent(const FWidgetLine& Line, const FString& Type)
		{
			const UE::Host::FWidgetDescription& Description = Line.Description;
			if (Type == TEXT("SWindow"))
			{
				return FString::Printf(TEXT("<div class=\"title\">%s</div><div class=\"client\">"), *Escape(Description.Text));
			}
			if (Type == TEXT("SDockTab"))
			{
				return FString::Printf(TEXT("<div class=\"tabwell\"><span class=\"tablabel\">%s</span></div><div class=\"tabbody\">"),
					*Escape(Description.Text));
			}
			if (Type == TEXT("STextBlock"))
			{
				return FString::Printf(TEXT("<span style=\"%s\">%s</span>"), *FontStyle(Description.Detail), *Escape(Description.Text));
			}
			if (Description.bHasCheckState)
			{
				static const TCHAR* const States[] = { TEXT("unchecked"), TEXT("checked"), TEXT("undetermined") };
				return FString::Printf(TEXT("<span class=\"mark %s%s\"></span>"), States[FMath::Min<int32>(static_cast<int32>(Description.CheckState), 2)],
					Description.Detail.Contains(TEXT("Radio")) ? TEXT(" radio") : TEXT(""));
			}
			if (Description.bHasProgress)
			{
				return Description.Progress.IsSet()
					? FString::Printf(TEXT("<div class=\"fill\" style=\"width:%.1f%%\"></div>"), FMath::Clamp(Description.Progress.GetValue(), 0.0f, 1.0f) * 100.0f)
					: FString(TEXT("<div class=\"fill busy\"></div>"));
			}
			if (Type == TEXT("SEditableTextBox") || Type == TEXT("SMultiLineEditableTextBox"))
			{
				const FString Hint = StaticCastSharedPtr<SHostEditableTextBase>(Line.Widget)->GetHintText().ToString();
				return Description.Text.IsEmpty() ? FString::Printf(TEXT("<span class=\"hint\">%s</span>"), *Escape(Hint)) : Escape(Description.Text);
			}
			if (Type == TEXT("SExpandableArea"))
			{
				return FString::Printf(TEXT("<div class=\"exphead\">%s %s</div>"), Description.Detail == TEXT("collapsed") ? TEXT("&#9656;") : TEXT("&#9662;"),
					*Escape(Description.Text));
			}
			if (Type == TEXT("SWebBrowser"))
			{
				return Escape(Description.Text);
			}
			return FString();
		}

		const TArray<FWidgetLine>& Lines;
		const TMap<const SWidget*, FString>& Pictures;
		int32 Index = 0;
		FString Html;
	};
}

namespace UE::Host
{
	FString DrawWidgetsAsHtml(const TSharedRef<SWidget>& Root, const TMap<const SWidget*, FString>& Pictures)
	{
		const TArray<FWidgetLine> Lines = WalkWidgets(Root);
		return FString::Printf(TEXT("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>%s</style></head><body>%s</body></html>"), PageStyle,
			*FHtmlDrawer(Lines, Pictures).Draw());
	}
}
