#include "JsonGlobals.h"

#include "Modules/ModuleManager.h"
#include "Policies/JsonPrintPolicy.h"
#include "JsonText.h"

DEFINE_LOG_CATEGORY(LogJson);

IMPLEMENT_MODULE(FDefaultModuleImpl, Json);

namespace UE::Json::Private
{
	void WriteUtf8(FArchive* Stream, const FString& Text)
	{
		std::string Bytes = ToUtf8(Text);
		Stream->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
	}
}
