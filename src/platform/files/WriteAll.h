#pragma once
// Writes all of `size` bytes to the open descriptor `fd`, going on after short writes and
// interruptions. Answers 0, or the errno of the write that failed (EIO for a write that took
// nothing). Any thread.
#include <cstddef>

namespace files {

int WriteAll(int fd, const void* data, size_t size);

}  // namespace files
