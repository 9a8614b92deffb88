#include "platform/runtime/LoadedImage.h"

#include <elf.h>

#include <algorithm>
#include <cstdio>

#include "platform/runtime/BadImageFormatException.h"

namespace runtime::image {

const LoadSegment* LoadedImage::Holding(uint64_t address, uint64_t length) const {
    const uint64_t span = std::max<uint64_t>(length, 1);
    if (address + span < address) return nullptr;
    // Segments are sorted by address: the last one starting at or before `address` is the candidate.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), address,
                               [](uint64_t a, const LoadSegment& s) { return a < s.vaddr; });
    if (it == segments_.begin()) return nullptr;
    const LoadSegment& s = *(it - 1);
    const uint64_t at = address - s.vaddr;
    if (at >= s.memsz || span > s.memsz - at) return nullptr;
    return &s;
}

bool LoadedImage::Holds(uint64_t address, uint64_t length, uint32_t flags) const {
    const LoadSegment* s = Holding(address, length);
    return s != nullptr && (s->flags & flags) == flags;
}

std::optional<std::span<const uint8_t>> LoadedImage::Bytes(uint64_t address, uint64_t length) const {
    const LoadSegment* s = Holding(address, length);
    if (s == nullptr || (s->flags & PF_R) == 0) return std::nullopt;
    const uint64_t at = address - s->vaddr;
    if (at >= s->filesz || length > s->filesz - at) return std::nullopt;
    return file_.subspan(static_cast<size_t>(s->offset + at), static_cast<size_t>(length));
}

void RefuseImage(const std::string& why) { throw BadImageFormatException("module image: " + why); }

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace runtime::image
