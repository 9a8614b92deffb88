#pragma once
// Checks of what the dynamic loader reads through a module's dynamic section, made on the image before
// it is mapped (ImageCheck runs them once the program headers have passed).
//
// The loader trusts every table the dynamic entries point to. An image passes when:
//   - the dynamic section ends with DT_NULL inside the dynamic segment;
//   - the string table (DT_STRTAB, DT_STRSZ) lies in loaded memory and ends with a zero byte, and every
//     name the loader reads (needed libraries, search paths, symbol and version names) starts inside it;
//   - the symbol table holds every symbol the hash tables (GNU hash or SysV hash, at least one) reach,
//     each hash table is whole (a power-of-two bloom filter, buckets inside the table, chains that end);
//   - the version tables (needed and defined versions, the symbols' version indices) are whole, each
//     needed version names a library of DT_NEEDED, and each symbol's index is a version the tables hold;
//   - the relocations (RELA, JMPREL and RELR; REL is not read on these machines) lie in loaded memory
//     with the entry sizes the loader assumes, RELACOUNT counts relative relocations at their start,
//     every relocation has a type this machine's loader applies to a shared object and a symbol the
//     symbol table holds, and writes only writable loaded memory (the RELRO part of a writable segment
//     included: it turns read-only after relocation), none of the tables above;
//   - DT_INIT and DT_FINI, and every entry of the init and fini arrays as the relocations leave it,
//     point into executable loaded memory; so do the resolvers the loader calls (IFUNC symbols, IRELATIVE).
//
// Raises runtime::BadImageFormatException naming the first failed check.
//
// Threads: any; keeps no state.
#include <cstdint>

#include "platform/runtime/LoadedImage.h"

namespace runtime::image {

// What the program headers told about the image (checked already).
struct SegmentFacts {
    uint64_t dynamicVaddr = 0;
    uint64_t dynamicMemsz = 0;
    bool dynamicWritable = false;  // PT_DYNAMIC has PF_W: the loader adjusts the entries in place
    bool hasTls = false;           // a non-empty PT_TLS segment
};

void CheckDynamicTables(const LoadedImage& memory, const SegmentFacts& facts);

}  // namespace runtime::image
