#include "Delegates/DelegateInstancesImpl.h"
#include "Delegates/IDelegateInstance.h"

#include <atomic>

uint64 FDelegateHandle::GenerateNewID()
{
	// Starts at 1: zero means "unset". 64 bits never wrap in practice.
	static std::atomic<uint64> NextID{1};
	return NextID.fetch_add(1, std::memory_order_relaxed);
}

namespace UE::Delegates
{
	namespace
	{
		std::atomic<FIsUObjectAliveFunction> IsUObjectAliveHook{nullptr};
	}

	void SetIsUObjectAliveFunction(FIsUObjectAliveFunction Function)
	{
		IsUObjectAliveHook.store(Function);
	}

	bool IsUObjectAlive(const void* Object)
	{
		if (Object == nullptr)
		{
			return false;
		}
		const FIsUObjectAliveFunction Hook = IsUObjectAliveHook.load();
		return Hook == nullptr || Hook(Object);
	}
}
