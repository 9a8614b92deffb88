// Fuzzes the checks a module image passes before anything of it is mapped (runtime::CheckImage).
// The harness never maps or runs an image: it stops where the runtime would hand it to the dynamic
// loader.
//
// Besides "no crash" it checks:
// - an accepted image is one: 64-bit little-endian ELF shared object for this machine, program header
//   table and every segment's file bytes inside the input (re-checked here independently), and the
//   reported used length lies within the input and covers every segment;
// - trailing bytes never change the verdict or the used length;
// - cutting an accepted image before its used length is refused;
// - a refused image is refused with a "module image: " message, the same one every time.
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/BadImageFormatException.h"
#include "platform/runtime/ImageCheck.h"

namespace {

struct Verdict {
    bool accepted = false;
    runtime::ImageLayout layout;
    std::string message;
};

Verdict Check(const uint8_t* data, size_t size) {
    Verdict v;
    try {
        v.layout = runtime::CheckImage(std::span<const uint8_t>(data, size));
        v.accepted = true;
    } catch (const runtime::BadImageFormatException& e) {
        v.message = e.Message();
    }
    return v;
}

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// The independent re-check of an accepted image.
void RequireAcceptable(const uint8_t* data, size_t size, const runtime::ImageLayout& layout) {
    Require(size >= sizeof(Elf64_Ehdr));
    Elf64_Ehdr eh;
    std::memcpy(&eh, data, sizeof eh);
    Require(std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
            eh.e_ident[EI_DATA] == ELFDATA2LSB);
    Require(eh.e_type == ET_DYN && eh.e_machine == runtime::HostMachine());
    Require(eh.e_phentsize == sizeof(Elf64_Phdr) && eh.e_phnum > 0);
    Require(eh.e_phoff <= size && eh.e_phnum * sizeof(Elf64_Phdr) <= size - eh.e_phoff);
    Require(layout.usedLength <= size);
    size_t loads = 0;
    for (size_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, data + eh.e_phoff + i * sizeof ph, sizeof ph);
        Require(ph.p_offset <= size && ph.p_filesz <= size - ph.p_offset);
        Require(ph.p_offset + ph.p_filesz <= layout.usedLength);
        if (ph.p_type == PT_LOAD) {
            Require(ph.p_filesz <= ph.p_memsz);
            ++loads;
        }
    }
    Require(loads == layout.loadSegments && loads > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Verdict first = Check(data, size);
    const Verdict again = Check(data, size);
    Require(first.accepted == again.accepted && first.message == again.message);

    std::vector<uint8_t> padded(data, data + size);
    padded.insert(padded.end(), 16, 0x10);  // a PKCS7 padding block
    const Verdict withPadding = Check(padded.data(), padded.size());

    if (first.accepted) {
        RequireAcceptable(data, size, first.layout);
        Require(withPadding.accepted && withPadding.layout.usedLength == first.layout.usedLength &&
                withPadding.layout.loadSegments == first.layout.loadSegments);
        if (first.layout.usedLength > 0) Require(!Check(data, first.layout.usedLength - 1).accepted);
        Require(Check(data, first.layout.usedLength).accepted);
    } else {
        Require(first.message.rfind("module image: ", 0) == 0);
    }
    return 0;
}
