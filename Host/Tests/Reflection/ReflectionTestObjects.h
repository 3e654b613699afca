#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "UObject/ObjectPtr.h"

#include <memory>

#include "ReflectionTestObjects.generated.h"

UENUM()
enum class EReflectionTestMode : uint8
{
	Off,
	Fast UMETA(DisplayName = "Fast mode"),
	Careful = 5,
};

USTRUCT()
struct FReflectionTestPoint
{
	GENERATED_BODY()

	UPROPERTY()
	int32 X = 0;

	UPROPERTY()
	FString Label;

	bool operator==(const FReflectionTestPoint& Other) const
	{
		return X == Other.X && Label.Equals(Other.Label);
	}
};

/** A value the reflection does not describe: reaches a function as an opaque parameter. */
struct FReflectionTestResponse
{
	std::shared_ptr<FString> Answer = std::make_shared<FString>();
};

/** Config-backed like the plugin's settings. */
UCLASS(config = EditorPerProjectUserSettings)
class UReflectionTestSettings : public UObject
{
	GENERATED_BODY()

public:
	UReflectionTestSettings();

	// Login and /api/plugin/*.
	UPROPERTY(config, EditAnywhere, Category = "Test", meta = (DisplayName = "Site / 站点"))
	FString SiteBaseUrl;

	UPROPERTY(config, EditAnywhere, Category = "Test", meta = (DisplayName = "Language", ToolTip = "auto: follow the editor. 中文: \"zh\".", GetOptions = "GetLanguageOptions"))
	FString Language = TEXT("auto");

	// Keep downloaded archives
	// after a successful install.
	UPROPERTY(config, EditAnywhere, Category = "Test")
	bool bKeepArchives = false;

	UPROPERTY(config)
	int32 RetryCount = 3;

	UPROPERTY(config)
	TArray<FString> Mirrors;

	UPROPERTY(config)
	EReflectionTestMode Mode = EReflectionTestMode::Off;

	UPROPERTY(config)
	FReflectionTestPoint Anchor;

	UPROPERTY()
	FString NotInConfig = TEXT("constructor");

	UFUNCTION()
	static TArray<FString> GetLanguageOptions();
};

/** Script-bridge-like: functions called by name with arguments. */
UCLASS(Transient)
class UReflectionTestBridge : public UObject
{
	GENERATED_BODY()

public:
	/** Joins its arguments. */
	UFUNCTION(meta = (ToolTip = "Joins the two."))
	FString Join(const FString& Left, const FString& Right) const;

	UFUNCTION()
	int32 Add(int32 A, int32 B = 10);

	UFUNCTION()
	bool Invert(bool bValue)
	{
		return !bValue;
	}

	UFUNCTION()
	void Remember(FString Value);

	UFUNCTION()
	void Answer(FReflectionTestResponse Response);

	/** Not reflected: a target for delegate bindings. */
	void Touch()
	{
		++Touches;
	}

	UPROPERTY()
	TObjectPtr<UObject> Held;

	UPROPERTY()
	TArray<UObject*> HeldList;

	FString Remembered;
	int32 Touches = 0;

private:
	UFUNCTION()
	FString Secret() const
	{
		return TEXT("hidden");
	}
};
