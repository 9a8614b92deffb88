/*
 * Declares the disk-backed side of the FileSystem interface. The class holds no data members, so
 * one object can serve many callers and nothing carries over from one call to the next except what
 * is on the disk. Work that spans several calls lives in the objects handed out instead, such as a
 * PieceWriter, an open file or a FolderLock, which the caller owns through a unique_ptr.
 */
#pragma once
// The file system of the real disk (FileSystem.h): any thread; it keeps no state.
#include "platform/files/FileSystem.h"

namespace files {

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
};

}  // namespace files
