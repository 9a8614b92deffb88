#pragma once
// Files held open, for code that works on a file over time rather than whole (FileSystem.h opens
// them): a file read at offsets while it may still grow, a file written at its end as bytes arrive,
// and the lock of a folder.
//
// Errors: reads, appends, truncation and closing answer a std::error_code (the system's reason; an
// empty code is success) instead of raising. They run per chunk on network and worker threads, and
// their callers turn a failure into a status of their own. Opening raises (FileSystem.h).
//
// Threads: a ReadableFile may be read from several threads at once. An AppendableFile is used by one
// thread at a time. A FolderLock may be dropped on any thread. Each must go before the file system
// that opened it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

namespace files {

class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    // The file's size when it was opened.
    virtual uint64_t size() const = 0;
    // Reads from `offset` until `out` is full or the file ends; `got` is the number of bytes read
    // (fewer than asked only at the file's end, 0 past it). Bytes appended to the file through another
    // handle are read as soon as that append returned.
    virtual std::error_code ReadAt(uint64_t offset, std::span<uint8_t> out, size_t& got) const = 0;
};

class AppendableFile {
public:
    virtual ~AppendableFile() = default;  // closes the file; an error closing it goes unreported
    // Writes all of `bytes` at the file's end (through short writes and interruptions; no buffer of
    // its own, so a reader sees them once this returns).
    virtual std::error_code Append(std::span<const uint8_t> bytes) = 0;
    // Empties the file; the next append writes at its start.
    virtual std::error_code Truncate() = 0;
    // Closes the file and answers the error closing reported (a write the system deferred). Once
    // closed, every call answers an error.
    virtual std::error_code Close() = 0;
};

// Held while it lives: FileSystem::TryLockFolder.
class FolderLock {
public:
    virtual ~FolderLock() = default;
};

}  // namespace files
