#pragma once
// Whole-file reads and writes. HasFile and Delete pass file-system errors on; FileToBytes and
// BytesToFile log an error as an exception entry and answer nothing or false. Files are read, written
// and deleted (Delete also removes a folder with what it holds) through the current engine's file
// system (the disk when no engine runs). Any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Halcyra::Core {

class FileMgr {
public:
    static bool HasFile(const std::string& path);
    static void Delete(const std::string& path);
    // The whole file, or nothing (the error goes to the engine's exception log).
    static std::optional<std::vector<uint8_t>> FileToBytes(const std::string& fileUrl);
    // Writes the whole file; false (and the error logged as an exception) when it fails.
    static bool BytesToFile(const std::vector<uint8_t>& byteArray, const std::string& fileName);
};

}  // namespace Halcyra::Core
