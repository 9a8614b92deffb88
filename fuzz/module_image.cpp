// Fuzzes game module images: the checks made before anything of an image is mapped
// (runtime::CheckImage), and the whole load through the module runtime (the checks, the dynamic loader,
// the descriptor) in a child process for every input, so that an image that ends the process inside the
// dynamic loader is a finding instead of the end of the run.
//
// Besides "no crash" it checks:
// - an accepted image is one: 64-bit little-endian ELF shared object for this machine, program header
//   table and every segment's file bytes inside the input (re-checked here independently), and the
//   reported used length lies within the input and covers every segment;
// - trailing bytes never change the verdict or the used length;
// - cutting an accepted image before its used length is refused;
// - a refused image is refused with a "module image: " message, the same one every time;
// - the load in the child ends the way the checks said: a refused image is refused with the same
//   message, an accepted one loads or is refused by the dynamic loader or by its descriptor with a
//   runtime::BadImageFormatException. A signal, the loader's fatal exit or any other error ends the run.
//   A fault inside the module's own code (the load runs its static initialisers) is code running, not a
//   load that went wrong, and passes.
//
// What mutated code does once it runs (jump anywhere, throw, write over the loader's memory) says
// nothing about the checks, and the child could not always tell it from a fault of the loader: a jump
// leaves no return address. So an accepted image is loaded with its code made harmless: every byte of
// its executable segments becomes a return instruction, and the initialisers and resolvers that the
// loader calls return at once. Everything the loader reads besides the code is unchanged. Only when
// that copy is not accepted the same way (its code segment holds something the checks read) is the
// image loaded as it came.
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/BadImageFormatException.h"
#include "platform/runtime/ImageCheck.h"
#include "platform/runtime/LoadProbe.h"
#include "support/ChildProcess.h"
#include "support/FuzzSupport.h"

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

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A copy of an accepted image whose executable segments' file bytes are all return instructions. An
// accepted image's segments lie inside it with offsets congruent to their addresses, so the file offset
// aligns an instruction as its address would.
std::vector<uint8_t> WithCodeThatReturns(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    Elf64_Ehdr eh;
    std::memcpy(&eh, data, sizeof eh);
    for (size_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, data + eh.e_phoff + i * sizeof ph, sizeof ph);
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
        for (uint64_t at = ph.p_offset; at < ph.p_offset + ph.p_filesz; ++at) {
            if (eh.e_machine == EM_AARCH64) {
                static constexpr uint8_t kRet[4] = {0xc0, 0x03, 0x5f, 0xd6};  // ret (x30)
                copy[at] = kRet[at % 4];
            } else {
                copy[at] = 0xc3;  // ret
            }
        }
    }
    return copy;
}

// The whole load, in a child process.
void RequireLoadEndsAsChecked(const uint8_t* data, size_t size, const Verdict& verdict) {
    std::vector<uint8_t> harmless;
    if (verdict.accepted) {
        harmless = WithCodeThatReturns(data, size);
        const Verdict again = Check(harmless.data(), harmless.size());
        if (!again.accepted || again.layout.usedLength != verdict.layout.usedLength ||
            again.layout.loadSegments != verdict.layout.loadSegments)
            harmless.clear();
    }
    const std::span<const uint8_t> image = harmless.empty() ? std::span<const uint8_t>(data, size) : std::span<const uint8_t>(harmless);
    const testing_support::ChildEnd end = testing_support::RunInChild([&] { return runtime_test::ProbeLoad(image); }, 5);
    const std::string report = end.output.substr(0, end.output.find('\n'));
    if (end.exited && end.code == runtime_test::kModuleCodeFault) return;
    FUZZ_CHECK(end.exited, "the load ended the process with signal " + std::to_string(end.signal) + ": " + end.output);
    FUZZ_CHECK(end.code == runtime_test::kLoaded || end.code == runtime_test::kRefused,
               "the load ended with exit code " + std::to_string(end.code) + ": " + end.output);
    if (!verdict.accepted) {
        FUZZ_CHECK(end.code == runtime_test::kRefused && report == verdict.message,
                   "a refused image was not refused the same way by the runtime: " + end.output);
        return;
    }
    if (end.code == runtime_test::kRefused)
        FUZZ_CHECK(StartsWith(report, "module image: the dynamic loader refused it: ") || StartsWith(report, "module descriptor: "),
                   "an accepted image was refused by the checks in the runtime: " + end.output);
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
    RequireLoadEndsAsChecked(data, size, first);
    return 0;
}
