#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ElfEdit.h"
#include "RuntimeTestUtil.h"
#include "platform/runtime/BadImageFormatException.h"
#include "platform/runtime/ImageCheck.h"
#include "platform/runtime/ModuleRuntime.h"
#include "support/TestEngine.h"

using runtime::BadImageFormatException;
using runtime::CheckImage;
using runtime_test::TestModule;

namespace {

using namespace runtime_test::elf;

int FirstOfType(const std::vector<uint8_t>& image, uint32_t type) { return FindPhdr(image, type); }

// The file offset of the table a dynamic entry points to.
uint64_t TableAt(const Image& image, int64_t tag) { return *FileOffset(image, DynamicValue(image, tag)); }

// The first relocation for which `match` holds, changed by `edit`.
void EditRelocation(Image& image, const std::function<bool(const Elf64_Rela&)>& match,
                    const std::function<void(Elf64_Rela&)>& edit) {
    if (!EditRelocations(image, [&](Elf64_Rela& r) {
            if (!match(r)) return false;
            edit(r);
            return true;
        }))
        throw std::runtime_error("no such relocation");
}
bool OfType(const Elf64_Rela& r, uint32_t type) { return ELF64_R_TYPE(r.r_info) == type; }
bool Targets(const Elf64_Rela& r, uint64_t address) { return r.r_offset == address; }
uint64_t Rodata(const Image& image) { return Phdr(image, FindPhdr(image, PT_LOAD, 2)).p_vaddr; }
uint64_t Text(const Image& image) { return Phdr(image, FindPhdr(image, PT_LOAD, 1)).p_vaddr; }
void EditSymbol(Image& image, const std::string& name, const std::function<void(Elf64_Sym&)>& edit) {
    const auto symbols = DynamicSymbols(image);
    for (size_t i = 0; i < symbols.size(); ++i) {
        if (symbols[i].first != name) continue;
        const uint64_t at = TableAt(image, DT_SYMTAB) + i * sizeof(Elf64_Sym);
        auto s = Read<Elf64_Sym>(image, at);
        edit(s);
        Write(image, at, s);
        return;
    }
    throw std::runtime_error("no symbol " + name);
}

struct BrokenCase {
    const char* name;
    // Changes a fresh copy of the good module in place, so cases do not affect each other.
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;  // part of the error text
};

const std::vector<BrokenCase>& BrokenCases() {
    static const std::vector<BrokenCase> cases = {
        {"Empty", [](auto& b) { b.clear(); }, "not an ELF file"},
        {"NotElf", [](auto& b) { b.assign({'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0}); }, "not an ELF file"},
        {"TextFile", [](auto& b) { std::string t = "this is not a module\n"; b.assign(t.begin(), t.end()); }, "not an ELF file"},
        {"ThirtyTwoBit", [](auto& b) { b[EI_CLASS] = ELFCLASS32; }, "not a 64-bit ELF file"},
        {"BigEndian", [](auto& b) { b[EI_DATA] = ELFDATA2MSB; }, "not a little-endian"},
        {"HeaderCutShort", [](auto& b) { b.resize(40); }, "ELF header cut short"},
        {"OtherMachine",
         [](auto& b) {
             auto eh = Header(b);
             eh.e_machine = eh.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
             SetHeader(b, eh);
         },
         "built for ELF machine"},
        {"Executable",
         [](auto& b) {
             auto eh = Header(b);
             eh.e_type = ET_EXEC;
             SetHeader(b, eh);
         },
         "not a shared object"},
        {"Relocatable",
         [](auto& b) {
             auto eh = Header(b);
             eh.e_type = ET_REL;
             SetHeader(b, eh);
         },
         "not a shared object"},
        {"WrongProgramHeaderSize",
         [](auto& b) {
             auto eh = Header(b);
             eh.e_phentsize = 32;
             SetHeader(b, eh);
         },
         "program header entry size"},
        {"NoProgramHeaders",
         [](auto& b) {
             auto eh = Header(b);
             eh.e_phnum = 0;
             SetHeader(b, eh);
         },
         "no usable program header table"},
        {"ProgramHeadersPastTheEnd",
         [](auto& b) {
             auto eh = Header(b);
             eh.e_phoff = b.size() - 8;
             SetHeader(b, eh);
         },
         "program header table outside the image"},
        {"ProgramHeaderOffsetOverflows",
         [](auto& b) {
             auto eh = Header(b);
             eh.e_phoff = UINT64_MAX - 16;
             SetHeader(b, eh);
         },
         "program header table outside the image"},
        {"TruncatedSegment",
         [](auto& b) {
             // Cut inside the loadable segment that ends last.
             uint64_t offset = 0, length = 0;
             for (int i = 0; i < Header(b).e_phnum; ++i) {
                 auto ph = Phdr(b, i);
                 if (ph.p_type == PT_LOAD && ph.p_offset + ph.p_filesz > offset + length) {
                     offset = ph.p_offset;
                     length = ph.p_filesz;
                 }
             }
             b.resize(offset + length / 2);
         },
         "outside the image"},
        {"SegmentOffsetOverflows",
         [](auto& b) {
             int i = FirstOfType(b, PT_LOAD);
             auto ph = Phdr(b, i);
             ph.p_offset = UINT64_MAX - 8;
             SetPhdr(b, i, ph);
         },
         "outside the image"},
        {"MoreFileBytesThanMemory",
         [](auto& b) {
             int i = FirstOfType(b, PT_LOAD);
             auto ph = Phdr(b, i);
             ph.p_memsz = ph.p_filesz - 1;
             SetPhdr(b, i, ph);
         },
         "more file bytes than memory"},
        {"NoLoadableSegment",
         [](auto& b) {
             for (int i = 0; i < Header(b).e_phnum; ++i) {
                 auto ph = Phdr(b, i);
                 if (ph.p_type == PT_LOAD) ph.p_type = PT_NULL;
                 SetPhdr(b, i, ph);
             }
         },
         "no loadable segment"},
        {"NoDynamicSegment",
         [](auto& b) {
             int i = FirstOfType(b, PT_DYNAMIC);
             auto ph = Phdr(b, i);
             ph.p_type = PT_NULL;
             SetPhdr(b, i, ph);
         },
         "no dynamic segment"},
        // ---- the layout the loader maps
        {"DynamicSegmentMoved", [](auto& b) { EditPhdr(b, PT_DYNAMIC, [](auto& ph) { ph.p_vaddr += 0x100000; }); },
         "the dynamic section at "},
        {"LoadSegmentsNotSorted",
         [](auto& b) {
             const int first = FindPhdr(b, PT_LOAD, 1), second = FindPhdr(b, PT_LOAD, 2);
             const auto a = Phdr(b, first), c = Phdr(b, second);
             SetPhdr(b, first, c);
             SetPhdr(b, second, a);
         },
         "not sorted by address"},
        {"LoadSegmentsSharePages",
         [](auto& b) {
             EditPhdr(b, PT_LOAD, [](auto& ph) { ph.p_vaddr -= 0x800; ph.p_offset -= 0x800; ph.p_filesz += 0x800; ph.p_memsz += 0x800; }, 2);
         },
         "shares memory pages with the segment before it"},
        {"AlignmentNotAPowerOfTwo", [](auto& b) { EditPhdr(b, PT_LOAD, [](auto& ph) { ph.p_align = 0x3000; }, 3); },
         "not a power of two"},
        {"OffsetNotCongruentToAddress", [](auto& b) { EditPhdr(b, PT_LOAD, [](auto& ph) { ph.p_offset += 8; }, 3); },
         "at different places of its alignment"},
        {"LoadSegmentNotReadable", [](auto& b) { EditPhdr(b, PT_LOAD, [](auto& ph) { ph.p_flags = PF_W; }, 3); },
         "is not readable"},
        {"RelroOverTheCode", [](auto& b) { EditPhdr(b, PT_GNU_RELRO, [&](auto& ph) { ph.p_vaddr = Text(b); }); },
         "lies outside a writable loadable segment"},
        {"UnwindTableOutsideTheModule", [](auto& b) { EditPhdr(b, PT_GNU_EH_FRAME, [](auto& ph) { ph.p_vaddr += 0x40000000; }); },
         "unwind table segment"},
        {"PropertyNoteRunsPastItsSegment",
         [](auto& b) {
             EditPhdr(b, PT_NOTE, [](auto& ph) { ph.p_align = 8; });
             const uint64_t note = Phdr(b, FindPhdr(b, PT_NOTE)).p_offset;
             auto n = Read<Elf64_Nhdr>(b, note);
             n.n_descsz = 0x1000;
             Write(b, note, n);
         },
         "holds a note that runs past it"},
        {"DynamicMarkedWritableInAReadOnlySegment",
         [](auto& b) {
             EditPhdr(b, PT_GNU_RELRO, [](auto& ph) { ph.p_type = PT_NULL; });
             EditPhdr(b, PT_LOAD, [](auto& ph) { ph.p_flags = PF_R; }, 3);
         },
         "marked writable but lies in a read-only segment"},
        // ---- the dynamic section and the tables it points to
        {"NoDynamicEnd", [](auto& b) { EditPhdr(b, PT_DYNAMIC, [&](auto& ph) { ph.p_memsz = (*DynamicEntry(b, DT_NULL) - ph.p_offset); }); },
         "does not end with DT_NULL"},
        {"StringTableOutside", [](auto& b) { SetDynamic(b, DT_STRSZ, 0x10000000); }, "the string table at"},
        {"StringTableNotTerminated", [](auto& b) { SetDynamic(b, DT_STRSZ, DynamicValue(b, DT_STRSZ) - 1); },
         "does not end with a zero byte"},
        {"NeededNamePastTheStrings", [](auto& b) { SetDynamic(b, DT_NEEDED, DynamicValue(b, DT_STRSZ) + 5); },
         "a needed library's name"},
        {"NoHashTable",
         [](auto& b) {
             // A linker may write both tables (clang on Debian links with --hash-style=both).
             SetDynamicTag(b, DT_GNU_HASH, DT_DEBUG);
             if (DynamicEntry(b, DT_HASH)) SetDynamicTag(b, DT_HASH, DT_DEBUG);
         },
         "no symbol hash table"},
        {"BloomFilterNotAPowerOfTwo", [](auto& b) { Write<uint32_t>(b, TableAt(b, DT_GNU_HASH) + 8, 3); },
         "bloom filter has 3 words"},
        {"HashBucketBelowTheHashedSymbols", [](auto& b) { Write<uint32_t>(b, TableAt(b, DT_GNU_HASH) + 16 + 8, 1); },
         "below the first hashed symbol"},
        {"SymbolTableOutside", [](auto& b) { SetDynamic(b, DT_SYMTAB, 0x7fff0000); }, "the symbol table of"},
        {"SymbolNamePastTheStrings", [](auto& b) { EditSymbol(b, "memset", [](auto& s) { s.st_name = 0xffffff; }); },
         "the name of symbol "},
        {"ResolverOutsideTheCode",
         [](auto& b) { EditSymbol(b, HALCYRA_MODULE_DESCRIPTOR_SYMBOL, [](auto& s) { s.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_GNU_IFUNC); }); },
         "the resolver of symbol"},
        // The name comes from the image: it cannot break the error's line or put other bytes into it.
        {"ResolverOutsideTheCodeWithAControlCharacterInItsName",
         [](auto& b) {
             EditSymbol(b, HALCYRA_MODULE_DESCRIPTOR_SYMBOL, [&](auto& s) {
                 s.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_GNU_IFUNC);
                 const uint64_t name = TableAt(b, DT_STRTAB) + s.st_name;
                 b[name + 2] = '\n';
                 b[name + 3] = 0xa1;
             });
         },
         "(\"ha\\n\\xa1yra_module_descriptor\")"},
        {"VersionIndexPastTheVersions", [](auto& b) { Write<uint16_t>(b, TableAt(b, DT_VERSYM) + 2, 0x7ff0); },
         "has version index 32752"},
        {"NeededVersionOfALibraryNotNeeded",
         [](auto& b) {
             auto need = Read<Elf64_Verneed>(b, TableAt(b, DT_VERNEED));
             need.vn_file = 1;  // inside another name
             Write(b, TableAt(b, DT_VERNEED), need);
         },
         "which is no needed library"},
        {"SymbolVersionsWithoutVersions", [](auto& b) { SetDynamicTag(b, DT_VERNEED, DT_DEBUG); },
         "symbol versions (DT_VERSYM) but no version"},
        // ---- relocations
        {"RelaEntrySizeWrong", [](auto& b) { SetDynamic(b, DT_RELAENT, 16); }, "RELA entry size"},
        {"PltRelocationsNotRela", [](auto& b) { SetDynamic(b, DT_PLTREL, DT_REL); }, "not RELA"},
        {"PltRelocationsWithoutTheirType", [](auto& b) { SetDynamicTag(b, DT_PLTREL, DT_DEBUG); }, "without their type"},
        {"RelaTableOutside", [](auto& b) { SetDynamic(b, DT_RELASZ, 24 * 0x100000); }, "a relocation table at"},
        {"RelativeCountPastTheTable",
         [](auto& b) {
             // Past the RELA and the PLT relocations, which the loader relocates as one range.
             SetDynamic(b, DT_RELACOUNT, (DynamicValue(b, DT_RELASZ) + DynamicValue(b, DT_PLTRELSZ)) / 24 + 1);
         },
         "relative relocations, the table holds"},
        {"RelativeCountOverASymbolRelocation", [](auto& b) { SetDynamic(b, DT_RELACOUNT, DynamicValue(b, DT_RELACOUNT) + 1); },
         "is counted as relative (RELACOUNT) but has type"},
        {"UnknownRelocationType",
         [](auto& b) { EditRelocation(b, [](auto& r) { return OfType(r, R_X86_64_GLOB_DAT); }, [](auto& r) { r.r_info = ELF64_R_INFO(ELF64_R_SYM(r.r_info), 200); }); },
         "has type 200"},
        {"CopyRelocation",
         [](auto& b) { EditRelocation(b, [](auto& r) { return OfType(r, R_X86_64_GLOB_DAT); }, [](auto& r) { r.r_info = ELF64_R_INFO(ELF64_R_SYM(r.r_info), R_X86_64_COPY); }); },
         "copy relocation"},
        {"ThreadLocalRelocationWithoutThreadLocalStorage",
         [](auto& b) { EditRelocation(b, [](auto& r) { return OfType(r, R_X86_64_GLOB_DAT); }, [](auto& r) { r.r_info = ELF64_R_INFO(0, R_X86_64_TPOFF64); }); },
         "thread-local storage, but the module has none"},
        {"RelocationSymbolPastTheTable",
         [](auto& b) { EditRelocation(b, [](auto& r) { return OfType(r, R_X86_64_JUMP_SLOT); }, [](auto& r) { r.r_info = ELF64_R_INFO(100000, R_X86_64_JUMP_SLOT); }); },
         "the symbol table of 100001 symbols"},
        {"RelocationIntoTheCode",
         [](auto& b) { EditRelocation(b, [](auto& r) { return OfType(r, R_X86_64_RELATIVE); }, [&](auto& r) { r.r_offset = Text(b); }); },
         "outside the module's writable memory"},
        {"RelocationOutsideTheModule",
         [](auto& b) { EditRelocation(b, [](auto& r) { return OfType(r, R_X86_64_JUMP_SLOT); }, [](auto& r) { r.r_offset = 0x7fff0000; }); },
         "outside the module's writable memory"},
        {"RelocationIntoTheDynamicSection",
         [](auto& b) {
             const uint64_t dynamic = Phdr(b, FindPhdr(b, PT_DYNAMIC)).p_vaddr;
             EditRelocation(b, [](auto& r) { return OfType(r, R_X86_64_GLOB_DAT); }, [&](auto& r) { r.r_offset = dynamic + 8; });
         },
         "writes into the dynamic section"},
        {"ResolverRelocationOutsideTheCode",
         [](auto& b) {
             EditRelocation(b, [](auto& r) { return OfType(r, R_X86_64_JUMP_SLOT); }, [&](auto& r) { r.r_info = ELF64_R_INFO(0, R_X86_64_IRELATIVE); r.r_addend = static_cast<int64_t>(Rodata(b)); });
         },
         "calls a resolver at"},
        // ---- what the loader calls
        {"InitArrayEntryOutsideTheCode",
         [](auto& b) {
             const uint64_t slot = DynamicValue(b, DT_INIT_ARRAY);
             EditRelocation(b, [&](auto& r) { return Targets(r, slot); }, [&](auto& r) { r.r_addend = static_cast<int64_t>(Rodata(b)); });
         },
         "entry 0 of the init array, which the loader calls, lies outside the module's code"},
        {"FiniArrayEntryNotRelocated",
         [](auto& b) {
             const uint64_t slot = DynamicValue(b, DT_FINI_ARRAY);
             // Its relocation moved to the unrelocated word after the array.
             EditRelocation(b, [&](auto& r) { return Targets(r, slot); }, [&](auto& r) { r.r_offset = slot + 8; });
         },
         "entry 0 of the fini array is not relocated"},
        {"InitArrayOutside", [](auto& b) { SetDynamic(b, DT_INIT_ARRAY, 0x7fff0000); }, "the init array lies outside"},
        {"InitArrayWithoutItsSize", [](auto& b) { SetDynamicTag(b, DT_INIT_ARRAYSZ, DT_DEBUG); }, "init array size (DT_INIT_ARRAYSZ)"},
        {"InitFunctionOutsideTheCode", [](auto& b) { SetDynamic(b, DT_INIT, Rodata(b)); }, "the initialiser (DT_INIT)"},
        {"RelocationIntoPartOfAnInitArrayEntry",
         [](auto& b) {
             const uint64_t slot = DynamicValue(b, DT_INIT_ARRAY);
             EditRelocation(b, [](auto& r) { return OfType(r, R_X86_64_GLOB_DAT); }, [&](auto& r) { r.r_info = ELF64_R_INFO(ELF64_R_SYM(r.r_info), R_X86_64_32); r.r_offset = slot + 4; });
         },
         "writes part of an entry of the init array"},
    };
    return cases;
}

class BrokenImageTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenImageTest, IsRefusedWithAClearErrorBeforeAnythingIsMapped) {
    std::vector<uint8_t> image = TestModule("good");
    GetParam().damage(image);
    // Written as try and catch because the message is checked too, which EXPECT_THROW cannot do.
    // FAIL returns from the test, so an accepted image is not handed to the runtime.
    try {
        CheckImage(image);
        FAIL() << "accepted";
    } catch (const BadImageFormatException& e) {
        EXPECT_NE(e.Message().find(GetParam().message), std::string::npos) << e.Message();
        // A match at position 0 means that the text starts with this prefix.
        EXPECT_EQ(e.Message().rfind("module image: ", 0), 0u) << e.Message();
    }

    // Through the runtime: refused before a memory file is made, and the table stays empty.
    testing_support::TestEngine t;
    auto& rt = t->GetService<runtime::ModuleRuntime>();
    // Counted after the engine has started, so that descriptors it opens for itself are part of
    // both numbers.
    const size_t fds = runtime_test::OpenDescriptors();
    EXPECT_THROW(rt.LoadAssembly(image), BadImageFormatException);
    EXPECT_EQ(runtime_test::OpenDescriptors(), fds);
    EXPECT_TRUE(rt.Assemblies().empty());
}

INSTANTIATE_TEST_SUITE_P(Images, BrokenImageTest, ::testing::ValuesIn(BrokenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageCheckTest, AcceptsAGoodModuleAndBytesAfterIt) {
    std::vector<uint8_t> image = TestModule("good");
    runtime::ImageLayout layout = CheckImage(image);
    EXPECT_GE(layout.loadSegments, 1u);
    EXPECT_LE(layout.usedLength, image.size());
    EXPECT_GT(layout.usedLength, sizeof(Elf64_Ehdr));

    // The used length follows from the headers and not from the size of the buffer, so 1, 16 or
    // 4096 added bytes must not change it.
    for (size_t extra : {1u, 16u, 4096u}) {
        std::vector<uint8_t> padded = image;
        padded.insert(padded.end(), extra, static_cast<uint8_t>(extra & 0xff));
        EXPECT_EQ(CheckImage(padded).usedLength, layout.usedLength) << extra;
    }
}

TEST(ImageCheckTest, CuttingTheImageAnywhereBeforeItsLastUsedByteIsRefused) {
    std::vector<uint8_t> image = TestModule("good");
    const size_t used = CheckImage(image).usedLength;
    // 3 bytes end inside the four-byte ELF magic, 63 are one short of the header, and 64 hold the
    // header with no program headers behind it. Cutting at used - 1 shows that the last counted
    // byte is really needed.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{63}, size_t{64}, used / 3, used - 1}) {
        std::vector<uint8_t> part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(CheckImage(part), BadImageFormatException) << cut;
    }
    // The counterpart of the used - 1 cut: exactly `used` bytes are enough, so the reported length
    // is neither too small nor too large.
    std::vector<uint8_t> exact(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(used));
    EXPECT_NO_THROW(CheckImage(exact));
}

TEST(ImageCheckTest, AcceptsEverySharedObjectThisProcessHasLoaded) {
    // Real libraries of the system's toolchain (the C and C++ runtimes, libcurl, OpenSSL, SQLite ...):
    // none of the checks may refuse a shared object the dynamic loader loads correctly.
    std::vector<std::string> files;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.rfind("/", 0) == 0 && name.find(".so") != std::string::npos && name.find("/proc/") != 0)
                static_cast<std::vector<std::string>*>(out)->push_back(name);
            return 0;
        },
        &files);
    ASSERT_GE(files.size(), 10u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> image = runtime_test::ReadBytes(file);
        EXPECT_NO_THROW(CheckImage(image));
    }
}

}  // namespace
