#pragma once

#include "CoreMinimal.h"
#include "UObject/Object.h"

#include "VelumoSettings.generated.h"

UCLASS(config = EditorPerProjectUserSettings)
class VELUMO_API UVelumoSettings : public UObject
{
	GENERATED_BODY()

public:
	// Login and /api/plugin/*.
	UPROPERTY(config, EditAnywhere, Category = "Velumo", meta = (DisplayName = "BRINDLE address / BRINDLE 地址"))
	FString SiteBaseUrl = DefaultSiteBaseUrl;

	/** The page shown in the Velumo tab. */
	UPROPERTY(config, EditAnywhere, Category = "Velumo", meta = (DisplayName = "Velumo page / Velumo 页面"))
	FString PortalBaseUrl = DefaultPortalBaseUrl;

	UPROPERTY(config, EditAnywhere, Category = "Velumo", meta = (DisplayName = "Download folder / 下载目录", ToolTip = "Empty: a folder outside the project (Windows: %LOCALAPPDATA%\\Velumo\\Downloads). 留空：使用工程之外的默认目录。"))
	FString DownloadDirectory;

	/** Keep downloaded archives after a successful install. */
	UPROPERTY(config, EditAnywhere, Category = "Velumo", meta = (DisplayName = "Keep archives after installing / 安装后保留压缩包"))
	bool bKeepArchives = false;

	UPROPERTY(config, EditAnywhere, Category = "Velumo", meta = (DisplayName = "Language / 语言", ToolTip = "auto: follow the editor's language. zh: 中文. en: English. 修改后重启编辑器生效。", GetOptions = "GetLanguageOptions"))
	FString Language = TEXT("auto");

	UFUNCTION()
	static TArray<FString> GetLanguageOptions();

	/** The site's root when no config file names another: https, without a trailing slash. */
	static constexpr const TCHAR* DefaultSiteBaseUrl = TEXT("https://brindle-assets.com");
	/** The tab's page when no config file names another: the site's root followed by "/velumo/". */
	static constexpr const TCHAR* DefaultPortalBaseUrl = TEXT("https://brindle-assets.com/velumo/");
};
