#pragma once

#include "CoreTypes.h"
#include "Serialization/Archive.h"

/** An archive over memory: the position is an offset into a byte array. */
class FMemoryArchive : public FArchive
{
public:
	virtual void Seek(int64 InPos) override { Offset = InPos; }
	virtual int64 Tell() override { return Offset; }
	virtual FString GetArchiveName() const override { return FString(TEXT("FMemoryArchive")); }

protected:
	FMemoryArchive() = default;

	int64 Offset = 0;
};
