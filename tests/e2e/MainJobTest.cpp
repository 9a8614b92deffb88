// The whole launcher against the dev server: start window, gate check, resource update, game scene,
// loader and the demo module's entry; a second run on the same data folder finds the cache up to date.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/DemoContent.h"
#include "support/DevServerProcess.h"
#include "support/Process.h"
#include "support/TestHttpServer.h"
#include "support/TestEngine.h"

using testing_support::ContentCopy;
using testing_support::DevServer;
using testing_support::RunProgram;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// The path is built from the binary folder, so the demo package must have been built before these
// tests run.
const std::filesystem::path kDemoPackage = std::filesystem::path(HALCYRA_BIN_DIR) / ".." / "demo-packages" / "Main";

// The served folder: the demo package where the gate's hot-resource URL ({0}/Android) points.
struct ServedDemo {
    TempDir root;
    // The layout has to match the request paths: the package lands in 1/Android/Main, and the
    // server log is later searched for GET /1/Android/Main/.
    ServedDemo() {
        std::filesystem::create_directories(root.path() / "1" / "Android");
        std::filesystem::copy(kDemoPackage, root.path() / "1" / "Android" / "Main", std::filesystem::copy_options::recursive);
    }
};

// The demo content pointed at a dev server on `port`, with the gate check on (area 1).
void PointAt(const ContentCopy& content, int port) {
    // The gate URL and the hot-resource URL begin with the same host and port. The closing quote
    // in the first search text matches only a URL that ends right after the slash, so the two can
    // be replaced separately.
    const std::string root = "http://127.0.0.1:" + std::to_string(port);
    content.Replace("Resources/config.json", "\"areaId\": 0", "\"areaId\": 1");
    content.Replace("Resources/config.json", "http://127.0.0.1:7888/\"", root + "/\"");
    content.Replace("Resources/config.json", "http://127.0.0.1:7888/{0}/Android", root + "/{0}/Android");
}

// The served demo package, a dev server over it with the gate config at `gateConfig`, the demo
// content pointed at that server and an empty data folder. The server's port is 0 when it did not
// start.
struct DemoSetUp {
    ServedDemo served;
    DevServer server;
    ContentCopy content;
    TempDir data;
    explicit DemoSetUp(const std::string& gateConfig)
        : server({"--config", gateConfig, "--packages", served.root.path().string()}) {
        PointAt(content, server.port());
    }
    // "run" over the content and the data folder, then `more`.
    std::vector<std::string> Args(const std::vector<std::string>& more) const {
        std::vector<std::string> args = {"run", "--content", content.path(), "--data", data.path().string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

const std::string kDevServerConfigs = std::string(HALCYRA_DEMO_CONTENT) + "/../devserver/";

// Counts matches that do not overlap, anywhere in the text; a default-constructed iterator marks
// the end. The pattern is a regular expression, so dots and question marks that are meant
// literally need a backslash.
size_t CountMatches(const std::string& text, const std::string& pattern) {
    std::regex re(pattern);
    return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

}  // namespace

TEST(MainJobTest, LauncherUpdatesFromTheDevServerAndReachesTheModuleEntryThenFindsTheCacheUpToDate) {
    ASSERT_TRUE(std::filesystem::exists(kDemoPackage / "Main.version")) << kDemoPackage;
    DemoSetUp demo(kDevServerConfigs + "gate.json");
    DevServer& server = demo.server;
    ASSERT_NE(server.port(), 0) << server.output();
    const std::vector<std::string> args = demo.Args({"--exit-after-entry", "5", "--time-limit", "60"});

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
    DemoSetUp demo(kDevServerConfigs + "gate.json");
    DevServer& server = demo.server;
    ASSERT_NE(server.port(), 0) << server.output();
    TempDir userData;
    const std::vector<std::string> args =
        demo.Args({"--minigame-user-data", userData.path().string(), "--exit-after-entry", "120", "--time-limit", "60"});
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
    EXPECT_FALSE(std::filesystem::exists(demo.data.path() / "Bundles" / "Main")) << log1;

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
    // The gate check is switched on here as well; it is what keeps the run from getting on to the
    // update and the entry.
    PointAt(content, nothing.port());
    TempDir data;
    auto r = RunProgram("launcher", {"run", "--content", content.path(), "--data", data.path().string(),
                                     "--exit-after-entry", "5", "--time-limit", "2"});
    // Running out of time gives exit code 1, which sets it apart from the 2 used for bad arguments
    // and content.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("launcher: the game module's entry was not reached within 2 s"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("DemoGame: Main.Run started"), std::string::npos) << r.output;
}

TEST(MainJobTest, ServerSelectionVariantDrivesTheWindowForThePresetAccountThenEntersTheGame) {
    DemoSetUp demo(kDevServerConfigs + "gate-select-server.json");
    DevServer& server = demo.server;
    ASSERT_NE(server.port(), 0) << server.output();
    auto r = RunProgram("launcher", demo.Args({"--preset-account", "demo-tester", "--input",
                                               kDevServerConfigs + "select-server.input", "--exit-after-entry", "5",
                                               "--time-limit", "60"}));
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

TEST(MainJobTest, AForgedLineInTheGatesAnswerIsEscapedInEveryLogLineOfTheRun) {
    // The gate hands out a hot-resource URL and a configuration address that hold a line feed
    // followed by a made-up log line.
    TempDir gate;
    std::string config = ReadFile(kDevServerConfigs + "gate.json");
    for (const char* from : {"/{0}/Android\"", "version_%s.json\""}) {
        const auto at = config.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        config.insert(at + std::string(from).size() - 1, "\\n[Halcyra0]CheckVersion: FAKE LINE");
    }
    DemoSetUp demo(gate.Write("gate.json", config).string());
    ASSERT_NE(demo.server.port(), 0) << demo.server.output();
    auto r = RunProgram("launcher", demo.Args({"--time-limit", "3"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(CountMatches(r.output, R"((^|\n)\[Halcyra0\]CheckVersion: FAKE LINE)"), 0u) << r.output;
    // The lines that carry the URL on its way from the gate into the version request.
    for (const char* line :
         {"CheckVersion: Updated hotResUrls with server URL: ", "CheckVersion: Updated configVersionUrl to: ",
          "###asset StartUpdate: URL test completed, working URL: ", "StartUpdate: HotResUpdateUrl: ",
          "###asset load initHostPlayModeParameters: resourceUrl: ", "CheckVersion RequestRemotePackageVersionOperation url: "}) {
        const auto at = r.output.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.output;
        const std::string rest = r.output.substr(at, r.output.find('\n', at) - at);
        EXPECT_NE(rest.find(R"(\n[Halcyra0]CheckVersion: FAKE LINE)"), std::string::npos) << rest;
    }
}

TEST(MainJobTest, TheStartWindowShowsTheDownloadCountsAsTheyGrow) {
    DemoSetUp demo(kDevServerConfigs + "gate.json");
    ASSERT_NE(demo.server.port(), 0) << demo.server.output();
    auto r = RunProgram("launcher", demo.Args({"--show-ui", "--exit-after-entry", "3", "--time-limit", "60"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The message text of the start window's download page, as the text view shows it.
    std::regex shown(R"re(message: text "Downloading (\d+)/(\d+)  \S+/\S+")re");
    std::vector<std::pair<int, int>> counts;
    for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), shown); it != std::sregex_iterator(); ++it)
        counts.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    ASSERT_FALSE(counts.empty()) << r.output;
    const int total = counts.back().second;
    EXPECT_GT(total, 1) << r.output;
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_GE(counts[i].first, counts[i - 1].first) << r.output;
    EXPECT_GT(counts.back().first, counts.front().first) << "the count grows while the files arrive\n" << r.output;
    EXPECT_NE(r.output.find("message: text \"Update complete\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("message: text \"Checking for updates...\""), std::string::npos) << r.output;
}
