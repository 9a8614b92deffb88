/*
 * Reports the bytes an unprivileged writer can still use on a folder's disk, asking the nearest
 * existing ancestor.
 */
#include "platform/files/FreeSpace.h"

#include "platform/base/Exception.h"

namespace files {

uint64_t FreeSpace(const std::filesystem::path& folder) {
    std::filesystem::path probe = folder.empty() ? std::filesystem::path(".") : folder;
    std::error_code ec;
    // The root is its own parent, so the last test ends the climb there.
    while (!std::filesystem::exists(probe, ec) && probe.has_parent_path() && probe.parent_path() != probe)
        probe = probe.parent_path();
    auto info = std::filesystem::space(probe, ec);
    if (ec) throw engine::IOException("Cannot tell the free space of '" + folder.string() + "': " + ec.message());
    return info.available;
}

}  // namespace files
