// The whole launcher against the dev server: start window, gate check, resource update, game scene,
// loader and the demo module's entry; a second run on the same data folder finds the cache up to date.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "support/DemoContent.h"
#include "support/DevServerProcess.h"
#include "support/Process.h"
#include "support/TestHttpServer.h"
#include "support/TestEngine.h"

using testing_support::ContentCopy;
using testing_support::DevServer;
using testing_support::RunProgram;
using testing_support::TempDir;

namespace {

const std::filesystem::path kDemoPackage = std::filesystem::path(HALCYRA_BIN_DIR) / ".." / "demo-packages" / "Main";

// The served folder: the demo package where the gate's hot-resource URL ({0}/Android) points.
struct ServedDemo {
    TempDir root;
    ServedDemo() {
        std::filesystem::create_directories(root.path() / "1" / "Android");
        std::filesystem::copy(kDemoPackage, root.path() / "1" / "Android" / "Main", std::filesystem::copy_options::recursive);
    }
};

// The demo content pointed at a dev server on `port`, with the gate check on (area 1).
void PointAt(const ContentCopy& content, int port) {
    const std::string root = "http://127.0.0.1:" + std::to_string(port);
    content.Replace("Resources/config.json", "\"areaId\": 0", "\"areaId\": 1");
    content.Replace("Resources/config.json", "http://127.0.0.1:7888/\"", root + "/\"");
    content.Replace("Resources/config.json", "http://127.0.0.1:7888/{0}/Android", root + "/{0}/Android");
}

size_t CountMatches(const std::string& text, const std::string& pattern) {
    std::regex re(pattern);
    return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

}  // namespace

TEST(MainJobTest, LauncherUpdatesFromTheDevServerAndReachesTheModuleEntryThenFindsTheCacheUpToDate) {
    ASSERT_TRUE(std::filesystem::exists(kDemoPackage / "Main.version")) << kDemoPackage;
    ServedDemo served;
    DevServer server({"--config", std::string(HALCYRA_DEMO_CONTENT) + "/../devserver/gate.json", "--packages",
                      served.root.path().string()});
    ASSERT_NE(server.port(), 0) << server.output();
    ContentCopy content;
    PointAt(content, server.port());
    TempDir data;
    const std::vector<std::string> args = {"run",           "--content",    content.path(), "--data", data.path().string(),
                                           "--exit-after-entry", "5", "--time-limit", "60"};

    auto first = RunProgram("launcher", args);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    for (const char* line : {"CheckVersion: Version check completed successfully", "StartUpdate: HotResUpdateUrl: ",
                             "成功进入热更场景", "LoadHotFixAssembly end 2", "DemoGame: Main.Run started",
                             "launcher: the game module's entry has run"})
        EXPECT_NE(first.output.find(line), std::string::npos) << line << "\n" << first.output;
    std::string log1 = server.output();
    EXPECT_GT(CountMatches(log1, R"(GET /1/Android/Main/\S+\.bundle -> 20[06])"), 0u) << log1;

    auto second = RunProgram("launcher", args);
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("DemoGame: Main.Run started"), std::string::npos) << second.output;
    std::string log2 = server.output().substr(log1.size());
    EXPECT_GT(CountMatches(log2, R"(GET /1/Android/Main/Main\.version)"), 0u) << log2;
    EXPECT_EQ(CountMatches(log2, R"(GET /1/Android/Main/\S+\.bundle)"), 0u) << log2;
}

// With the mini-game host present the package runs in the web play mode: the update brings only the
// version and the manifest, and the loads fetch the files they need (the game scene with its
// dependency, the module and its metadata, the game's texts and window), each once, into the web
// cache under the host's user-data folder. A second run fetches nothing but the version file.
TEST(MainJobTest, WebPlayModeFetchesWhatTheGameLoadsReachesTheEntryAndTheNextRunFetchesNothing) {
    ServedDemo served;
    DevServer server({"--config", std::string(HALCYRA_DEMO_CONTENT) + "/../devserver/gate.json", "--packages",
                      served.root.path().string()});
    ASSERT_NE(server.port(), 0) << server.output();
    ContentCopy content;
    PointAt(content, server.port());
    TempDir data, userData;
    const std::vector<std::string> args = {"run", "--content", content.path(), "--data", data.path().string(),
                                           "--minigame-user-data", userData.path().string(), "--exit-after-entry", "120",
                                           "--time-limit", "60"};
    const std::string files = R"(GET /1/Android/Main/([^ ?]+) -> 200)";

    auto first = RunProgram("launcher", args);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    for (const char* line : {"UpdatePackage2: version: 1.0.0 Updater.Mode: WebPlayMode", "成功进入热更场景",
                             "DemoGame: Main.Run started", "launcher: the game module's entry has run",
                             "DemoGame: game window shown: "})
        EXPECT_NE(first.output.find(line), std::string::npos) << line << "\n" << first.output;
    EXPECT_EQ(first.output.find("not available locally"), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("UpdatePackage: downloader.TotalDownloadCount"), std::string::npos) << first.output;
    std::string log1 = server.output();
    // Each file the game needed came once and is in the web cache, none in the host mode's cache.
    const auto webCache = userData.path() / "__GAME_FILE_CACHE" / "Bundles" / "Main";
    std::map<std::string, int> fetched;
    const std::regex re(files);
    for (auto it = std::sregex_iterator(log1.begin(), log1.end(), re); it != std::sregex_iterator(); ++it) ++fetched[(*it)[1]];
    EXPECT_GE(fetched.size(), 4u) << log1;  // version, hash file, manifest and at least the scene's bundles
    for (auto& [name, count] : fetched) {
        EXPECT_EQ(count, 1) << name;
        if (name == "Main.version") continue;
        EXPECT_TRUE(std::filesystem::exists(webCache / name)) << name;
    }
    EXPECT_GT(CountMatches(log1, R"(GET /1/Android/Main/HotUpdate\.dll_\w+\.bytes -> 200)"), 0u) << log1;
    EXPECT_FALSE(std::filesystem::exists(data.path() / "Bundles" / "Main")) << log1;

    auto second = RunProgram("launcher", args);
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("DemoGame: game window shown: "), std::string::npos) << second.output;
    std::string log2 = server.output().substr(log1.size());
    EXPECT_EQ(CountMatches(log2, R"(GET /1/Android/Main/Main\.version)"), 1u) << log2;
    EXPECT_EQ(CountMatches(log2, R"(GET /1/Android/Main/)"), 1u) << log2;
}

TEST(MainJobTest, EntryNotReachedWithinTheTimeLimitFailsWithOneClearLine) {
    // A server that answers 404 to everything: the gate check retries for ever, the limit ends the run.
    testing_support::TestHttpServer nothing;
    ContentCopy content;
    PointAt(content, nothing.port());
    TempDir data;
    auto r = RunProgram("launcher", {"run", "--content", content.path(), "--data", data.path().string(),
                                     "--exit-after-entry", "5", "--time-limit", "2"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("launcher: the game module's entry was not reached within 2 s"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("DemoGame: Main.Run started"), std::string::npos) << r.output;
}

TEST(MainJobTest, ServerSelectionVariantDrivesTheWindowForThePresetAccountThenEntersTheGame) {
    ServedDemo served;
    const std::string demo = std::string(HALCYRA_DEMO_CONTENT) + "/../devserver/";
    DevServer server({"--config", demo + "gate-select-server.json", "--packages", served.root.path().string()});
    ASSERT_NE(server.port(), 0) << server.output();
    ContentCopy content;
    PointAt(content, server.port());
    TempDir data;
    auto r = RunProgram("launcher", {"run", "--content", content.path(), "--data", data.path().string(), "--preset-account",
                                     "demo-tester", "--input", demo + "select-server.input", "--exit-after-entry", "5",
                                     "--time-limit", "60"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("CheckVersion: Added accountId parameter: demo-tester"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("CheckVersion: it is in whitelist open server selection window"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("launcher: input line"), std::string::npos) << r.output;  // every action ran
    EXPECT_NE(r.output.find("DemoGame: Main.Run started"), std::string::npos) << r.output;
    // The start-up check asked about 1800; the window about the stepped 1801 and the typed 1800.
    std::string log = server.output();
    EXPECT_EQ(CountMatches(log, R"(versions\?buildNo=1801&areaId=1)"), 1u) << log;
    EXPECT_EQ(CountMatches(log, R"(versions\?buildNo=1800&areaId=1)"), 2u) << log;
}
