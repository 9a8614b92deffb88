#pragma once
// Maps a shared object from bytes in memory, without writing it to disk.
//
// The image goes into an anonymous memory file (memfd_create, close-on-exec, executable) and the
// dynamic loader opens it from /proc/self/fd/N with RTLD_NOW | RTLD_LOCAL: every symbol the object
// needs is bound at once (from the launcher executable, which exports its symbols, and the system
// libraries), and none of the object's own symbols enter the global scope. The object's static
// initialisers run inside this call.
//
// Nothing unmaps an object: the memory file stays open for the rest of the process. (The dynamic
// loader recognises an object it has loaded by its path; a closed descriptor's number would be used
// again by the next memory file, and the next image would be taken for this one.)
//
// Raises engine::NotSupportedException when the kernel refuses executable memory files (for example
// vm.memfd_noexec = 2), engine::IOException when the image cannot be written, and
// runtime::BadImageFormatException with the loader's reason when it refuses the image. Check the image
// with CheckImage first: the dynamic loader trusts the headers it reads.
//
// Threads: any thread.
#include <cstdint>
#include <span>
#include <string>

namespace runtime {

struct MappedObject {
    void* handle = nullptr;  // dlopen handle, never closed
    int fd = -1;             // the memory file, never closed
};

// `label` names the memory file (shown in /proc/self/maps); it changes nothing else.
MappedObject MapSharedObject(std::span<const uint8_t> image, const std::string& label);

// The address of `symbol` when the object `handle` itself defines it (not one of its dependencies),
// else null.
const void* FindOwnSymbol(void* handle, const char* symbol);

}  // namespace runtime
