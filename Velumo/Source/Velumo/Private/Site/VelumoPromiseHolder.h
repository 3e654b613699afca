#pragma once

#include "CoreMinimal.h"
#include "Async/Future.h"

/**
 * A promise that gets a value on every path: the first Fulfil wins, and a holder that goes without one fulfils with
 * its failed result. The engine checks that a promise is complete when it is destroyed, so work dropped half-way (a
 * request the HTTP module discards at shut-down, a session closed during sign-in) must still end its future.
 * Fulfil and the destructor never run at once: the owner fulfils on one thread and the last reference goes after.
 */
template <typename ResultType>
class TVelumoPromiseHolder
{
public:
	explicit TVelumoPromiseHolder(ResultType InFailed)
		: Failed(MoveTemp(InFailed))
	{
	}

	~TVelumoPromiseHolder()
	{
		Fulfil(MoveTemp(Failed));
	}

	TVelumoPromiseHolder(const TVelumoPromiseHolder&) = delete;
	TVelumoPromiseHolder& operator=(const TVelumoPromiseHolder&) = delete;

	TFuture<ResultType> GetFuture()
	{
		return Promise.GetFuture();
	}

	/** False when the promise already had its value; the later one is dropped. */
	bool Fulfil(ResultType Value)
	{
		if (bFulfilled)
		{
			return false;
		}
		bFulfilled = true;
		Promise.SetValue(MoveTemp(Value));
		return true;
	}

private:
	TPromise<ResultType> Promise;
	ResultType Failed;
	bool bFulfilled = false;
};
