#pragma once
// Files held in memory, for tests. Folders exist implicitly once a file is under them or
// CreateFolders named them. An open file follows its file as a descriptor does: through a rename, and
// past its removal (it then writes to no name). Faults can be injected: a free-space figure, and paths
// whose reads or writes fail with an I/O error (checked at every read or append of a file open there,
// so that a fault can strike a file mid-way; a write failure of a file fails its flush too, and one
// of a folder the flush of everything). Flushes do nothing else: memory has no disk to reach.
//
// Any thread: one lock guards the files, and the open files take it too. Open files and folder locks
// must go before the file system.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/files/FileSystem.h"

namespace files {

class MemoryFileSystem final : public FileSystem {
public:
    std::vector<uint8_t> ReadAll(const Path& file) override;
    void Write(const Path& file, std::string_view bytes) override;
    void Append(const Path& file, std::string_view bytes) override;
    void WriteAtomically(const Path& file, std::string_view bytes) override;
    std::unique_ptr<PieceWriter> WriteInPieces(const Path& file) override;
    bool Exists(const Path& file) override;
    std::vector<Path> List(const Path& folder) override;
    std::vector<std::string> ListNames(const Path& folder) override;
    bool Remove(const Path& file) override;
    bool RemoveFolder(const Path& folder) override;
    void Rename(const Path& from, const Path& to) override;
    uint64_t FreeSpace(const Path& path) override;
    void CreateFolders(const Path& folder) override;
    Entry EntryAt(const Path& path) override;
    std::unique_ptr<ReadableFile> OpenForReading(const Path& file) override;
    std::unique_ptr<AppendableFile> OpenForAppending(const Path& file, bool emptyIt) override;
    std::error_code FlushAll(const Path& folder) override;
    std::unique_ptr<FolderLock> TryLockFolder(const Path& folder) override;

    // Free space reported (default: a large figure); writes that would exceed it fail.
    void SetFreeSpace(uint64_t bytes);
    void FailReads(const Path& file);
    void FailWrites(const Path& file);
    // Ends the injected read and write failures (a disk that works again).
    void ClearFaults();
    size_t fileCount() const;

private:
    class OpenRead;
    class OpenAppend;
    class Lock;
    void CheckWritable(const Path& file, size_t size) const;
    bool IsFolder(const Path& p) const;  // under mutex_
    mutable std::mutex mutex_;
    // Shared with the files open on them, as an inode is.
    std::map<Path, std::shared_ptr<std::string>> files_;
    std::set<Path> locked_;
    std::set<Path> folders_;
    std::set<Path> failReads_, failWrites_;
    uint64_t freeSpace_ = uint64_t(1) << 40;
};

}  // namespace files
