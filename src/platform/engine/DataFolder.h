#pragma once
// The persistent data folder (settings store, caches, analytics), checked before anything uses it.
//
// CheckDataFolder tells why the folder cannot serve as the data folder, or nothing when it can: it
// exists or can be made, is a folder (a link to one counts), is writable (a write permission bit is
// set and the process may write there) and takes a written and flushed file (a full disk does not),
// and the settings store in it, when there is one, opens as a settings database. It leaves nothing
// behind: the probe file is removed, and so are the folders it had to make (the settings store and
// the rest are made on first use, so that a run stopped early writes nothing). Raises nothing.
//
// Threads: any; two checks of one folder at once do not disturb each other.
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// The reason as a clause ("it is not a folder", "it cannot be written: No space left on device").
std::optional<std::string> CheckDataFolder(const std::filesystem::path& folder);

}  // namespace engine
