#include <gtest/gtest.h>

#include <filesystem>

#include "support/DemoContent.h"
#include "support/Process.h"
#include "support/TestEngine.h"
#include "support/TestHttpServer.h"

using testing_support::ContentCopy;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;

namespace {

const char* kScreenView = R"(---- scene ----
UpdateScreen
  Version: text "资源版本号: v1.0.0"
  ProgressBar: slider 0.00
  ProgressText: text ""
)";

}  // namespace

TEST(HostUpdateScreenTest, WithoutTheSceneOptionTheFirstListedSceneStarts) {
    TempDir data;
    ContentCopy content;
    // Three frames: the start window's delayed start has run by then.
    auto r = RunProgram("launcher", {"run", "--frames", "3", "--content", content.path(), "--data", data.path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.rfind("launcher: scene Start loaded from ", 0), 0u) << r.output;
}

TEST(HostUpdateScreenTest, AnUnknownSceneIsABadArgument) {
    ContentCopy content;
    TempDir parent;
    auto data = parent.path() / "data";
    for (const char* name : {"Nope", "start", ""}) {
        auto r = RunProgram("launcher", {"run", "--scene", name, "--frames", "1", "--content", content.path(), "--data", data.string()});
        EXPECT_EQ(r.exitCode, 2) << r.output;
        const std::string line = *name ? std::string("launcher: --scene: the project lists no scene '") + name + "' (Start, UpdateScreen)\n"
                                       : std::string("launcher: --scene takes the name of a scene of the project's list\n");
        EXPECT_EQ(r.output.rfind(line, 0), 0u) << r.output;
        EXPECT_NE(r.output.find("usage: launcher run"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(data)) << r.output;
    }
    auto help = RunProgram("launcher", {"--help"});
    EXPECT_NE(help.output.find("--scene NAME"), std::string::npos) << help.output;
}

// The run lasts until the update has ended: a run cut off while the update waits would leave it
// waiting when the host stops.
TEST(HostUpdateScreenTest, TheUpdateScreenSceneShowsTheScreenUpdatesFromALocalServerAndLoadsTheGameScene) {
    // The demo package as the build packs it, served on loopback.
    testing_support::TestHttpServer server;
    const auto packed = std::filesystem::path(HALCYRA_BIN_DIR).parent_path() / "demo-packages" / "Main";
    ASSERT_TRUE(std::filesystem::is_directory(packed)) << packed;
    for (auto& file : std::filesystem::directory_iterator(packed))
        server.Serve("Main/" + file.path().filename().string(), ReadFile(file.path()));
    ContentCopy content;
    for (int i = 0; i < 2; ++i) content.Replace("Scenes/UpdateScreen.scene.json", "http://127.0.0.1:7888/1/Android", server.Url("/files"));
    TempDir data;
    auto r = RunProgram("launcher", {"run", "--scene", "UpdateScreen", "--show-ui", "--exit-after-entry", "5",
                                     "--time-limit", "60", "--content", content.path(), "--data", data.path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.rfind("launcher: scene UpdateScreen loaded from ", 0), 0u) << r.output;
    // The first view: the start step's version line, the slider at 0, an empty message line.
    size_t first = r.output.find(kScreenView);
    EXPECT_NE(first, std::string::npos) << r.output;
    size_t downloading = r.output.find("  ProgressText: text \"下载中 ", first);
    size_t complete = r.output.find("  ProgressText: text \"下载完成\"\n", downloading);
    size_t entered = r.output.find("\n成功进入热更场景\n", complete);
    EXPECT_NE(downloading, std::string::npos) << r.output;
    EXPECT_NE(complete, std::string::npos) << r.output;
    EXPECT_NE(entered, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Version: text \"资源版本号: 1.0.0\""), std::string::npos) << r.output;
    // The game scene replaced the screen.
    EXPECT_NE(r.output.find("---- scene ----\nGame: text \"Game scene\"\n", entered), std::string::npos) << r.output;
    // Then the loader of the first scene started the demo module's entry.
    size_t entry = r.output.find("DemoGame: Main.Run started", entered);
    EXPECT_NE(entry, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n成功进入热更场景 end\n", entry), std::string::npos) << r.output;
    EXPECT_GE(server.requestCount(), 3u);
}
