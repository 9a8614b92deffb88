#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ElfEdit.h"
#include "LoadProbe.h"
#include "RuntimeTestUtil.h"
#include "platform/runtime/ImageCheck.h"
#include "support/ChildProcess.h"
#include "core/LifeCycleMgr.h"
#include "core/Log.h"
#include "hotload/DllMgr.h"
#include "platform/base/Exception.h"
#include "platform/runtime/BadImageFormatException.h"
#include "platform/runtime/ModuleRuntime.h"
#include "support/TestEngine.h"

using runtime::BadImageFormatException;
using runtime::ModuleRuntime;
using runtime_test::CountContaining;
using runtime_test::TestModule;
using testing_support::TestEngine;

// Memory of the launcher that a test module's descriptor points to.
extern "C" __attribute__((visibility("default"), used)) const char halcyra_test_launcher_text[] = "Launcher.Text";

namespace {

// Gives each test a fresh engine and therefore an empty assembly table, which is why the tests can
// assert absolute table sizes.
class ModuleRuntimeTest : public ::testing::Test {
protected:
    TestEngine t;
    // Must stay declared after t: members are initialised in order, and this reference is taken
    // from the running engine.
    ModuleRuntime& rt = t->GetService<ModuleRuntime>();
    // The switch is static and outlives the engine, so a test that turns it off would silence the
    // log for the tests that follow.
    void TearDown() override { Halcyra::Core::Log::isLog = true; }
};

TEST_F(ModuleRuntimeTest, LoadsAModuleFromBytesAndFindsTypesAndMethodsByExactName) {
    auto assembly = rt.LoadAssembly(TestModule("good"));
    ASSERT_NE(assembly, nullptr);
    EXPECT_EQ(assembly->Name(), "GoodModule");
    EXPECT_EQ(assembly->FullName(), "GoodModule, Version=1.0.0.0");
    // The table holds the very object that was returned, not a second one describing the same
    // module.
    ASSERT_EQ(rt.Assemblies().size(), 1u);
    EXPECT_EQ(rt.Assemblies()[0], assembly);

    const runtime::TypeInfo* main = assembly->GetType("Main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->Methods().size(), 2u);
    EXPECT_NE(assembly->GetType("Game.Helper"), nullptr);
    // Exact names only: no namespace guessing, no case folding.
    EXPECT_EQ(assembly->GetType("Helper"), nullptr);
    EXPECT_EQ(assembly->GetType("main"), nullptr);
    EXPECT_EQ(main->GetMethod("run"), nullptr);
    EXPECT_EQ(main->GetMethod("Ping"), nullptr);

    const runtime::MethodInfo* run = main->GetMethod("Run");
    ASSERT_NE(run, nullptr);
    run->Invoke();
    // Neither entry takes arguments or returns a value, so the log lines are the evidence that the
    // right function ran.
    assembly->GetType("Game.Helper")->GetMethod("Ping")->Invoke();
    auto lines = t.Lines();
    EXPECT_EQ(CountContaining(lines, "GoodModule: Main.Run"), 1u);
    EXPECT_EQ(CountContaining(lines, "GoodModule: Game.Helper.Ping"), 1u);
}

TEST_F(ModuleRuntimeTest, TheModuleUsesTheExecutablesFrameworkInstances) {
    Halcyra::Core::LifeCycleMgr::Initialize();
    auto* own = Halcyra::Core::LifeCycleMgr::Instance();
    // Without this check a null instance on both sides would print the same address and pass.
    ASSERT_NE(own, nullptr);
    auto assembly = rt.LoadAssembly(TestModule("good"));
    assembly->GetType("Game.Helper")->GetMethod("ProbeLifeCycle")->Invoke();
    // The module prints the address it sees as a decimal number. A private copy of the framework
    // inside the module would have its own instance and print another one.
    EXPECT_EQ(CountContaining(t.Lines(), "GoodModule: lifecycle " + std::to_string(reinterpret_cast<uintptr_t>(own))), 1u);

    // The log switches are the launcher's too.
    Halcyra::Core::Log::isLog = false;
    // The module's Print reads the flag cleared in the executable, so the call runs but leaves no
    // line.
    assembly->GetType("Main")->GetMethod("Run")->Invoke();
    EXPECT_EQ(CountContaining(t.Lines(), "GoodModule: Main.Run"), 0u);
}

TEST_F(ModuleRuntimeTest, EveryLoadIsItsOwnModule) {
    // Loaded one after the other, each module keeps its own descriptor, also for the same bytes.
    auto good = rt.LoadAssembly(TestModule("good"));
    auto second = rt.LoadAssembly(TestModule("second"));
    auto goodAgain = rt.LoadAssembly(TestModule("good"));
    EXPECT_EQ(good->Name(), "GoodModule");
    EXPECT_EQ(second->Name(), "SecondModule");
    EXPECT_EQ(goodAgain->Name(), "GoodModule");
    // Loading the same bytes twice adds two entries; the table does not merge them.
    EXPECT_EQ(rt.Assemblies().size(), 3u);
    second->GetType("Main")->GetMethod("Run")->Invoke();
    goodAgain->GetType("Main")->GetMethod("Run")->Invoke();
    auto lines = t.Lines();
    EXPECT_EQ(CountContaining(lines, "SecondModule: Main.Run"), 1u);
    // Exactly one, because only goodAgain was invoked and the first good module was left alone.
    EXPECT_EQ(CountContaining(lines, "GoodModule: Main.Run"), 1u);
}

TEST_F(ModuleRuntimeTest, AcceptsTheDecryptedImageWithItsPadding) {
    std::vector<uint8_t> plain = TestModule("good");
    std::vector<uint8_t> encrypted = plain;
    const std::string key = "0123456789abcdef";
    // Encrypts the vector in place, which is why a copy is passed and plain keeps the original
    // size for the comparison below.
    Halcyra::Core::DllMgr::SimulateEncryption(encrypted, key);
    std::vector<uint8_t> image = runtime_test::DecryptLikeTheLoader(encrypted, key);
    ASSERT_GT(image.size(), plain.size());  // PKCS7 padding stays on the image
    auto assembly = rt.LoadAssembly(image);
    EXPECT_EQ(assembly->Name(), "GoodModule");

    // The wrong key decrypts to bytes that are refused before anything is mapped.
    std::vector<uint8_t> wrong = runtime_test::DecryptLikeTheLoader(encrypted, "fedcba9876543210");
    // The refusal adds nothing to the table, so the count below is still the one good module.
    EXPECT_THROW(rt.LoadAssembly(wrong), BadImageFormatException);
    EXPECT_EQ(rt.Assemblies().size(), 1u);
}

TEST_F(ModuleRuntimeTest, LoadsAModuleFromASealedImageFile) {
    const std::vector<uint8_t> good = TestModule("good");
    // Taken before any image exists, so the later counts also show that the unsealed file refused
    // below was closed.
    const size_t before = runtime_test::OpenDescriptors();

    {
        runtime::ImageFile unsealed = rt.NewImage(good.size());
        // An image has to be sealed before it is handed over. This is a usage error, so it has a
        // different exception type from a malformed image.
        EXPECT_THROW(rt.LoadAssembly(std::move(unsealed)), engine::InvalidOperationException);
    }

    runtime::ImageFile image = rt.NewImage(good.size() + 16);
    std::copy(good.begin(), good.end(), image.Bytes().begin());
    image.Seal(good.size() + 16);  // trailing bytes, as the encryption's padding leaves them
    auto assembly = rt.LoadAssembly(std::move(image));
    EXPECT_EQ(assembly->Name(), "GoodModule");
    assembly->GetType("Main")->GetMethod("Run")->Invoke();
    EXPECT_EQ(CountContaining(t.Lines(), "GoodModule: Main.Run"), 1u);
    EXPECT_EQ(runtime_test::OpenDescriptors(), before + 1);  // the runtime keeps the loaded file

    // A refused image is checked from the sealed file and closed with it; the table is unchanged.
    for (size_t cut : {size_t{0}, size_t{63}, size_t{100}}) {
        SCOPED_TRACE(cut);
        runtime::ImageFile broken = rt.NewImage(good.size());
        std::copy(good.begin(), good.end(), broken.Bytes().begin());
        // The buffer holds the whole module, but the seal length decides what belongs to the
        // image. A cut of 0 leaves an empty image, and 63 and 100 leave just the leading bytes.
        broken.Seal(cut);
        EXPECT_THROW(rt.LoadAssembly(std::move(broken)), BadImageFormatException);
    }
    EXPECT_EQ(rt.Assemblies().size(), 1u);
    // Still the one descriptor of the loaded module: three refused images have left none behind.
    EXPECT_EQ(runtime_test::OpenDescriptors(), before + 1);
}

TEST_F(ModuleRuntimeTest, ModulesWithoutTheEntryLoadButDoNotOfferIt) {
    auto noMain = rt.LoadAssembly(TestModule("no_main"));
    // The lookup takes the full name, so "Game.Main" is not found as "Main". The load itself
    // succeeds, and a missing entry shows up as a null lookup that the caller has to check.
    EXPECT_EQ(noMain->GetType("Main"), nullptr);
    EXPECT_NE(noMain->GetType("Game.Main"), nullptr);
    auto noRun = rt.LoadAssembly(TestModule("no_run"));
    ASSERT_NE(noRun->GetType("Main"), nullptr);
    EXPECT_EQ(noRun->GetType("Main")->GetMethod("Run"), nullptr);
    EXPECT_NE(noRun->GetType("Main")->GetMethod("run"), nullptr);
}

TEST_F(ModuleRuntimeTest, AnErrorThrownInsideTheModuleReachesTheCaller) {
    auto assembly = rt.LoadAssembly(TestModule("throwing"));
    const runtime::TypeInfo* main = assembly->GetType("Main");
    ASSERT_NE(main, nullptr);
    try {
        main->GetMethod("Run")->Invoke();
        FAIL() << "no error";
    } catch (const engine::InvalidOperationException& e) {
        // The handler names the concrete type, so the exception must cross the module boundary
        // with both its type and its message intact.
        EXPECT_EQ(e.Message(), "ThrowingModule: entry failed");
    }
    try {
        main->GetMethod("Std")->Invoke();
        FAIL() << "no error";
    } catch (const engine::Exception& e) {
        // The module throws std::runtime_error here; the caller receives an engine exception that
        // carries the same text.
        EXPECT_EQ(e.Message(), "ThrowingModule: standard failure");
    }
    // This entry throws a plain int, which has no message, and it still arrives as an engine
    // exception.
    EXPECT_THROW(main->GetMethod("Other")->Invoke(), engine::Exception);
}

// One refused variant: the module's file name without ".so", and a piece of text the error message
// must contain.
struct BadModuleCase {
    const char* file;
    const char* message;
};

class BadModuleTest : public ::testing::TestWithParam<BadModuleCase> {};

TEST_P(BadModuleTest, IsRefusedAndLeavesTheTableEmpty) {
    TestEngine t;
    auto& rt = t->GetService<ModuleRuntime>();
    const size_t fds = runtime_test::OpenDescriptors();
    try {
        rt.LoadAssembly(TestModule(GetParam().file));
        FAIL() << "accepted";
    } catch (const BadImageFormatException& e) {
        EXPECT_NE(e.Message().find(GetParam().message), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(rt.Assemblies().empty());
    EXPECT_EQ(runtime_test::OpenDescriptors(), fds);  // the refused module's memory file is closed
    // The runtime still loads good modules afterwards.
    EXPECT_EQ(rt.LoadAssembly(TestModule("good"))->Name(), "GoodModule");
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, BadModuleTest,
    ::testing::Values(BadModuleCase{"no_descriptor", "exports no \"halcyra_module_descriptor\""},
                      BadModuleCase{"other_interface", "built for interface version 2"},
                      BadModuleCase{"other_format", "format version 2"},
                      BadModuleCase{"too_many_types", "4097 types, at most 4096"},
                      BadModuleCase{"too_many_methods", "4097 methods, at most 4096"},
                      BadModuleCase{"null_type_name", "name of type 1 is null"},
                      BadModuleCase{"null_method_name", "name of method 1 of type \"Main\" is null"},
                      BadModuleCase{"null_module_name", "module name is null"},
                      BadModuleCase{"null_entry", "\"Main.Run\" has no entry"},
                      BadModuleCase{"duplicate_type", "type \"Main\" listed twice"},
                      // The dynamic loader refuses it: one of its symbols is defined nowhere.
                      BadModuleCase{"unresolved", "the dynamic loader refused it: "},
                      BadModuleCase{"foreign_name", "name of type 1 lies outside the module"},
                      BadModuleCase{"foreign_entry", "the entry of method \"Main.Run\" lies outside the module's code"}),
    [](const auto& info) { return std::string(info.param.file); });

TEST(BadModuleTest, AnUnresolvedSymbolIsNamedInTheLoadersRefusal) {
    ModuleRuntime rt;
    try {
        rt.LoadAssembly(TestModule("unresolved"));
        FAIL() << "accepted";
    } catch (const BadImageFormatException& e) {
        EXPECT_NE(e.Message().find("undefined symbol: halcyra_test_missing_function"), std::string::npos) << e.Message();
    }
}

TEST(BadModuleTest, ModulesRefusedByTheirDescriptorKeepNoMemoryFileAndAreNeverTakenForALaterModule) {
    ModuleRuntime rt;
    const size_t fds = runtime_test::OpenDescriptors();
    for (int i = 0; i < 5; ++i) EXPECT_THROW(rt.LoadAssembly(TestModule("other_interface")), BadImageFormatException);
    EXPECT_EQ(runtime_test::OpenDescriptors(), fds);
    // The next memory file gets a descriptor number a refused module was opened by; the loader, which
    // still holds that module, must not hand it out for the new image.
    EXPECT_EQ(rt.LoadAssembly(TestModule("good"))->Name(), "GoodModule");
    EXPECT_THROW(rt.LoadAssembly(TestModule("no_descriptor")), BadImageFormatException);
    EXPECT_EQ(rt.LoadAssembly(TestModule("second"))->Name(), "SecondModule");
    EXPECT_EQ(runtime_test::OpenDescriptors(), fds + 2);  // the two loaded modules keep theirs
}

// A descriptor whose pointers are relocated past the module (one damaged relocation of a module that
// passes the image checks) is refused before any of them is read; before the range check, reading
// the name ended the process.
TEST(BadModuleTest, ADescriptorPointingPastTheModuleIsRefusedBeforeItIsRead) {
    std::vector<uint8_t> image = TestModule("good");
    const uint64_t descriptor = runtime_test::elf::SymbolValue(image, HALCYRA_MODULE_DESCRIPTOR_SYMBOL);
    ASSERT_NE(descriptor, 0u);
    // The module name's pointer: after the two version fields.
    ASSERT_TRUE(runtime_test::elf::SetRelocationAddend(image, descriptor + 8, 0x40000000));
    EXPECT_NO_THROW(runtime::CheckImage(image));
    const testing_support::ChildEnd end = testing_support::RunInChild([&] { return runtime_test::ProbeLoad(image); });
    EXPECT_TRUE(end.exited) << "signal " << end.signal << ": " << end.output;
    EXPECT_EQ(end.code, runtime_test::kRefused) << end.output;
    EXPECT_NE(end.output.find("module descriptor: module name lies outside the module"), std::string::npos) << end.output;
}

// The load probe tells the module's code running from a load gone wrong. An exception from a module's
// static initialiser cannot be unwound through the dynamic loader, so it ends in std::terminate inside
// the load: the module's code, as a fault in it is. The same end for an exception of the program's
// own code must still end the child by its signal.
TEST(LoadProbeTest, TerminateIsTheModulesCodeOnlyWhenTheModuleThrew) {
    for (const char* name : {"throwing_initialiser", "terminating_initialiser"}) {
        const std::vector<uint8_t> image = TestModule(name);
        const testing_support::ChildEnd end = testing_support::RunInChild([&] { return runtime_test::ProbeLoad(image); });
        EXPECT_TRUE(end.exited) << name << ": signal " << end.signal << ": " << end.output;
        EXPECT_EQ(end.code, runtime_test::kModuleCodeFault) << name << ": " << end.output;
        EXPECT_NE(end.output.find("std::terminate for an exception thrown by the module's code"), std::string::npos)
            << name << ": " << end.output;
    }
    const std::vector<uint8_t> good = TestModule("good");
    const testing_support::ChildEnd end = testing_support::RunInChild([&] {
        if (runtime_test::ProbeLoad(good) != runtime_test::kLoaded) return 10;
        []() noexcept { std::rethrow_exception(std::make_exception_ptr(std::runtime_error("the program's own failure"))); }();
        return 11;
    });
    EXPECT_FALSE(end.exited) << "code " << end.code << ": " << end.output;
    EXPECT_EQ(end.signal, SIGABRT) << end.output;
}

TEST(ModuleRuntimeEngineTest, EachEngineHasItsOwnTableWhileModulesStayUsable) {
    // Declared outside the inner scope so that the assembly outlives the engine whose runtime
    // loaded it.
    std::shared_ptr<const runtime::Assembly> kept;
    {
        TestEngine first;
        kept = first->GetService<ModuleRuntime>().LoadAssembly(TestModule("good"));
    }
    TestEngine second;
    auto& rt = second->GetService<ModuleRuntime>();
    EXPECT_TRUE(rt.Assemblies().empty());
    kept->GetType("Main")->GetMethod("Run")->Invoke();
    // The line appears in the second engine's log: the module writes to whichever engine is
    // current at the time of the call, not to the one that loaded it.
    EXPECT_EQ(CountContaining(second.Lines(), "GoodModule: Main.Run"), 1u);
}

}  // namespace
