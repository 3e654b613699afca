#pragma once

#include "CoreTypes.h"

/**
 * A file opened for mapping. Windows holds a mapped file as it holds a loaded module: it may be renamed, but not
 * deleted or written while the handle lives. Deleting the handle is the only way to close it.
 */
class IMappedFileHandle
{
public:
	explicit IMappedFileHandle(size_t InFileSize)
		: MappedFileSize(InFileSize)
	{
	}

	virtual ~IMappedFileHandle() = default;

	IMappedFileHandle(const IMappedFileHandle&) = delete;
	IMappedFileHandle& operator=(const IMappedFileHandle&) = delete;

	int64 GetFileSize() const
	{
		return static_cast<int64>(MappedFileSize);
	}

protected:
	size_t MappedFileSize;
};
