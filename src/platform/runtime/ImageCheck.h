#pragma once
// Checks of a module image made before any of it is mapped or run.
//
// The dynamic loader trusts what the image's headers and tables say: a wrong address in them ends the
// process inside the loader instead of failing the load. An image passes when:
//   - it is a 64-bit little-endian ELF shared object for the machine this launcher runs on, its program
//     header table and every segment's file bytes lie inside the image, and a loadable segment never
//     holds more file bytes than memory;
//   - its loadable segments are readable, sorted by address and do not share a memory page, each with
//     an alignment that is a power of two and a file offset congruent to its address modulo that
//     alignment and the page size;
//   - the dynamic segment (exactly one), the RELRO segment (inside a writable loadable segment), the
//     thread-local segment (an alignment that is a power of two, its initial image in loaded memory),
//     the program header segment (pointing at the program headers as loaded), the unwind table segment
//     and the property notes the loader reads lie in loaded memory;
//   - the tables the dynamic section points to pass the checks of DynamicCheck.h (strings, symbols,
//     hash tables, versions, relocations, init and fini functions).
// Bytes after the last byte the headers refer to (the padding of the module's encryption) are allowed
// and ignored.
//
// These checks refuse damaged, truncated and foreign images with a clear message; an image that passes
// is still native code that runs with the launcher's rights once it is loaded, and code or data that the
// loader does not read (a function body, the unwind tables) is not checked.
//
// Threads: any; the functions keep no state.
#include <cstddef>
#include <cstdint>
#include <span>

namespace runtime {

struct ImageLayout {
    size_t usedLength = 0;    // end of the last byte the ELF and program headers refer to
    size_t loadSegments = 0;  // number of PT_LOAD entries
};

// The ELF machine number of this build's target (EM_X86_64 or EM_AARCH64).
uint16_t HostMachine();

// Raises runtime::BadImageFormatException naming the first failed check.
ImageLayout CheckImage(std::span<const uint8_t> image);

}  // namespace runtime
