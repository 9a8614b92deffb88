#pragma once
// What the dynamic loader of the machine this launcher runs on does with each relocation type of a
// shared object, so that the image checks can refuse a relocation the loader would apply wrongly,
// outside the module, or not at all (the loader trusts the type, the target and the symbol index).
//
// Only the machines whose loader is described here are supported (x86-64 and AArch64): another
// target does not build.
//
// Threads: any; the functions keep no state.
#include <cstdint>
#include <optional>

namespace runtime::image {

enum class RelocationKind {
    None,           // nothing is written
    Relative,       // load address + addend
    Symbol,         // the bound symbol's address (+ addend)
    SymbolSize,     // the bound symbol's size + addend: the loader reads the symbol even when none was bound
    TlsModule,      // the thread-local block of the object that defines the symbol
    TlsOffset,      // an offset in that block: the defining object must have one
    TlsDescriptor,  // a two-word descriptor of that block
    Copy,           // a copy of the symbol's bytes: for executables only
    IRelative,      // the result of calling the resolver at load address + addend
};

struct RelocationType {
    RelocationKind kind;
    uint8_t width;  // bytes the loader writes at the target
};

// The relocation of type `type` as this machine's loader applies it, or nullopt for a type it does
// not apply to a shared object.
std::optional<RelocationType> HostRelocation(uint32_t type);

}  // namespace runtime::image
