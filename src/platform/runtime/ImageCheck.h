#pragma once
// Checks of a module image made before any of it is mapped or run.
//
// An image passes when it is a 64-bit little-endian ELF shared object for the machine this launcher
// runs on, its program header table lies inside the image, it has at least one loadable segment and a
// dynamic segment, and every segment's file bytes lie inside the image (a loadable segment never
// holds more file bytes than memory). Bytes after the last byte the headers refer to (the padding of
// the module's encryption) are allowed and ignored.
//
// These checks refuse damaged, truncated and foreign images with a clear message; an image that passes
// is still native code that runs with the launcher's rights once it is loaded.
//
// Threads: any thread; the functions keep no state.
#include <cstddef>
#include <cstdint>
#include <span>

namespace runtime {

struct ImageLayout {
    size_t usedLength = 0;    // end of the last byte the ELF and program headers refer to
    size_t loadSegments = 0;  // number of PT_LOAD entries
};

// The ELF machine number of this build's target (EM_X86_64, EM_AARCH64, ...).
uint16_t HostMachine();

// Raises runtime::BadImageFormatException naming the first failed check.
ImageLayout CheckImage(std::span<const uint8_t> image);

}  // namespace runtime
