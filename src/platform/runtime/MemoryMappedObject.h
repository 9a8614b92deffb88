#pragma once
// Maps a shared object from bytes in memory, without writing it to disk.
//
// The image goes into an anonymous memory file (ImageFile.h: memfd, close-on-exec, executable, sealed
// against change once written) and the dynamic loader opens it from /proc/self/fd/N with
// RTLD_NOW | RTLD_LOCAL: every symbol the object
// needs is bound at once (from the launcher executable, which exports its symbols, and the system
// libraries), and none of the object's own symbols enter the global scope. The object's static
// initialisers run inside this call.
//
// Nothing unmaps an object. Its memory file stays open for the rest of the process, unless the caller
// closes it with CloseMemoryFile (an object the runtime refuses after loading it). The dynamic loader
// recognises an object it has loaded by its path: once a memory file is closed, its descriptor's number
// comes back for a later file, so a later object is opened through another spelling of the path
// ("/proc/self/fd//N") and is never taken for the closed one.
//
// Raises engine::NotSupportedException when the kernel refuses executable memory files (for example
// vm.memfd_noexec = 2), engine::IOException when the image cannot be written, and
// runtime::BadImageFormatException with the loader's reason when it refuses the image, and
// engine::InvalidOperationException for an image file that is not sealed. Check the image with
// CheckImage first (for an image file, its sealed bytes): the dynamic loader trusts the headers it reads.
//
// Threads: any thread.
#include <cstdint>
#include <span>
#include <string>

#include "platform/runtime/ImageFile.h"

namespace runtime {

struct MappedObject {
    void* handle = nullptr;  // dlopen handle, never closed
    int fd = -1;             // the memory file
    std::string path;        // the path the loader opened it by (and knows it by)
};

// `label` names the memory file (shown in /proc/self/maps); it changes nothing else.
MappedObject MapSharedObject(std::span<const uint8_t> image, const std::string& label);
// Maps a sealed image file. Its descriptor passes to the returned object; when the loader refuses the
// image, the descriptor stays with `file`, which closes it when it goes.
MappedObject MapSharedObject(ImageFile&& file);

// Closes the memory file of `object`, which stays mapped; its path is not used for another object.
void CloseMemoryFile(MappedObject& object);

// The address of `symbol` when the object `handle` itself defines it (not one of its dependencies),
// else null.
const void* FindOwnSymbol(void* handle, const char* symbol);

}  // namespace runtime
