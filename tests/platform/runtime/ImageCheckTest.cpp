#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RuntimeTestUtil.h"
#include "platform/runtime/BadImageFormatException.h"
#include "platform/runtime/ImageCheck.h"
#include "platform/runtime/ModuleRuntime.h"
#include "support/TestEngine.h"

using runtime::BadImageFormatException;
using runtime::CheckImage;
using runtime_test::TestModule;

namespace {

Elf64_Ehdr Header(const std::vector<uint8_t>& image) {
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    return eh;
}
void SetHeader(std::vector<uint8_t>& image, const Elf64_Ehdr& eh) { std::memcpy(image.data(), &eh, sizeof eh); }

Elf64_Phdr Phdr(const std::vector<uint8_t>& image, int i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, image.data() + Header(image).e_phoff + i * sizeof ph, sizeof ph);
    return ph;
}
void SetPhdr(std::vector<uint8_t>& image, int i, const Elf64_Phdr& ph) {
    std::memcpy(image.data() + Header(image).e_phoff + i * sizeof ph, &ph, sizeof ph);
}
int FirstOfType(const std::vector<uint8_t>& image, uint32_t type) {
    for (int i = 0; i < Header(image).e_phnum; ++i)
        if (Phdr(image, i).p_type == type) return i;
    return -1;
}

struct BrokenCase {
    const char* name;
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
    };
    return cases;
}

class BrokenImageTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenImageTest, IsRefusedWithAClearErrorBeforeAnythingIsMapped) {
    std::vector<uint8_t> image = TestModule("good");
    GetParam().damage(image);
    try {
        CheckImage(image);
        FAIL() << "accepted";
    } catch (const BadImageFormatException& e) {
        EXPECT_NE(e.Message().find(GetParam().message), std::string::npos) << e.Message();
        EXPECT_EQ(e.Message().rfind("module image: ", 0), 0u) << e.Message();
    }

    // Through the runtime: refused before a memory file is made, and the table stays empty.
    testing_support::TestEngine t;
    auto& rt = t->GetService<runtime::ModuleRuntime>();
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

    for (size_t extra : {1u, 16u, 4096u}) {
        std::vector<uint8_t> padded = image;
        padded.insert(padded.end(), extra, static_cast<uint8_t>(extra & 0xff));
        EXPECT_EQ(CheckImage(padded).usedLength, layout.usedLength) << extra;
    }
}

TEST(ImageCheckTest, CuttingTheImageAnywhereBeforeItsLastUsedByteIsRefused) {
    std::vector<uint8_t> image = TestModule("good");
    const size_t used = CheckImage(image).usedLength;
    for (size_t cut : {size_t{0}, size_t{3}, size_t{63}, size_t{64}, used / 3, used - 1}) {
        std::vector<uint8_t> part(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(CheckImage(part), BadImageFormatException) << cut;
    }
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
