/*
 * Checks the headers of an ELF image held in memory and measures how far they reach. The
 * identification bytes are tested first, then the file header, then the program header table entry
 * by entry; each step reads only bytes that an earlier step has shown to be inside the image. The
 * first failure throws, so a returned layout means that all checks passed. Section headers are not
 * looked at.
 */
#include "platform/runtime/ImageCheck.h"

#include <elf.h>

#include <cstring>
#include <string>

#include "platform/runtime/BadImageFormatException.h"

namespace runtime {

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw BadImageFormatException("module image: " + why); }

// True when [offset, offset + length) lies inside an image of `size` bytes, without overflow.
bool Inside(uint64_t offset, uint64_t length, size_t size) {
    // Subtracts instead of adding, because offset + length could wrap. With size 200, offset 100
    // and length 2^64 - 50 the sum would wrap to 50 and seem to fit; here the length is compared
    // with 100 and fails.
    return offset <= size && length <= size - offset;
}

}  // namespace

// Chosen when the launcher is compiled; a target without a branch here stops the build.
uint16_t HostMachine() {
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__aarch64__)
    return EM_AARCH64;
#elif defined(__riscv) && __riscv_xlen == 64
    return EM_RISCV;
#elif defined(__powerpc64__)
    return EM_PPC64;
#elif defined(__s390x__)
    return EM_S390;
#else
#error "unknown target machine for module images"
#endif
}

ImageLayout CheckImage(std::span<const uint8_t> image) {
    const size_t size = image.size();
    // The size test guards the comparison and the identification bytes indexed below.
    if (size < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) Refuse("not an ELF file");
    if (image[EI_CLASS] != ELFCLASS64) Refuse("not a 64-bit ELF file");
    if (image[EI_DATA] != ELFDATA2LSB) Refuse("not a little-endian ELF file");
    if (image[EI_VERSION] != EV_CURRENT) Refuse("unknown ELF version");
    if (size < sizeof(Elf64_Ehdr)) Refuse("ELF header cut short (" + std::to_string(size) + " bytes)");

    Elf64_Ehdr eh;
    // Copied out because the image's bytes need not be aligned for the header struct.
    std::memcpy(&eh, image.data(), sizeof eh);
    if (eh.e_machine != HostMachine())
        Refuse("built for ELF machine " + std::to_string(eh.e_machine) + ", this launcher runs on machine " +
               std::to_string(HostMachine()));
    if (eh.e_type != ET_DYN) Refuse("not a shared object (ELF type " + std::to_string(eh.e_type) + ")");
    if (eh.e_version != EV_CURRENT) Refuse("unknown ELF version");
    if (eh.e_ehsize < sizeof(Elf64_Ehdr)) Refuse("ELF header size " + std::to_string(eh.e_ehsize) + " too small");
    if (eh.e_phentsize != sizeof(Elf64_Phdr))
        Refuse("program header entry size " + std::to_string(eh.e_phentsize) + " is not " +
               std::to_string(sizeof(Elf64_Phdr)));
    // PN_XNUM says that the real count is stored in a section header, which this check does not
    // read.
    if (eh.e_phnum == 0 || eh.e_phnum == PN_XNUM) Refuse("no usable program header table");
    const uint64_t tableBytes = static_cast<uint64_t>(eh.e_phnum) * sizeof(Elf64_Phdr);
    if (!Inside(eh.e_phoff, tableBytes, size)) Refuse("program header table outside the image of " + std::to_string(size) + " bytes");

    ImageLayout layout;
    layout.usedLength = static_cast<size_t>(eh.e_phoff + tableBytes);
    // The table may lie low in the file: one 56-byte entry at offset 0 would end before the
    // 64-byte file header does.
    if (layout.usedLength < sizeof(Elf64_Ehdr)) layout.usedLength = sizeof(Elf64_Ehdr);
    bool dynamic = false;
    for (uint16_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, image.data() + eh.e_phoff + static_cast<uint64_t>(i) * sizeof(Elf64_Phdr), sizeof ph);
        // Applies to segments of any type, not just loadable ones, and also ensures that the sum
        // of offset and file size below cannot overflow.
        if (!Inside(ph.p_offset, ph.p_filesz, size))
            Refuse("segment " + std::to_string(i) + " (offset " + std::to_string(ph.p_offset) + ", " +
                   std::to_string(ph.p_filesz) + " bytes) outside the image of " + std::to_string(size) + " bytes");
        if (ph.p_type == PT_LOAD) {
            // Fewer file bytes than memory is normal: the loader fills the rest with zeros, as for
            // .bss.
            if (ph.p_filesz > ph.p_memsz)
                Refuse("loadable segment " + std::to_string(i) + " holds more file bytes than memory");
            ++layout.loadSegments;
        } else if (ph.p_type == PT_DYNAMIC) {
            dynamic = true;
        }
        // Keeps the furthest end, whatever the order of the segments. With two entries at offset
        // 64 the table ends at 176; a segment at 4096 with 512 bytes raises that to 4608, and a
        // later one ending at 2000 leaves it there.
        const size_t end = static_cast<size_t>(ph.p_offset + ph.p_filesz);
        if (end > layout.usedLength) layout.usedLength = end;
    }
    if (layout.loadSegments == 0) Refuse("no loadable segment");
    if (!dynamic) Refuse("no dynamic segment (not a shared object that can be loaded)");
    return layout;
}

}  // namespace runtime
