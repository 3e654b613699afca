#pragma once

#include "CoreTypes.h"

/** Names one binding of a delegate, so it can be removed again. Unset until a bind or add returns it. */
class FDelegateHandle
{
public:
	enum EGenerateNewHandleType
	{
		GenerateNewHandle
	};

	FDelegateHandle() = default;

	explicit FDelegateHandle(EGenerateNewHandleType)
		: ID(GenerateNewID())
	{
	}

	[[nodiscard]] bool IsValid() const
	{
		return ID != 0;
	}

	void Reset()
	{
		ID = 0;
	}

	friend bool operator==(const FDelegateHandle& Lhs, const FDelegateHandle& Rhs)
	{
		return Lhs.ID == Rhs.ID;
	}

	friend uint32 GetTypeHash(const FDelegateHandle& Handle)
	{
		return static_cast<uint32>(Handle.ID) ^ static_cast<uint32>(Handle.ID >> 32);
	}

private:
	static CORE_API uint64 GenerateNewID();

	uint64 ID = 0;
};

/** What every bound delegate answers, whatever its signature. */
class IDelegateInstance
{
public:
	virtual ~IDelegateInstance() = default;

	[[nodiscard]] virtual FDelegateHandle GetHandle() const = 0;

	/** False once the object it is bound to (shared or UObject) is gone. */
	[[nodiscard]] virtual bool IsSafeToExecute() const = 0;

	/** True when bound to this object (raw, shared or UObject binding); lambdas have none. */
	[[nodiscard]] virtual bool HasSameObject(const void* InUserObject) const = 0;

	/** True when the binding can be dropped: its object has died. */
	[[nodiscard]] virtual bool IsCompactable() const
	{
		return !IsSafeToExecute();
	}
};
