#include <gtest/gtest.h>

#include "assets/AssetsTestUtil.h"

using namespace assets_test;
using Halcyra::Core::IUpdater;
using Halcyra::Core::MessageData;

namespace {

// Notes every sink call in order, and what hotVersion said during OnVersion.
struct RecordingSink : IUpdater {
    std::vector<std::string> calls;
    std::string hotVersionDuringOnVersion;
    void OnMessage(int ctrl, MessageData data) override { calls.push_back("message " + std::to_string(ctrl) + (data.empty() ? " {}" : "")); }
    void OnProgress(float p) override { calls.push_back("progress " + std::to_string(p)); }
    void OnVersion(const std::string& v) override {
        // Read inside the callback, because after the run hotVersion already gives the new version
        // and the order of report and store could no longer be told.
        hotVersionDuringOnVersion = AssetMgr::hotVersion();
        calls.push_back("version " + v);
    }
    void OnUpdateFinish(bool r) override { calls.push_back(std::string("finish ") + (r ? "true" : "false")); }
};

}  // namespace

TEST(UpdatePackageTest, ProgressIsRoundedToTwoDecimalsTiesToEven) {
    // 125 of 1000 bytes is 0.125, a tie that goes to the even 0.12, while 0.135 becomes 0.14. With
    // a byte total of 0 the file counts decide, 1 of 4 giving 0.25, and with both totals 0 the
    // result is 1.
    const struct {
        int64_t done, total;
        int doneFiles, totalFiles;
        float expected;
    } cases[] = {{5000, 10000, 0, 4, 0.5f}, {1234, 10000, 0, 4, 0.12f}, {125, 1000, 0, 4, 0.12f},
                 {135, 1000, 0, 4, 0.14f},  {0, 0, 1, 4, 0.25f},        {0, 0, 0, 0, 1.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(AssetMgr::ProgressValue(c.done, c.total, c.doneFiles, c.totalFiles), c.expected) << c.done << "/" << c.total;
}

TEST(UpdatePackageTest, OfflineUpdateReportsVersionThenCompletion) {
    PackageFixture f("Standalone");
    f.t->device().appVersion = "0.9.0";
    auto sink = std::make_shared<RecordingSink>();
    auto run = AssetMgr::UpdatePackage("Main", sink, nullptr);
    RunUntil(f.t, run);
    EXPECT_FALSE(run.IsFaulted());
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"version 1.0.0", "progress 1.000000", "message 5 {}", "finish true"}));
    EXPECT_EQ(sink->hotVersionDuringOnVersion, "0.9.0");  // the application's version: not stored yet
    EXPECT_EQ(AssetMgr::hotVersion(), "1.0.0");
    auto lines = Messages(f.t);
    EXPECT_TRUE(HasPrefix(lines, "UpdatePackage: Updater.Mode: Standalone"));
    EXPECT_TRUE(HasPrefix(lines, "UpdatePackage2: version: 1.0.0 Updater.Mode: Standalone"));
    // A null sink: no calls, same end.
    auto silent = AssetMgr::UpdatePackage("Main", nullptr, nullptr);
    RunUntil(f.t, silent);
    EXPECT_FALSE(silent.IsFaulted());
}

// With the package set up already, nothing in the offline modes waits for the network; still the
// run goes on only on later frames, so that StartUpdate returns before the sink hears anything and
// the sink is never called from inside the call that started the run.
TEST(UpdatePackageTest, StartUpdateReturnsBeforeTheRunEndsInTheOfflineModes) {
    for (const char* mode : {"Standalone", "Simulate"}) {
        SCOPED_TRACE(mode);
        PackageFixture f(mode);
        f.SetUp();
        const std::string version = f.mgr.FindPackage("Main")->GetPackageVersion();
        f.t.log().Clear();
        auto sink = std::make_shared<RecordingSink>();
        Updater::Instance()->StartUpdate(sink, nullptr);
        EXPECT_TRUE(sink->calls.empty());
        RunWhile(f.t, [&] { return sink->calls.empty() || sink->calls.back().rfind("finish", 0) != 0; });
        EXPECT_EQ(sink->calls, (std::vector<std::string>{"version " + version, "progress 1.000000", "message 5 {}", "finish true"}));
        std::vector<std::string> status;
        for (auto& line : Messages(f.t))
            if (line.rfind("UpdatePackage: updatePackageVersionOp.Status: ", 0) == 0) status.push_back(line);
        EXPECT_EQ(status, (std::vector<std::string>{"UpdatePackage: updatePackageVersionOp.Status: Processing",
                                                    "UpdatePackage: updatePackageVersionOp.Status: Succeeded"}));
    }
}
