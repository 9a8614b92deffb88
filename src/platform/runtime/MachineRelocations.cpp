#include "platform/runtime/MachineRelocations.h"

#include <elf.h>

#include "platform/runtime/ImageCheck.h"

namespace runtime {

uint16_t HostMachine() {
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__aarch64__)
    return EM_AARCH64;
#else
#error "the relocations of this machine's dynamic loader are not described (MachineRelocations.cpp)"
#endif
}

namespace image {

std::optional<RelocationType> HostRelocation(uint32_t type) {
    using K = RelocationKind;
    switch (type) {
#if defined(__x86_64__)
        case R_X86_64_NONE: return RelocationType{K::None, 0};
        case R_X86_64_RELATIVE:
        case R_X86_64_RELATIVE64: return RelocationType{K::Relative, 8};
        case R_X86_64_64:
        case R_X86_64_GLOB_DAT:
        case R_X86_64_JUMP_SLOT: return RelocationType{K::Symbol, 8};
        case R_X86_64_32:
        case R_X86_64_PC32: return RelocationType{K::Symbol, 4};
        case R_X86_64_SIZE64: return RelocationType{K::SymbolSize, 8};
        case R_X86_64_SIZE32: return RelocationType{K::SymbolSize, 4};
        case R_X86_64_DTPMOD64: return RelocationType{K::TlsModule, 8};
        case R_X86_64_DTPOFF64: return RelocationType{K::TlsOffset, 8};
        case R_X86_64_TPOFF64: return RelocationType{K::TlsOffset, 8};
        case R_X86_64_TLSDESC: return RelocationType{K::TlsDescriptor, 16};
        case R_X86_64_COPY: return RelocationType{K::Copy, 0};
        case R_X86_64_IRELATIVE: return RelocationType{K::IRelative, 8};
#elif defined(__aarch64__)
        case R_AARCH64_NONE: return RelocationType{K::None, 0};
        case R_AARCH64_RELATIVE: return RelocationType{K::Relative, 8};
        // The loader writes a whole word for ABS32 as for ABS64.
        case R_AARCH64_ABS32:
        case R_AARCH64_ABS64:
        case R_AARCH64_GLOB_DAT:
        case R_AARCH64_JUMP_SLOT: return RelocationType{K::Symbol, 8};
        case R_AARCH64_TLS_DTPMOD: return RelocationType{K::TlsModule, 8};
        case R_AARCH64_TLS_DTPREL: return RelocationType{K::TlsOffset, 8};
        case R_AARCH64_TLS_TPREL: return RelocationType{K::TlsOffset, 8};
        case R_AARCH64_TLSDESC: return RelocationType{K::TlsDescriptor, 16};
        case R_AARCH64_COPY: return RelocationType{K::Copy, 0};
        case R_AARCH64_IRELATIVE: return RelocationType{K::IRelative, 8};
#endif
        default: return std::nullopt;
    }
}

}  // namespace image
}  // namespace runtime
