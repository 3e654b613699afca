#include "Text/VelumoText.h"

#include "VelumoSettings.h"

#include "Internationalization/Culture.h"
#include "Internationalization/Internationalization.h"
#include "UObject/Class.h"

namespace
{
	struct FVelumoErrorRow
	{
		const TCHAR* Code;
		FVelumoErrorMessage Message;
	};

	const FVelumoErrorRow ErrorRows[] =
	{
		{ TEXT("not_logged_in"), { TEXT("Please log in to BRINDLE."), TEXT("请先登录 BRINDLE。") } },
		{ TEXT("membership_required"), { TEXT("This resource needs a cloud accelerator key."), TEXT("该资源需要配置云加速密钥。") } },
		{ TEXT("too_large_for_free"), { TEXT("Files this large need your own cloud accelerator key."), TEXT("文件超过免费下载的大小上限，请配置你自己的云加速密钥。") } },
		{ TEXT("cloud_api_not_bound"), { TEXT("Add a cloud accelerator key in the Velumo tab to download this file at full speed."), TEXT("请在 Velumo 标签页添加云加速密钥后高速下载该文件。") } },
		{ TEXT("email_verification_required"), { TEXT("Verify your BRINDLE email address first."), TEXT("请先在 BRINDLE 验证你的邮箱。") } },
		{ TEXT("account_disabled"), { TEXT("This BRINDLE account cannot download. Please contact support."), TEXT("该 BRINDLE 账号无法下载，请联系客服。") } },
		{ TEXT("quota_exhausted"), { TEXT("Your full-speed download allowance is used up for now."), TEXT("高速下载额度暂时已用完。") } },
		{ TEXT("invalid_request"), { TEXT("BRINDLE could not accept this request."), TEXT("BRINDLE 无法处理该请求。") } },
		{ TEXT("resource_unavailable"), { TEXT("This resource is no longer available."), TEXT("该资源已不可用。") } },
		{ TEXT("plugin_outdated"), { TEXT("This version of Velumo is too old. Please update the plugin."), TEXT("Velumo 插件版本过旧，请更新后再下载。") } },
		{ TEXT("free_quota_exhausted"), { TEXT("This 24-hour free download window is used up."), TEXT("本 24 小时免费额度已用完。") } },
		{ TEXT("rate_limited"), { TEXT("Too many requests. Try again in a moment."), TEXT("请求过于频繁，请稍后再试。") } },
		{ TEXT("network"), { TEXT("Cannot reach BRINDLE. Check your connection; the download will continue."), TEXT("无法连接 BRINDLE，请检查网络；下载会自动继续。") } },
		{ TEXT("server"), { TEXT("BRINDLE is not responding properly. Try again later."), TEXT("BRINDLE 暂时无法处理请求，请稍后再试。") } },
		{ TEXT("disk_space"), { TEXT("Not enough disk space: about three times the file's size is needed."), TEXT("磁盘空间不足：需要约为文件大小三倍的空间。") } },
		{ TEXT("corrupt"), { TEXT("The file arrived damaged twice. Please report this resource."), TEXT("文件两次下载均已损坏，请反馈该资源。") } },
		{ TEXT("ticket_rejected"), { TEXT("The download was refused. Try again later."), TEXT("下载被拒绝，请稍后再试。") } },
		{ TEXT("insecure_url"), { TEXT("The download address was not secure and was not used."), TEXT("下载地址不安全，已拒绝。") } },
		{ TEXT("write_failed"), { TEXT("Could not write to disk."), TEXT("无法写入磁盘。") } },
		{ TEXT("archive_encrypted"), { TEXT("This archive is password-protected and cannot be installed automatically."), TEXT("该压缩包带密码，无法自动安装。") } },
		{ TEXT("archive_unrecognized"), { TEXT("This file is not an archive Velumo can open."), TEXT("无法识别该压缩包格式。") } },
		{ TEXT("archive_corrupt"), { TEXT("The archive is damaged or incomplete."), TEXT("压缩包已损坏或不完整。") } },
		{ TEXT("archive_method_unsupported"), { TEXT("This archive uses a compression method this version of Velumo cannot read (pack it again with plain Deflate):"), TEXT("该压缩包使用了此版本 Velumo 无法读取的压缩方式（请改用普通的 Deflate 重新打包）：") } },
		{ TEXT("archive_unsafe"), { TEXT("The archive contains unsafe paths or links and was not extracted."), TEXT("压缩包含有不安全的路径或链接，已停止解压。") } },
		{ TEXT("archive_too_large"), { TEXT("The archive expands far beyond its size and was stopped."), TEXT("压缩包解压后体积异常，已停止。") } },
		{ TEXT("project_too_new"), { TEXT("This project was made with a newer Unreal Engine."), TEXT("该工程由更新版本的虚幻引擎创建。") } },
		{ TEXT("install_problems"), { TEXT("This package cannot be installed automatically:"), TEXT("该资源无法自动安装：") } },
		{ TEXT("update_corrupt"), { TEXT("The update did not arrive intact; nothing was changed. Try again."), TEXT("更新文件下载不完整，未做任何改动，请重试。") } },
		{ TEXT("update_mismatch"), { TEXT("The update does not match this editor; nothing was changed. Get it from the download page."), TEXT("更新包与当前引擎不匹配，未做任何改动，请到下载页面获取。") } },
		{ TEXT("update_not_writable"), { TEXT("Velumo cannot write to its own folder (it may need administrator rights). The download page has been opened."), TEXT("无法写入插件所在目录（可能需要管理员权限），已为你打开下载页面。") } },
		{ TEXT("update_failed"), { TEXT("The update could not be installed; the current version is unchanged."), TEXT("更新安装失败，当前版本保持不变。") } },
		{ TEXT("import_failed"), { TEXT("Unreal could not import these files."), TEXT("虚幻引擎无法导入这些文件。") } },
		{ TEXT("secret_store_failed"), { TEXT("Your BRINDLE sign-in could not be saved on this computer. Please log in again."), TEXT("无法在本机保存 BRINDLE 登录信息，请重新登录。") } },
		{ TEXT("secret_store_unavailable"), { TEXT("Your BRINDLE sign-in could not be read on this computer (the keyring may be locked or busy). Try again in a moment."), TEXT("暂时无法在本机读取 BRINDLE 登录信息（密钥环可能已锁定或正忙），请稍后再试。") } },
		{ TEXT("sign_in_busy"), { TEXT("Another Unreal Editor is changing your BRINDLE sign-in. Try again in a moment."), TEXT("另一个虚幻编辑器正在更新 BRINDLE 登录信息，请稍后再试。") } },
		{ TEXT("sign_out_failed"), { TEXT("Your BRINDLE sign-in could not be removed from this computer. Please log out again."), TEXT("无法从本机清除 BRINDLE 登录信息，请再次退出登录。") } },
	};

	const FVelumoErrorMessage FallbackMessage = { TEXT("Something went wrong. Please try again."), TEXT("出现问题，请重试。") };

	TMap<FString, FVelumoErrorMessage> BuildMessageTable()
	{
		TMap<FString, FVelumoErrorMessage> Table;
		Table.Reserve(UE_ARRAY_COUNT(ErrorRows));
		for (const FVelumoErrorRow& Row : ErrorRows)
		{
			Table.Add(Row.Code, Row.Message);
		}
		return Table;
	}
}

bool FVelumoText::IsChineseUi()
{
	const FString Language = GetDefault<UVelumoSettings>()->Language;
	if (Language.Equals(TEXT("zh"), ESearchCase::IgnoreCase))
	{
		return true;
	}
	if (Language.Equals(TEXT("en"), ESearchCase::IgnoreCase))
	{
		return false;
	}
	return FInternationalization::Get().GetCurrentLanguage()->GetName().StartsWith(TEXT("zh"), ESearchCase::IgnoreCase);
}

FText FVelumoText::PickText(const TCHAR* English, const TCHAR* Chinese)
{
	return PickTextByFlag(English, Chinese, IsChineseUi());
}

FText FVelumoText::PickTextByFlag(const TCHAR* English, const TCHAR* Chinese, bool bChinese)
{
	// Both forms are already in the user's language; nothing here is for the localization gatherer.
	return FText::AsCultureInvariant(FString(bChinese ? Chinese : English));
}

bool FVelumoText::HasMessageForCode(const FString& Code)
{
	return GetMessageTable().Contains(Code);
}

FText FVelumoText::MessageForCode(const FString& Code)
{
	const FVelumoErrorMessage* Message = GetMessageTable().Find(Code);
	if (!Message)
	{
		Message = &FallbackMessage;
	}
	return PickText(Message->English, Message->Chinese);
}

const TMap<FString, FVelumoErrorMessage>& FVelumoText::GetMessageTable()
{
	// FString keys hash and compare without case, which is what makes "Network" find "network".
	static const TMap<FString, FVelumoErrorMessage> Table = BuildMessageTable();
	return Table;
}
