#pragma once
// Supplementary metadata of an ahead-of-time compiled library, and its file format.
//
// A module refers to libraries that the launcher was built with; their metadata files tell the runtime
// which library, built for which framework interface version, exports which types. The file is UTF-8
// text (ASCII in practice), one entry a line, each line ended by "\n" (the last may lack it):
//
//     HALCYRA-AOT-METADATA 1
//     library <name>
//     interface <version>
//     type <exact type name>          (zero or more lines)
//
// The first three lines come in this order. A name is 1 to 1024 bytes of printable ASCII without
// spaces (0x21 to 0x7E); the version is a decimal number below 2^32 without sign or leading zeros.
// A type is listed at most once. A file holds at most 65536 types and 4 MiB. Nothing else is allowed
// (no blank lines, no "\r", no trailing spaces).
//
// Threads: any thread; the functions keep no state.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace runtime {

// Result codes of parsing and of registering a metadata file (ModuleRuntime).
enum class MetadataResult : int {
    Ok = 0,
    BadFormat = 1,          // not a metadata file of the format above
    InterfaceMismatch = 2,  // built for another framework interface version
    AlreadyRegistered = 3,  // consistent mode: the library is registered with other types
    UnsupportedMode = 4,    // a mode value this runtime does not know
};

// How a registration treats a library that is registered already.
enum class MetadataMode : int {
    // The library's types must be exactly those registered before (registering the same file again is Ok).
    Consistent = 0,
    // The file may list more types than the module needs, and a second file of the same library adds
    // its types to those registered.
    Superset = 1,
};

struct AotMetadata {
    std::string library;
    uint32_t interfaceVersion = 0;
    std::vector<std::string> types;  // in file order
};

inline constexpr const char* kAotMetadataMagic = "HALCYRA-AOT-METADATA 1";

// Parses `bytes` into `out`; on anything but Ok `out` is left unchanged.
MetadataResult ParseAotMetadata(std::span<const uint8_t> bytes, AotMetadata& out);
// Writes the file for `metadata` (names are not checked; ParseAotMetadata checks what it reads).
std::string FormatAotMetadata(const AotMetadata& metadata);

}  // namespace runtime
