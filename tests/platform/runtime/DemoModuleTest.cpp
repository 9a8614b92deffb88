#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RuntimeTestUtil.h"
#include "core/LifeCycleMgr.h"
#include "core/ThreadMgr.h"
#include "hotload/HStream.h"
#include "platform/runtime/BadImageFormatException.h"
#include "platform/runtime/ModuleRuntime.h"
#include "support/TestEngine.h"

using runtime_test::CountContaining;

namespace {

std::vector<uint8_t> EncryptedDemoModule() {
    return runtime_test::ReadBytes(runtime_test::DemoModuleFile("HotUpdate.dll.bytes"));
}

TEST(DemoModuleTest, DecryptsWithTheDefaultKeyLoadsAndRunsItsEntryOnTheLaunchersServices) {
    testing_support::TestEngine t;
    auto& rt = t->GetService<runtime::ModuleRuntime>();
    auto image = runtime_test::DecryptLikeTheLoader(EncryptedDemoModule(), Halcyra::Core::HStream::DefaultKey());
    auto assembly = rt.LoadAssembly(image);
    EXPECT_EQ(assembly->Name(), "HotUpdate");
    // Loading ran none of the module's code.
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame"), 0u);

    Halcyra::Core::LifeCycleMgr::Initialize();
    Halcyra::Core::ThreadMgr::Initialize();
    const runtime::TypeInfo* main = assembly->GetType("Main");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->GetMethod("Run"), nullptr);
    main->GetMethod("Run")->Invoke();
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: Main.Run started"), 1u);

    t.Frames(3);
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: first frame"), 1u);
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: main-thread action ran"), 0u);  // queued 0.1 s ahead
    t.Frames(12);
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: main-thread action ran"), 1u);
    EXPECT_EQ(CountContaining(t.Lines(), "DemoGame: first frame"), 1u);
}

TEST(DemoModuleTest, WithoutTheLifeCycleServiceTheEntryFailsWithAnError) {
    testing_support::TestEngine t;
    auto image = runtime_test::DecryptLikeTheLoader(EncryptedDemoModule(), Halcyra::Core::HStream::DefaultKey());
    auto assembly = t->GetService<runtime::ModuleRuntime>().LoadAssembly(image);
    EXPECT_THROW(assembly->GetType("Main")->GetMethod("Run")->Invoke(), engine::NullReferenceException);
}

TEST(DemoModuleTest, AnotherKeyGivesAnImageThatIsRefused) {
    testing_support::TestEngine t;
    auto image = runtime_test::DecryptLikeTheLoader(EncryptedDemoModule(), "0000000000000000");
    auto& rt = t->GetService<runtime::ModuleRuntime>();
    EXPECT_THROW(rt.LoadAssembly(image), runtime::BadImageFormatException);
    EXPECT_TRUE(rt.Assemblies().empty());
}

}  // namespace
