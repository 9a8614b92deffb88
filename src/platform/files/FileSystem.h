#pragma once
// Whole-file operations behind one small interface, so that code which reads or writes whole files
// runs on the disk in the program and on memory (with faults injected) in tests.
//
// Paths are used as given. Every failure raises: engine::FileNotFoundException when a file to read
// is missing, engine::IOException (its message names the path and the system's reason) otherwise.
// No operation creates missing parent folders except CreateFolders.
//
//   ReadAll          the whole file's bytes
//   Write            create or replace the file in place (a reader may see it half-written)
//   Append           add the bytes at the file's end, creating it when missing (one write call on
//                    the disk: lines appended by several writers do not interleave)
//   WriteAtomically  the file has its old content or the whole new one, never a mix (see AtomicFile.h)
//   WriteInPieces    the same for content that arrives in pieces (PieceWriter below): the pieces go
//                    to a temporary file beside the target, made as any new file is (0666 less the
//                    umask; a target that is there keeps its permission bits), flushed and renamed
//                    over the target by Commit; a writer that goes uncommitted leaves no file
//   Exists           a regular file is there
//   List             the regular files directly inside a folder, by name; a missing folder lists none
//   ListNames        the same as file names only (no path each, for folders of many files)
//   Remove           removes a file; false when there was none
//   RemoveFolder     removes a folder and everything under it (a link inside is removed, not
//                    followed); false when there was no folder
//   Rename           moves a file over another in one step (same file system)
//   FreeSpace        bytes still free for an unprivileged writer on the disk that holds the path
//   CreateFolders    makes a folder and its missing parents
//
// Open files and flushes, for code that works on a file as it grows (OpenFile.h):
//   EntryAt          what is at a path, a link not followed: nothing, a regular file (with its size),
//                    a folder, or something else (a link, a device); never raises
//   OpenForReading   a file to read at offsets
//   OpenForAppending a file to write at its end, created when missing (0666 less the umask), emptied
//                    first when asked
//   FlushAll         everything written to the disk that holds the folder reaches it (syncfs)
//   TryLockFolder    an exclusive advisory lock on an existing folder (flock on the folder itself), or
//                    none while another holder has it; a lock belongs to one open of the folder, so
//                    two processes conflict and so do two locks taken in one process; the kernel
//                    drops it when its holder dies. Raises when the folder cannot be opened.
// Flushes answer a std::error_code (empty: done) as the open files do.
//
// Implementations: DiskFileSystem.h (the disk) and MemoryFileSystem.h (memory with faults injected,
// for tests). Threads: both may be used from any thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files/OpenFile.h"

namespace files {

using Path = std::filesystem::path;

// A file being written in pieces (FileSystem::WriteInPieces). Write and Commit raise
// engine::IOException naming the file; after a failure the writer is spent and leaves no file.
// One thread at a time.
class PieceWriter {
public:
    virtual ~PieceWriter() = default;
    virtual void Write(std::string_view bytes) = 0;
    // The whole content takes the target's name.
    virtual void Commit() = 0;
};

// What is at a path (FileSystem::EntryAt).
struct Entry {
    enum class Type { None, File, Folder, Other };
    Type type = Type::None;
    uint64_t size = 0;       // of a regular file
    std::error_code error;   // why the look-up found nothing (with Type::None)
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual std::vector<uint8_t> ReadAll(const Path& file) = 0;
    std::string ReadText(const Path& file);
    virtual void Write(const Path& file, std::string_view bytes) = 0;
    virtual void Append(const Path& file, std::string_view bytes) = 0;
    virtual void WriteAtomically(const Path& file, std::string_view bytes) = 0;
    virtual std::unique_ptr<PieceWriter> WriteInPieces(const Path& file) = 0;
    virtual bool Exists(const Path& file) = 0;
    virtual std::vector<Path> List(const Path& folder) = 0;
    virtual std::vector<std::string> ListNames(const Path& folder) = 0;
    virtual bool Remove(const Path& file) = 0;
    virtual bool RemoveFolder(const Path& folder) = 0;
    virtual void Rename(const Path& from, const Path& to) = 0;
    virtual uint64_t FreeSpace(const Path& path) = 0;
    virtual void CreateFolders(const Path& folder) = 0;

    virtual Entry EntryAt(const Path& path) = 0;
    virtual std::unique_ptr<ReadableFile> OpenForReading(const Path& file) = 0;
    virtual std::unique_ptr<AppendableFile> OpenForAppending(const Path& file, bool emptyIt) = 0;
    virtual std::error_code FlushAll(const Path& folder) = 0;
    virtual std::unique_ptr<FolderLock> TryLockFolder(const Path& folder) = 0;
};

// The process's disk file system (stateless; shared).
FileSystem& Disk();

// Removes a file, for clean-ups that go on when they fail (what stays is checked before it counts):
// true when one was removed; a failure answers false, and `error`, when given, gets its text.
bool RemoveQuietly(FileSystem& fs, const Path& file, std::string* error = nullptr);

}  // namespace files
