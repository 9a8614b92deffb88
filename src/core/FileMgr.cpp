/*
 * Wraps the current file system in whole-file operations. Reading and writing run inside
 * engine::Guarded, which turns a thrown error into a log entry and a failure result, while the
 * other two calls run outside it.
 */
#include "core/FileMgr.h"

#include "platform/base/Exception.h"
#include "platform/base/Guarded.h"
#include "platform/engine/Engine.h"
#include "platform/files/FileSystem.h"

namespace Halcyra::Core {

bool FileMgr::HasFile(const std::string& path) { return engine::CurrentFiles().Exists(path); }

void FileMgr::Delete(const std::string& path) {
    files::FileSystem& files = engine::CurrentFiles();
    if (files.Exists(path)) {
        files.Remove(path);
    } else {
        // Any path that is not an existing file is treated as a folder, a missing path included.
        files.RemoveFolder(path);
    }
}

std::optional<std::vector<uint8_t>> FileMgr::FileToBytes(const std::string& fileUrl) {
    // Stays empty if the guarded block throws; an existing file of zero length gives an engaged,
    // empty vector instead.
    std::optional<std::vector<uint8_t>> bytes;
    engine::Guarded([&] {
        files::FileSystem& files = engine::CurrentFiles();
        if (!files.Exists(fileUrl)) throw engine::FileNotFoundException("Could not find file '" + fileUrl + "'.");
        try {
            bytes = files.ReadAll(fileUrl);
        } catch (engine::IOException&) {
            throw engine::IOException("Could not read file '" + fileUrl + "'.");
        }
    });
    return bytes;
}

bool FileMgr::BytesToFile(const std::vector<uint8_t>& byteArray, const std::string& fileName) {
    return engine::Guarded([&] {
        try {
            // The explicit size keeps zero bytes in the data from ending the text early.
            engine::CurrentFiles().Write(fileName, std::string_view(reinterpret_cast<const char*>(byteArray.data()), byteArray.size()));
        } catch (engine::IOException& e) {
            throw engine::IOException("Could not write file '" + fileName + "': " + e.Message());
        }
    });
}

}  // namespace Halcyra::Core
