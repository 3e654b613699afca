/*
 * Buffered FArchive readers and writers over an owned platform file handle. The reader serves
 * requests from a 64 KiB window that Refill reloads at the current position. A request of at least
 * a window's size that starts outside the window bypasses the window and goes straight to the
 * handle. The writer gathers small writes and pushes them out on overflow, Seek, TotalSize, Flush
 * and Close. Once either archive is in error, it returns zeros or drops writes. Both release the
 * handle in Close, which their destructors call.
 */
#include "HostPlatform/HostFileArchives.h"

#include <algorithm>
#include <cstring>

namespace UE::Host::Platform
{
	namespace
	{
		constexpr int64 ArchiveBufferSize = 64 * 1024;
	}

	FFileReaderArchive::FFileReaderArchive(IFileHandle* InHandle, const FString& InFilename, int64 InSize)
		: Handle(InHandle)
		, Filename(InFilename)
		, Size(InSize)
	{
		SetIsLoading(true);
		SetIsPersistent(true);
	}

	FFileReaderArchive::~FFileReaderArchive()
	{
		Close();
	}

	bool FFileReaderArchive::Refill()
	{
		// Caps the window at the bytes left in the file. For example, Size 100000 and Pos 70000
		// give a Count of 30000. At or past the end Count is zero and the refill fails.
		const int64 Count = std::min<int64>(ArchiveBufferSize, Size - Pos);
		if (Count <= 0 || !Handle || !Handle->Seek(Pos))
		{
			return false;
		}
		// The storage always gets the full window capacity. BufferCount records how much of it is
		// valid.
		Buffer.resize(static_cast<size_t>(ArchiveBufferSize));
		if (!Handle->Read(Buffer.data(), Count))
		{
			return false;
		}
		// The window position is updated only after a successful read, so a failed refill leaves
		// the old window intact.
		BufferBase = Pos;
		BufferCount = Count;
		return true;
	}

	void FFileReaderArchive::Serialize(void* V, int64 Length)
	{
		uint8* Dest = static_cast<uint8*>(V);
		if (Length <= 0)
		{
			return;
		}
		// The whole request is checked up front, so a read that overruns the end yields zeros for
		// all of it rather than a partial copy.
		if (IsError() || Pos + Length > Size)
		{
			// Reading past the end is a fault of the file, not a crash: hand out zeros and mark the archive.
			std::memset(Dest, 0, static_cast<size_t>(Length));
			SetError();
			return;
		}
		while (Length > 0)
		{
			const bool bInBuffer = Pos >= BufferBase && Pos < BufferBase + BufferCount;
			// A large read that starts outside the window goes directly into Dest and leaves the
			// window untouched. A read that starts inside the window copies that part first and
			// loops, so its remainder can still take this path.
			if (!bInBuffer && Length >= ArchiveBufferSize)
			{
				if (!Handle || !Handle->Seek(Pos) || !Handle->Read(Dest, Length))
				{
					std::memset(Dest, 0, static_cast<size_t>(Length));
					SetError();
					return;
				}
				Pos += Length;
				return;
			}
			if (!bInBuffer && !Refill())
			{
				std::memset(Dest, 0, static_cast<size_t>(Length));
				SetError();
				return;
			}
			const int64 Offset = Pos - BufferBase;
			// Takes only what the window holds past Pos. The loop then refills at the new position
			// for the rest.
			const int64 Chunk = std::min<int64>(Length, BufferCount - Offset);
			std::memcpy(Dest, Buffer.data() + Offset, static_cast<size_t>(Chunk));
			Dest += Chunk;
			Pos += Chunk;
			Length -= Chunk;
		}
	}

	void FFileReaderArchive::Seek(int64 InPos)
	{
		// Pos equal to Size is allowed, which places the archive at the end. The handle is not
		// moved here because Refill and the direct path seek before reading.
		if (InPos < 0 || InPos > Size)
		{
			SetError();
			return;
		}
		Pos = InPos;
	}

	bool FFileReaderArchive::Close()
	{
		// After this, Refill and the direct path fail because the handle is null, so later reads
		// return zeros and set the error.
		Handle.reset();
		return !IsError();
	}

	FFileWriterArchive::FFileWriterArchive(IFileHandle* InHandle, const FString& InFilename, int64 InPos)
		: Handle(InHandle)
		, Filename(InFilename)
		, Pos(InPos)
	{
		SetIsSaving(true);
		SetIsPersistent(true);
		Buffer.reserve(static_cast<size_t>(ArchiveBufferSize));
	}

	FFileWriterArchive::~FFileWriterArchive()
	{
		Close();
	}

	bool FFileWriterArchive::FlushBuffer()
	{
		if (Buffer.empty())
		{
			// With nothing buffered, this reports the current state, so an archive in error still
			// returns false.
			return !IsError();
		}
		const bool bWritten = !IsError() && Handle && Handle->Write(Buffer.data(), static_cast<int64>(Buffer.size()));
		// The buffer is cleared even when the write fails, so the unwritten bytes are discarded
		// and the sticky error marks the loss.
		Buffer.clear();
		if (!bWritten)
		{
			SetError();
		}
		return bWritten;
	}

	void FFileWriterArchive::Serialize(void* V, int64 Length)
	{
		if (IsError() || Length <= 0)
		{
			return;
		}
		const uint8* Source = static_cast<const uint8*>(V);
		// Pos counts bytes accepted, including bytes still buffered, so Tell includes them before
		// they reach the handle.
		Pos += Length;
		if (Length >= ArchiveBufferSize)
		{
			// Buffered bytes are written first so that a large direct write lands after them in
			// file order.
			if (FlushBuffer() && !Handle->Write(Source, Length))
			{
				SetError();
			}
			return;
		}
		// For example, with 60000 bytes buffered, a 10000-byte write flushes the 60000 first and
		// then starts a fresh buffer.
		if (static_cast<int64>(Buffer.size()) + Length > ArchiveBufferSize)
		{
			FlushBuffer();
		}
		Buffer.insert(Buffer.end(), Source, Source + Length);
	}

	void FFileWriterArchive::Seek(int64 InPos)
	{
		// Flushing first makes pending bytes land at the old position before the handle moves.
		if (!FlushBuffer() || !Handle || !Handle->Seek(InPos))
		{
			SetError();
			return;
		}
		Pos = InPos;
	}

	int64 FFileWriterArchive::TotalSize()
	{
		// Flushing makes the handle's size include buffered bytes. A closed archive reports
		// INDEX_NONE.
		FlushBuffer();
		return Handle ? Handle->Size() : static_cast<int64>(INDEX_NONE);
	}

	void FFileWriterArchive::Flush()
	{
		if (FlushBuffer() && Handle && !Handle->Flush())
		{
			SetError();
		}
	}

	bool FFileWriterArchive::Close()
	{
		if (Handle)
		{
			// Close can run twice, through an explicit call and then the destructor. The second
			// call skips this block because the handle is already gone.
			FlushBuffer();
			Handle.reset();
		}
		return !IsError();
	}
}
