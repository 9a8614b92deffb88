#pragma once
// The memory a loaded module occupies, as the dynamic loader reports it: the loadable segments of the
// module's link map (dl_iterate_phdr) at their run-time addresses, with their protections.
//
// The descriptor check asks it before it reads any pointer the module hands over: a pointer is read
// only when the bytes it points to lie inside one readable segment of the module, a method entry is
// called only when it lies inside one of the module's executable segments.
//
// The module's memory is read byte by byte outside the address sanitizer's checks: a sanitizer build
// of a module poisons the gaps between its globals, which a damaged pointer may reach while it still
// points into the module.
//
// Raises runtime::BadImageFormatException from Of() when the loader reports no segments for the handle.
//
// Threads: any; immutable after Of().
#include <cstddef>
#include <cstdint>
#include <vector>

namespace runtime {

class ModuleMemory {
public:
    struct Range {
        uintptr_t begin = 0;
        uintptr_t end = 0;
        uint32_t flags = 0;  // PF_R, PF_W, PF_X
    };

    // The segments of the object opened as `handle` (a dlopen handle).
    static ModuleMemory Of(void* handle);
    explicit ModuleMemory(std::vector<Range> ranges) : ranges_(std::move(ranges)) {}

    // Bytes readable from `p` to the end of the module segment that holds it (0 when none does).
    size_t ReadableFrom(const void* p) const;
    bool Readable(const void* p, size_t length) const { return length == 0 ? ReadableFrom(p) > 0 : ReadableFrom(p) >= length; }
    bool Executable(const void* p) const;
    // Copies `length` bytes at `from` when they lie in one readable segment; false (nothing copied)
    // otherwise.
    bool Copy(const void* from, size_t length, void* to) const;
    // The length of the zero-terminated string at `p`, looking at most at `limit` bytes (then `limit`),
    // which the caller has checked to be readable.
    static size_t LengthWithin(const char* p, size_t limit);

private:
    std::vector<Range> ranges_;
};

}  // namespace runtime
