#pragma once
// Small edits of a test module's ELF image, for the tests that damage one table the dynamic loader
// reads: program headers, dynamic entries, relocations and symbols, found through the image's own
// headers (the test modules keep their section headers).
#include <elf.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runtime_test::elf {

using Image = std::vector<uint8_t>;

template <class T>
T Read(const Image& image, uint64_t offset) {
    T value;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}
template <class T>
void Write(Image& image, uint64_t offset, const T& value) {
    std::memcpy(image.data() + offset, &value, sizeof value);
}

inline Elf64_Ehdr Header(const Image& image) { return Read<Elf64_Ehdr>(image, 0); }
inline void SetHeader(Image& image, const Elf64_Ehdr& eh) { Write(image, 0, eh); }

inline Elf64_Phdr Phdr(const Image& image, int i) {
    return Read<Elf64_Phdr>(image, Header(image).e_phoff + static_cast<uint64_t>(i) * sizeof(Elf64_Phdr));
}
inline void SetPhdr(Image& image, int i, const Elf64_Phdr& ph) {
    Write(image, Header(image).e_phoff + static_cast<uint64_t>(i) * sizeof(Elf64_Phdr), ph);
}
// The index of the `nth` program header of `type`, or -1.
inline int FindPhdr(const Image& image, uint32_t type, int nth = 0) {
    for (int i = 0; i < Header(image).e_phnum; ++i)
        if (Phdr(image, i).p_type == type && nth-- == 0) return i;
    return -1;
}
// Changes the program header of `type` in place.
inline void EditPhdr(Image& image, uint32_t type, const std::function<void(Elf64_Phdr&)>& edit, int nth = 0) {
    const int i = FindPhdr(image, type, nth);
    if (i < 0) throw std::runtime_error("no such program header");
    Elf64_Phdr ph = Phdr(image, i);
    edit(ph);
    SetPhdr(image, i, ph);
}

// The file offset of the address `vaddr` as the loadable segments map it.
inline std::optional<uint64_t> FileOffset(const Image& image, uint64_t vaddr) {
    for (int i = 0; i < Header(image).e_phnum; ++i) {
        const Elf64_Phdr ph = Phdr(image, i);
        if (ph.p_type == PT_LOAD && vaddr >= ph.p_vaddr && vaddr < ph.p_vaddr + ph.p_filesz) return ph.p_offset + (vaddr - ph.p_vaddr);
    }
    return std::nullopt;
}

// The file offset of the dynamic entry with `tag` (the first one), or nullopt.
inline std::optional<uint64_t> DynamicEntry(const Image& image, int64_t tag) {
    const Elf64_Phdr dyn = Phdr(image, FindPhdr(image, PT_DYNAMIC));
    for (uint64_t at = dyn.p_offset; at + sizeof(Elf64_Dyn) <= dyn.p_offset + dyn.p_filesz; at += sizeof(Elf64_Dyn)) {
        const auto d = Read<Elf64_Dyn>(image, at);
        if (d.d_tag == tag) return at;
        if (d.d_tag == DT_NULL) break;
    }
    return std::nullopt;
}
inline uint64_t DynamicValue(const Image& image, int64_t tag) {
    auto at = DynamicEntry(image, tag);
    if (!at) throw std::runtime_error("no dynamic entry " + std::to_string(tag));
    return Read<Elf64_Dyn>(image, *at).d_un.d_val;
}
inline void SetDynamic(Image& image, int64_t tag, uint64_t value) {
    auto at = DynamicEntry(image, tag);
    if (!at) throw std::runtime_error("no dynamic entry " + std::to_string(tag));
    auto d = Read<Elf64_Dyn>(image, *at);
    d.d_un.d_val = value;
    Write(image, *at, d);
}
inline void SetDynamicTag(Image& image, int64_t tag, int64_t newTag) {
    auto at = DynamicEntry(image, tag);
    if (!at) throw std::runtime_error("no dynamic entry " + std::to_string(tag));
    auto d = Read<Elf64_Dyn>(image, *at);
    d.d_tag = newTag;
    Write(image, *at, d);
}

// Calls `edit` for every RELA relocation (DT_RELA, then DT_JMPREL) and writes it back; stops when it
// returns true. Answers whether it did.
inline bool EditRelocations(Image& image, const std::function<bool(Elf64_Rela&)>& edit) {
    for (auto [table, size] : {std::pair<int64_t, int64_t>{DT_RELA, DT_RELASZ}, {DT_JMPREL, DT_PLTRELSZ}}) {
        if (!DynamicEntry(image, table)) continue;
        const uint64_t at = *FileOffset(image, DynamicValue(image, table));
        for (uint64_t i = 0; i < DynamicValue(image, size) / sizeof(Elf64_Rela); ++i) {
            auto r = Read<Elf64_Rela>(image, at + i * sizeof(Elf64_Rela));
            const bool done = edit(r);
            Write(image, at + i * sizeof(Elf64_Rela), r);
            if (done) return true;
        }
    }
    return false;
}
inline bool SetRelocationAddend(Image& image, uint64_t target, int64_t addend) {
    return EditRelocations(image, [&](Elf64_Rela& r) {
        if (r.r_offset != target) return false;
        r.r_addend = addend;
        return true;
    });
}

// The dynamic symbols, from the section headers.
inline std::vector<std::pair<std::string, Elf64_Sym>> DynamicSymbols(const Image& image) {
    const Elf64_Ehdr eh = Header(image);
    std::vector<std::pair<std::string, Elf64_Sym>> out;
    for (int i = 0; i < eh.e_shnum; ++i) {
        const auto sh = Read<Elf64_Shdr>(image, eh.e_shoff + static_cast<uint64_t>(i) * sizeof(Elf64_Shdr));
        if (sh.sh_type != SHT_DYNSYM) continue;
        const auto strings = Read<Elf64_Shdr>(image, eh.e_shoff + uint64_t{sh.sh_link} * sizeof(Elf64_Shdr));
        for (uint64_t j = 0; j < sh.sh_size / sizeof(Elf64_Sym); ++j) {
            const auto s = Read<Elf64_Sym>(image, sh.sh_offset + j * sizeof(Elf64_Sym));
            out.emplace_back(reinterpret_cast<const char*>(image.data() + strings.sh_offset + s.st_name), s);
        }
    }
    return out;
}
inline uint64_t SymbolValue(const Image& image, const std::string& name) {
    for (const auto& [n, s] : DynamicSymbols(image))
        if (n == name) return s.st_value;
    return 0;
}

}  // namespace runtime_test::elf
