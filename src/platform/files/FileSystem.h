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
//   Remove           removes a file; false when there was none
//   RemoveFolder     removes a folder and everything under it (a link inside is removed, not
//                    followed); false when there was no folder
//   Rename           moves a file over another in one step (same file system)
//   FreeSpace        bytes still free for an unprivileged writer on the disk that holds the path
//   CreateFolders    makes a folder and its missing parents
//
// Threads: DiskFileSystem may be used from any thread. MemoryFileSystem guards its state with a
// lock, so it may be too.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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
    virtual bool Remove(const Path& file) = 0;
    virtual bool RemoveFolder(const Path& folder) = 0;
    virtual void Rename(const Path& from, const Path& to) = 0;
    virtual uint64_t FreeSpace(const Path& path) = 0;
    virtual void CreateFolders(const Path& folder) = 0;
};

// The real disk.
class DiskFileSystem final : public FileSystem {
public:
    std::vector<uint8_t> ReadAll(const Path& file) override;
    void Write(const Path& file, std::string_view bytes) override;
    void Append(const Path& file, std::string_view bytes) override;
    void WriteAtomically(const Path& file, std::string_view bytes) override;
    std::unique_ptr<PieceWriter> WriteInPieces(const Path& file) override;
    bool Exists(const Path& file) override;
    std::vector<Path> List(const Path& folder) override;
    bool Remove(const Path& file) override;
    bool RemoveFolder(const Path& folder) override;
    void Rename(const Path& from, const Path& to) override;
    uint64_t FreeSpace(const Path& path) override;
    void CreateFolders(const Path& folder) override;
};

// The process's disk file system (stateless; shared).
FileSystem& Disk();

// Files held in memory, for tests. Folders exist implicitly once a file is under them or
// CreateFolders named them. Faults can be injected: a free-space figure, and paths whose reads or
// writes fail with an I/O error.
class MemoryFileSystem final : public FileSystem {
public:
    std::vector<uint8_t> ReadAll(const Path& file) override;
    void Write(const Path& file, std::string_view bytes) override;
    void Append(const Path& file, std::string_view bytes) override;
    void WriteAtomically(const Path& file, std::string_view bytes) override;
    std::unique_ptr<PieceWriter> WriteInPieces(const Path& file) override;
    bool Exists(const Path& file) override;
    std::vector<Path> List(const Path& folder) override;
    bool Remove(const Path& file) override;
    bool RemoveFolder(const Path& folder) override;
    void Rename(const Path& from, const Path& to) override;
    uint64_t FreeSpace(const Path& path) override;
    void CreateFolders(const Path& folder) override;

    // Free space reported (default: a large figure); writes that would exceed it fail.
    void SetFreeSpace(uint64_t bytes);
    void FailReads(const Path& file);
    void FailWrites(const Path& file);
    size_t fileCount() const;

private:
    void CheckWritable(const Path& file, size_t size) const;
    mutable std::mutex mutex_;
    std::map<Path, std::string> files_;
    std::set<Path> folders_;
    std::set<Path> failReads_, failWrites_;
    uint64_t freeSpace_ = uint64_t(1) << 40;
};

}  // namespace files
