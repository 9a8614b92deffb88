// A game module of about 16 MiB for the module-load benchmark: the entry type "Main" with "Run", and
// 16 MiB of constant payload in a loadable segment (emitted by the assembler, so it costs no compile
// time).
#include "platform/runtime/ModuleAbi.h"

asm(".pushsection .rodata.bench_payload,\"a\"\n"
    ".balign 64\n"
    ".globl bench_module_payload\n"
    "bench_module_payload:\n"
    ".fill 16777216, 1, 0xa5\n"
    ".popsection\n");

namespace {

int runs = 0;
void MainRun() { ++runs; }

constexpr runtime::abi::MethodDesc kMainMethods[] = {{"Run", &MainRun}};
constexpr runtime::abi::TypeDesc kTypes[] = {{"Main", 1, kMainMethods}};

}  // namespace

HALCYRA_MODULE_EXPORT const runtime::abi::ModuleDescriptor halcyra_module_descriptor = {
    runtime::abi::kFormatVersion, runtime::abi::kInterfaceVersion, "LargeModule", "LargeModule, Version=1.0.0.0", 1, kTypes};
