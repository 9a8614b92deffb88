#pragma once
// Free space of the disk that holds a folder.
//
// FreeSpaceProvider is how layers that write large files ask for it, so that tests can pretend a
// full disk. Callable from any thread.
#include <cstdint>
#include <filesystem>
#include <functional>

namespace files {

// Bytes available to this process on the disk holding `folder` (the nearest existing parent is asked
// when the folder does not exist yet). Raises engine::IOException when the system cannot tell.
uint64_t FreeSpace(const std::filesystem::path& folder);

using FreeSpaceProvider = std::function<uint64_t(const std::filesystem::path& folder)>;

}  // namespace files
