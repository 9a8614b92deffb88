#pragma once
// Whole-file writes that never leave a half-written target.
//
// The content goes to a temporary file in the target's own folder, is flushed to disk, and is then
// renamed over the target in one step. On any failure the temporary file is removed and the target
// keeps its previous content (or stays missing).
//
// A target that is a symbolic link is written through: the file the link points to (following every
// link on the way) gets the new content and the link stays a link. An existing target keeps its
// permission bits. A target that is read-only (no write permission bit set, or not writable by this
// process) is refused and left as it is, even though its folder would allow replacing it.
// Any thread may call it; two writers of the same target at once leave one of the two contents.
#include <string>
#include <string_view>

namespace files {

// Raises engine::IOException (message names the path and the system error) when the write fails or
// the target is read-only.
void WriteFileAtomically(const std::string& path, std::string_view content);

}  // namespace files
