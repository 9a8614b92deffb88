#pragma once
// A module image as the dynamic loader will lay it out in memory, read from the image file before
// anything is mapped: its loadable segments at their addresses (relative to the load address), each
// holding the file bytes it maps followed by zeros up to its memory size.
//
// The checks of ImageCheck read every table the loader reads through this view, at the address the
// loader reads it from (a dynamic entry's address, a program header's address), never at a file offset
// that another header claims for the same bytes. The tables must lie in the file part of a readable
// segment: the zeros past it hold no table.
//
// Built from loadable segments that already passed the layout checks (each inside the file, sorted by
// address, not sharing a page).
//
// Threads: any; immutable.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace runtime::image {

struct LoadSegment {
    uint64_t vaddr = 0;
    uint64_t memsz = 0;
    uint64_t offset = 0;
    uint64_t filesz = 0;
    uint32_t flags = 0;  // PF_R, PF_W, PF_X
};

class LoadedImage {
public:
    LoadedImage(std::span<const uint8_t> file, std::vector<LoadSegment> segments)
        : file_(file), segments_(std::move(segments)) {}

    // The segment whose memory holds all of [address, address + length) (a length of 0 counts as 1),
    // or null, also for a range that wraps around.
    const LoadSegment* Holding(uint64_t address, uint64_t length) const;
    // True when one segment with every flag of `flags` holds [address, address + length).
    bool Holds(uint64_t address, uint64_t length, uint32_t flags) const;
    // The file bytes the loader maps at [address, address + length) when they lie in the file part of
    // one readable segment, else nullopt.
    std::optional<std::span<const uint8_t>> Bytes(uint64_t address, uint64_t length) const;
    template <class T>
    std::optional<T> Get(uint64_t address) const {
        auto bytes = Bytes(address, sizeof(T));
        if (!bytes) return std::nullopt;
        T value;
        std::memcpy(&value, bytes->data(), sizeof value);
        return value;
    }

    const std::vector<LoadSegment>& Segments() const { return segments_; }

private:
    std::span<const uint8_t> file_;
    std::vector<LoadSegment> segments_;
};

// Raises runtime::BadImageFormatException "module image: " + why.
[[noreturn]] void RefuseImage(const std::string& why);
// "0x..." for addresses and sizes in messages.
std::string Hex(uint64_t value);

}  // namespace runtime::image
