#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"
#include "WebJSResponse.h"

#include "WebBrowserTestObjects.generated.h"

/** What a page reaches through BindUObject: answers by return value and through a response object. */
UCLASS(Transient)
class UWebBrowserTestBridge : public UObject
{
	GENERATED_BODY()

public:
	UFUNCTION()
	FString JoinWords(const FString& Left, const FString& Right, int32 Times)
	{
		FString Joined;
		for (int32 Index = 0; Index < Times; ++Index)
		{
			Joined += Left + TEXT("+") + Right + TEXT(";");
		}
		return Joined;
	}

	UFUNCTION()
	bool IsEven(int32 Value)
	{
		return Value % 2 == 0;
	}

	/** Answers later, when the test says so. */
	UFUNCTION()
	void AskLater(FWebJSResponse Response)
	{
		Pending.Add(Response);
	}

	UFUNCTION()
	void Remember(const FString& Value)
	{
		Remembered.Add(Value);
	}

	TArray<FWebJSResponse> Pending;
	TArray<FString> Remembered;
};
