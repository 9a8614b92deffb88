#include "platform/runtime/ModuleMemory.h"

#include <dlfcn.h>
#include <link.h>

#include "platform/runtime/BadImageFormatException.h"

namespace runtime {

ModuleMemory ModuleMemory::Of(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        throw BadImageFormatException("module descriptor: the dynamic loader knows no link map of the module");
    struct Search {
        const link_map* map;
        std::vector<Range> ranges;
    } search{map, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_addr != s->map->l_addr || info->dlpi_name != s->map->l_name) return 0;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) continue;
                const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
                s->ranges.push_back({begin, begin + ph.p_memsz, ph.p_flags});
            }
            return 1;
        },
        &search);
    if (search.ranges.empty())
        throw BadImageFormatException("module descriptor: the dynamic loader reports no loaded segments of the module");
    return ModuleMemory(std::move(search.ranges));
}

size_t ModuleMemory::ReadableFrom(const void* p) const {
    const auto at = reinterpret_cast<uintptr_t>(p);
    for (const Range& r : ranges_)
        if ((r.flags & PF_R) != 0 && at >= r.begin && at < r.end) return r.end - at;
    return 0;
}

#if defined(__clang__) || defined(__GNUC__)
#define HALCYRA_UNSANITIZED_READS __attribute__((no_sanitize("address", "hwaddress")))
#else
#define HALCYRA_UNSANITIZED_READS
#endif

namespace {
// Byte by byte through a volatile pointer, so that the compiler makes no library call of the loop.
HALCYRA_UNSANITIZED_READS void CopyBytes(const void* from, size_t length, void* to) {
    const volatile uint8_t* in = static_cast<const volatile uint8_t*>(from);
    auto* out = static_cast<uint8_t*>(to);
    for (size_t i = 0; i < length; ++i) out[i] = in[i];
}
}  // namespace

HALCYRA_UNSANITIZED_READS size_t ModuleMemory::LengthWithin(const char* p, size_t limit) {
    const volatile char* in = p;
    size_t n = 0;
    while (n < limit && in[n] != 0) ++n;
    return n;
}

bool ModuleMemory::Copy(const void* from, size_t length, void* to) const {
    if (!Readable(from, length)) return false;
    CopyBytes(from, length, to);
    return true;
}

bool ModuleMemory::Executable(const void* p) const {
    const auto at = reinterpret_cast<uintptr_t>(p);
    for (const Range& r : ranges_)
        if ((r.flags & PF_X) != 0 && at >= r.begin && at < r.end) return true;
    return false;
}

}  // namespace runtime
