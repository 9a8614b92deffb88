#pragma once
// Whole-file writes that never leave a half-written target.
//
// The content goes to a temporary file in the target's own folder, is flushed to disk, and is then
// renamed over the target in one step. On any failure the temporary file is removed and the target
// keeps its previous content (or stays missing).
#include <string>
#include <string_view>

namespace files {

// Raises engine::IOException (message names the path and the system error) when the write fails.
void WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace files
