/*
 * Declares the buffered file reader and writer archives that own a platform handle and report the
 * file name as the archive name.
 */
#pragma once

#include "CoreTypes.h"
#include "GenericPlatform/GenericPlatformFile.h"
#include "Serialization/Archive.h"

#include <memory>
#include <vector>

namespace UE::Host::Platform
{
	/** What IFileManager::CreateFileReader hands out: a buffered loading archive over a platform handle. */
	class FFileReaderArchive final : public FArchive
	{
	public:
		/* Takes ownership of InHandle. InSize is the byte count that bounds every read and is what
		   TotalSize reports. */
		FFileReaderArchive(IFileHandle* InHandle, const FString& InFilename, int64 InSize);
		virtual ~FFileReaderArchive() override;

		virtual void Serialize(void* V, int64 Length) override;
		virtual void Seek(int64 InPos) override;
		virtual int64 Tell() override { return Pos; }
		virtual int64 TotalSize() override { return Size; }
		virtual bool Close() override;
		virtual FString GetArchiveName() const override { return Filename; }

	private:
		bool Refill();

		std::unique_ptr<IFileHandle> Handle;
		FString Filename;
		/* Fixed at construction. The reader never asks the handle for its size. */
		int64 Size = 0;
		int64 Pos = 0;
		/* File offset of the first buffered byte. Together with BufferCount it defines the valid
		   window within Buffer. */
		int64 BufferBase = 0;
		std::vector<uint8> Buffer;
		int64 BufferCount = 0;
	};

	/** What IFileManager::CreateFileWriter hands out: a buffered saving archive that stops writing once in error. */
	class FFileWriterArchive final : public FArchive
	{
	public:
		/* Takes ownership of InHandle. InPos is only the starting value that Tell reports, and the
		   handle is not moved to it. */
		FFileWriterArchive(IFileHandle* InHandle, const FString& InFilename, int64 InPos);
		virtual ~FFileWriterArchive() override;

		virtual void Serialize(void* V, int64 Length) override;
		virtual void Seek(int64 InPos) override;
		virtual int64 Tell() override { return Pos; }
		virtual int64 TotalSize() override;
		virtual void Flush() override;
		virtual bool Close() override;
		virtual FString GetArchiveName() const override { return Filename; }

	private:
		bool FlushBuffer();

		std::unique_ptr<IFileHandle> Handle;
		FString Filename;
		/* Logical position, which runs ahead of the handle by the bytes still in Buffer. */
		int64 Pos = 0;
		/* Holds at most one window of pending bytes, since larger writes bypass it. */
		std::vector<uint8> Buffer;
	};
}
