// Purpose-built game modules for the runtime tests, one build per variant (TEST_MODULE_VARIANT_*).
// Each writes through the framework's log, so a test sees which module ran and that the framework's
// symbols were bound to the test executable.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/LifeCycleMgr.h"
#include "core/Log.h"
#include "platform/base/Exception.h"
#include "platform/runtime/ModuleAbi.h"

#ifndef TEST_MODULE_NAME
// Has to be a string literal, because the functions below join it to their text by literal
// concatenation.
#define TEST_MODULE_NAME "TestModule"
#endif

namespace abi = runtime::abi;

namespace {

[[maybe_unused]] void MainRun() { Halcyra::Core::Log::Print(TEST_MODULE_NAME ": Main.Run"); }
[[maybe_unused]] void MainOther() { Halcyra::Core::Log::Print(TEST_MODULE_NAME ": Main.Other"); }
void HelperPing() { Halcyra::Core::Log::Print(TEST_MODULE_NAME ": Game.Helper.Ping"); }
// Writes the address of the life-cycle service this module sees.
void ProbeLifeCycle() {
    auto address = reinterpret_cast<uintptr_t>(Halcyra::Core::LifeCycleMgr::Instance());
    Halcyra::Core::Log::Print(std::string(TEST_MODULE_NAME ": lifecycle ") + std::to_string(address));
}
[[maybe_unused]] [[noreturn]] void ThrowEngine() { throw engine::InvalidOperationException(TEST_MODULE_NAME ": entry failed"); }
[[maybe_unused]] [[noreturn]] void ThrowStd() { throw std::runtime_error(TEST_MODULE_NAME ": standard failure"); }
[[maybe_unused]] [[noreturn]] void ThrowOther() { throw 42; }

#if defined(TEST_MODULE_VARIANT_UNRESOLVED)
// Defined nowhere: the dynamic loader binds every symbol at once and refuses the module.
extern "C" void halcyra_test_missing_function();
void CallMissing() { halcyra_test_missing_function(); }
#endif
#if defined(TEST_MODULE_VARIANT_FOREIGN_NAME)
// Defined by the runtime tests' executable: memory outside the module.
extern "C" const char halcyra_test_launcher_text[];
#endif

#if defined(TEST_MODULE_VARIANT_TERMINATING_INITIALISER)
// A static initialiser whose exception escapes a noexcept function: std::terminate inside the load.
void FailInitialising() noexcept { ThrowStd(); }
[[maybe_unused]] const int kInitialised = (FailInitialising(), 1);
#endif
#if defined(TEST_MODULE_VARIANT_THROWING_INITIALISER)
[[maybe_unused]] const int kInitialised = (ThrowStd(), 1);
#endif

[[maybe_unused]] constexpr abi::MethodDesc kHelperMethods[] = {{"Ping", &HelperPing}, {"ProbeLifeCycle", &ProbeLifeCycle}};

#if defined(TEST_MODULE_VARIANT_GOOD)
[[maybe_unused]] constexpr abi::MethodDesc kMainMethods[] = {{"Run", &MainRun}, {"Other", &MainOther}};
constexpr abi::TypeDesc kTypes[] = {{"Main", 2, kMainMethods}, {"Game.Helper", 2, kHelperMethods}};
#elif defined(TEST_MODULE_VARIANT_NO_MAIN)
[[maybe_unused]] constexpr abi::MethodDesc kMainMethods[] = {{"Run", &MainRun}};
// "Main" only inside a namespace: not the entry type.
constexpr abi::TypeDesc kTypes[] = {{"Game.Main", 1, kMainMethods}, {"Game.Helper", 2, kHelperMethods}};
#elif defined(TEST_MODULE_VARIANT_NO_RUN)
[[maybe_unused]] constexpr abi::MethodDesc kMainMethods[] = {{"Other", &MainOther}, {"run", &MainRun}};
constexpr abi::TypeDesc kTypes[] = {{"Main", 2, kMainMethods}};
#elif defined(TEST_MODULE_VARIANT_THROWING)
[[maybe_unused]] constexpr abi::MethodDesc kMainMethods[] = {{"Run", &ThrowEngine}, {"Std", &ThrowStd}, {"Other", &ThrowOther}};
constexpr abi::TypeDesc kTypes[] = {{"Main", 3, kMainMethods}};
#else
[[maybe_unused]] constexpr abi::MethodDesc kMainMethods[] = {{"Run", &MainRun}};
#if defined(TEST_MODULE_VARIANT_NULL_TYPE_NAME)
constexpr abi::TypeDesc kTypes[] = {{"Main", 1, kMainMethods}, {nullptr, 1, kMainMethods}};
#elif defined(TEST_MODULE_VARIANT_NULL_METHOD_NAME)
constexpr abi::MethodDesc kBadMethods[] = {{"Run", &MainRun}, {nullptr, &MainRun}};
constexpr abi::TypeDesc kTypes[] = {{"Main", 2, kBadMethods}};
#elif defined(TEST_MODULE_VARIANT_NULL_ENTRY)
constexpr abi::MethodDesc kBadMethods[] = {{"Run", nullptr}};
constexpr abi::TypeDesc kTypes[] = {{"Main", 1, kBadMethods}};
#elif defined(TEST_MODULE_VARIANT_TOO_MANY_METHODS)
constexpr abi::TypeDesc kTypes[] = {{"Main", abi::kMaxMethodsPerType + 1, kMainMethods}};
#elif defined(TEST_MODULE_VARIANT_UNRESOLVED)
constexpr abi::MethodDesc kBadMethods[] = {{"Run", &CallMissing}};
constexpr abi::TypeDesc kTypes[] = {{"Main", 1, kBadMethods}};
#elif defined(TEST_MODULE_VARIANT_FOREIGN_NAME)
constexpr abi::TypeDesc kTypes[] = {{"Main", 1, kMainMethods}, {halcyra_test_launcher_text, 1, kMainMethods}};
#elif defined(TEST_MODULE_VARIANT_FOREIGN_ENTRY)
// A function of the launcher, not of the module.
constexpr abi::MethodDesc kBadMethods[] = {{"Run", &Halcyra::Core::LifeCycleMgr::Initialize}};
constexpr abi::TypeDesc kTypes[] = {{"Main", 1, kBadMethods}};
#elif defined(TEST_MODULE_VARIANT_DUPLICATE_TYPE)
// Both entries are valid by themselves; just the repeated name is wrong.
constexpr abi::TypeDesc kTypes[] = {{"Main", 1, kMainMethods}, {"Main", 1, kMainMethods}};
#else
constexpr abi::TypeDesc kTypes[] = {{"Main", 1, kMainMethods}};
#endif
#endif

constexpr uint32_t kTypeCount =
#if defined(TEST_MODULE_VARIANT_TOO_MANY_TYPES)
    abi::kMaxTypes + 1;
#else
    // Derived from the array, so a variant can add types without touching a count.
    static_cast<uint32_t>(sizeof kTypes / sizeof kTypes[0]);
#endif

constexpr uint32_t kFormat =
#if defined(TEST_MODULE_VARIANT_OTHER_FORMAT)
    abi::kFormatVersion + 1;
#else
    abi::kFormatVersion;
#endif

constexpr uint32_t kInterface =
#if defined(TEST_MODULE_VARIANT_OTHER_INTERFACE)
    abi::kInterfaceVersion + 1;
#else
    abi::kInterfaceVersion;
#endif

// In the null variant the full name in the descriptor is still set, so the short name alone causes
// the refusal.
constexpr const char* kName =
#if defined(TEST_MODULE_VARIANT_NULL_MODULE_NAME)
    nullptr;
#else
    TEST_MODULE_NAME;
#endif

}  // namespace

#if !defined(TEST_MODULE_VARIANT_NO_DESCRIPTOR)
// Stands outside the unnamed namespace so that the symbol is exported under this exact name. The
// tables it points to live inside the module, so they are valid only while it stays loaded.
HALCYRA_MODULE_EXPORT const abi::ModuleDescriptor halcyra_module_descriptor = {
    kFormat, kInterface, kName, TEST_MODULE_NAME ", Version=1.0.0.0", kTypeCount, kTypes};
#else
// The descriptor under another name: the runtime must not find it.
HALCYRA_MODULE_EXPORT const abi::ModuleDescriptor halcyra_module_descriptor_v0 = {
    kFormat, kInterface, kName, TEST_MODULE_NAME, kTypeCount, kTypes};
#endif
