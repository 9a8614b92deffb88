#include "platform/runtime/ImageCheck.h"

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/DynamicCheck.h"
#include "platform/runtime/LoadedImage.h"

namespace runtime {

namespace {

using image::Hex;
using image::LoadedImage;
using image::LoadSegment;
using image::RefuseImage;

[[noreturn]] void Refuse(const std::string& why) { RefuseImage(why); }

// True when [offset, offset + length) lies inside an image of `size` bytes, without overflow.
bool Inside(uint64_t offset, uint64_t length, size_t size) {
    // Subtracts instead of adding, because offset + length could wrap. With size 200, offset 100
    // and length 2^64 - 50 the sum would wrap to 50 and seem to fit; here the length is compared
    // with 100 and fails.
    return offset <= size && length <= size - offset;
}

bool PowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

uint64_t PageSize() {
    static const uint64_t size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Module addresses stay below this, so that no sum of an address and a size the loader forms wraps.
constexpr uint64_t kAddressLimit = uint64_t{1} << 40;
// A larger thread-local alignment fails the first thread-local access, not the load.
constexpr uint64_t kMaxTlsAlignment = uint64_t{1} << 20;

std::vector<LoadSegment> CheckLoadSegments(const std::vector<Elf64_Phdr>& phdrs) {
    const uint64_t page = PageSize();
    std::vector<LoadSegment> loads;
    for (size_t i = 0; i < phdrs.size(); ++i) {
        const Elf64_Phdr& ph = phdrs[i];
        if (ph.p_type != PT_LOAD) continue;
        const std::string what = "loadable segment " + std::to_string(i);
        if (ph.p_memsz == 0) Refuse(what + " is empty");
        if (ph.p_vaddr >= kAddressLimit || ph.p_memsz > kAddressLimit - ph.p_vaddr)
            Refuse(what + " (address " + Hex(ph.p_vaddr) + ", " + Hex(ph.p_memsz) + " bytes) ends past " + Hex(kAddressLimit));
        if ((ph.p_flags & PF_R) == 0) Refuse(what + " is not readable");
        if (ph.p_align > 1 && !PowerOfTwo(ph.p_align))
            Refuse(what + " has the alignment " + Hex(ph.p_align) + ", not a power of two");
        const uint64_t shift = ph.p_vaddr - ph.p_offset;
        if (shift % page != 0 || (ph.p_align > 1 && shift % ph.p_align != 0))
            Refuse(what + " has its address " + Hex(ph.p_vaddr) + " and file offset " + Hex(ph.p_offset) +
                   " at different places of its alignment");
        if (!loads.empty()) {
            const LoadSegment& before = loads.back();
            if (ph.p_vaddr < before.vaddr) Refuse("the loadable segments are not sorted by address (" + what + ")");
            const uint64_t beforeEnd = (before.vaddr + before.memsz + page - 1) / page * page;
            if (ph.p_vaddr / page * page < beforeEnd) Refuse(what + " shares memory pages with the segment before it");
        }
        loads.push_back({ph.p_vaddr, ph.p_memsz, ph.p_offset, ph.p_filesz, ph.p_flags});
    }
    if (loads.empty()) Refuse("no loadable segment");
    return loads;
}

// The loader walks the notes of a note segment aligned to 8 bytes (the property notes); each must lie
// inside the segment.
void CheckNotes(const LoadedImage& memory, const Elf64_Phdr& ph, size_t index) {
    const std::string what = "note segment " + std::to_string(index);
    auto bytes = memory.Bytes(ph.p_vaddr, ph.p_memsz);
    if (!bytes) Refuse(what + " lies outside the module's loaded file bytes");
    const uint64_t size = ph.p_memsz;
    auto up = [](uint64_t v) { return (v + 7) / 8 * 8; };
    for (uint64_t at = 0; at + sizeof(Elf64_Nhdr) < size;) {
        Elf64_Nhdr note;
        std::memcpy(&note, bytes->data() + at, sizeof note);
        const uint64_t desc = up(at + sizeof note + note.n_namesz);
        if (at + sizeof note + note.n_namesz > size || desc + note.n_descsz > size) Refuse(what + " holds a note that runs past it");
        at = up(desc + note.n_descsz);
    }
}

void CheckOtherSegments(std::span<const uint8_t> file, const Elf64_Ehdr& eh, const std::vector<Elf64_Phdr>& phdrs,
                        const LoadedImage& memory) {
    image::SegmentFacts facts;
    int dynamic = 0, relro = 0, tls = 0;
    for (size_t i = 0; i < phdrs.size(); ++i) {
        const Elf64_Phdr& ph = phdrs[i];
        switch (ph.p_type) {
            case PT_DYNAMIC:
                ++dynamic;
                if (ph.p_filesz == 0) Refuse("the dynamic segment is empty");
                facts.dynamicVaddr = ph.p_vaddr;
                facts.dynamicMemsz = ph.p_memsz;
                facts.dynamicWritable = (ph.p_flags & PF_W) != 0;
                break;
            case PT_PHDR: {
                // The loader and everyone who asks it for the program headers read them at this address.
                auto table = memory.Bytes(ph.p_vaddr, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr));
                if (!table || table->data() != file.data() + eh.e_phoff)
                    Refuse("the program header segment (PT_PHDR) does not point at the program headers as loaded");
                break;
            }
            case PT_GNU_RELRO:
                ++relro;
                if (!memory.Holds(ph.p_vaddr, ph.p_memsz, PF_R | PF_W))
                    Refuse("the RELRO segment (" + Hex(ph.p_vaddr) + ", " + Hex(ph.p_memsz) +
                           " bytes), which turns read-only after relocation, lies outside a writable loadable segment");
                break;
            case PT_TLS:
                ++tls;
                if (ph.p_memsz == 0) break;
                if (!PowerOfTwo(ph.p_align) || ph.p_align > kMaxTlsAlignment)
                    Refuse("the thread-local segment has the alignment " + Hex(ph.p_align) + ", not a power of two up to " +
                           Hex(kMaxTlsAlignment));
                if (ph.p_filesz > ph.p_memsz) Refuse("the thread-local segment holds more file bytes than memory");
                if (ph.p_filesz > 0 && !memory.Bytes(ph.p_vaddr, ph.p_filesz))
                    Refuse("the thread-local segment's initial image lies outside the module's loaded file bytes");
                facts.hasTls = true;
                break;
            case PT_GNU_EH_FRAME:
                if (!memory.Holds(ph.p_vaddr, ph.p_memsz, PF_R))
                    Refuse("the unwind table segment (PT_GNU_EH_FRAME) lies outside the module's loaded memory");
                break;
            case PT_NOTE:
            case PT_GNU_PROPERTY:
                if (ph.p_align == 8) CheckNotes(memory, ph, i);
                break;
            default: break;
        }
    }
    if (dynamic == 0) Refuse("no dynamic segment (not a shared object that can be loaded)");
    if (dynamic > 1) Refuse("more than one dynamic segment");
    if (relro > 1) Refuse("more than one RELRO segment");
    if (tls > 1) Refuse("more than one thread-local segment");
    image::CheckDynamicTables(memory, facts);
}

}  // namespace

ImageLayout CheckImage(std::span<const uint8_t> image) {
    const size_t size = image.size();
    if (size < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) Refuse("not an ELF file");
    if (image[EI_CLASS] != ELFCLASS64) Refuse("not a 64-bit ELF file");
    if (image[EI_DATA] != ELFDATA2LSB) Refuse("not a little-endian ELF file");
    if (image[EI_VERSION] != EV_CURRENT) Refuse("unknown ELF version");
    if (size < sizeof(Elf64_Ehdr)) Refuse("ELF header cut short (" + std::to_string(size) + " bytes)");

    Elf64_Ehdr eh;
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
    if (eh.e_phnum == 0 || eh.e_phnum == PN_XNUM) Refuse("no usable program header table");
    const uint64_t tableBytes = static_cast<uint64_t>(eh.e_phnum) * sizeof(Elf64_Phdr);
    if (!Inside(eh.e_phoff, tableBytes, size)) Refuse("program header table outside the image of " + std::to_string(size) + " bytes");

    ImageLayout layout;
    layout.usedLength = static_cast<size_t>(eh.e_phoff + tableBytes);
    if (layout.usedLength < sizeof(Elf64_Ehdr)) layout.usedLength = sizeof(Elf64_Ehdr);
    std::vector<Elf64_Phdr> phdrs(eh.e_phnum);
    for (uint16_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr& ph = phdrs[i];
        std::memcpy(&ph, image.data() + eh.e_phoff + static_cast<uint64_t>(i) * sizeof(Elf64_Phdr), sizeof ph);
        if (!Inside(ph.p_offset, ph.p_filesz, size))
            Refuse("segment " + std::to_string(i) + " (offset " + std::to_string(ph.p_offset) + ", " +
                   std::to_string(ph.p_filesz) + " bytes) outside the image of " + std::to_string(size) + " bytes");
        if (ph.p_type == PT_LOAD) {
            if (ph.p_filesz > ph.p_memsz)
                Refuse("loadable segment " + std::to_string(i) + " holds more file bytes than memory");
            ++layout.loadSegments;
        }
        const size_t end = static_cast<size_t>(ph.p_offset + ph.p_filesz);
        if (end > layout.usedLength) layout.usedLength = end;
    }
    if (layout.loadSegments == 0) Refuse("no loadable segment");
    bool dynamic = false;
    for (const Elf64_Phdr& ph : phdrs) dynamic = dynamic || ph.p_type == PT_DYNAMIC;
    if (!dynamic) Refuse("no dynamic segment (not a shared object that can be loaded)");

    const LoadedImage memory(image, CheckLoadSegments(phdrs));
    CheckOtherSegments(image, eh, phdrs, memory);
    return layout;
}

}  // namespace runtime
