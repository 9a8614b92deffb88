/*
 * Builds two helpers on the virtual calls of FileSystem, so they work with each implementation.
 */
#include "platform/files/FileSystem.h"

#include <exception>

namespace files {

std::string FileSystem::ReadText(const Path& file) {
    auto bytes = ReadAll(file);
    return std::string(bytes.begin(), bytes.end());
}

bool RemoveQuietly(FileSystem& fs, const Path& file, std::string* error) {
    try {
        return fs.Remove(file);
    } catch (const std::exception& e) {
        // Written only on failure: a file that was not there also answers false but leaves *error
        // untouched.
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace files
