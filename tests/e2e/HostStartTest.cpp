/*
 * Runs the launcher as a child process with chosen arguments, content and data folder, and judges
 * it from outside by its exit code, its output and what is left on disk. The tests share no state:
 * each builds the temporary content copies and data folders it needs, alters them before the
 * launch, and checks them once the process has ended. Runs that should work are bounded with
 * --frames so that they end by themselves, and expect exit code 0. Refused arguments and unusable
 * data folders expect 2, while a broken config need only give a code other than 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/DemoContent.h"
#include "support/FullDisk.h"
#include "support/Process.h"
#include "support/TestEngine.h"

using testing_support::ContentCopy;
using testing_support::CountLines;
using testing_support::RunProgram;
using testing_support::TempDir;

TEST(HostStartTest, DemoContentRunsThreeFramesAndExitsZero) {
    TempDir data;
    ContentCopy content;
    auto r = RunProgram("launcher", {"run", "--frames", "3", "--content", content.path(), "--data", data.path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The exit code alone would not show that frames ran; this line ties the run to the 3 asked
    // for on the command line.
    EXPECT_NE(r.output.find("launcher: stopped after 3 frames"), std::string::npos) << r.output;
}

TEST(HostStartTest, BrokenConfigStopsBeforeStartWithOneLineAndUntouchedData) {
    // Each pair is the text written as config.json and a part of the message expected for it. The
    // first text lacks its closing brace, the second is valid JSON with 2 entries where 4 are
    // needed, and a null text stands for a deleted file.
    const std::pair<const char*, const char*> cases[] = {
        {"{\"logs\": [1,1,1,1]", "cannot be read"},
        {R"({"logs":[1,1]})", "\"logs\" needs 4 entries"},
        {R"({"logs":[1,1,1,1],"language":"xx"})", "\"language\" \"xx\" is not a supported language code"},
        {nullptr, "resource \"config\" is missing"},
    };
    for (auto [config, reason] : cases) {
        ContentCopy content;
        auto cfg = content.dir.path() / "Resources" / "config.json";
        if (config) {
            content.dir.Write("Resources/config.json", config);
        } else {
            std::filesystem::remove(cfg);
        }
        TempDir parent;
        // Only the parent exists at this point, so a folder found here after the run can only have
        // been made by the host.
        auto data = parent.path() / "data";
        auto r = RunProgram("launcher", {"run", "--frames", "3", "--content", content.path(), "--data", data.string()});
        EXPECT_NE(r.exitCode, 0) << r.output;
        // With exactly one line of output, the two searches below must both match that same line:
        // it has to give the reason and mention the config.
        EXPECT_EQ(CountLines(r.output), 1) << r.output;
        EXPECT_NE(r.output.find(reason), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("config"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(data)) << r.output;
    }
}

TEST(HostStartTest, UnusableDataFoldersStopBeforeTheFirstSceneWithOneLineNamingFolderAndReason) {
    // These ran frames with no window and exited 0, after one IOException of the settings store.
    TempDir parent;
    const auto file = parent.Write("file", "a file");
    const auto readOnly = parent.path() / "read-only";
    std::filesystem::create_directory(readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto corrupt = parent.path() / "corrupt";
    parent.Write("corrupt/settings.sqlite", "no database");
    // The second path lies beneath a regular file, so it can be neither opened nor created as a
    // folder; the fourth is a proper folder whose settings.sqlite holds plain text.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {file, "it is not a folder"},
        {file / "data", "a part of its path is a file, not a folder"},
        {readOnly, "it is not writable (read-only)"},
        {corrupt, "is not a usable settings database"},
    };
    ContentCopy content;
    for (const auto& [data, reason] : cases) {
        SCOPED_TRACE(data.string());
        // Each folder is tried without and with a preset account, since the refusal has to be the
        // same one line either way. The option is added only for the non-empty name.
        for (const char* preset : {"", "demo-tester"}) {
            std::vector<std::string> args = {"run", "--frames", "3", "--content", content.path(), "--data", data.string()};
            if (*preset) args.insert(args.end(), {"--preset-account", preset});
            auto r = RunProgram("launcher", args);
            EXPECT_EQ(r.exitCode, 2) << r.output;
            EXPECT_EQ(CountLines(r.output), 1) << r.output;
            // Searching backwards from position 0 can match only at the very start, so a result of
            // 0 means the output begins with this text. The same idiom serves as the prefix check
            // in the other tests.
            EXPECT_EQ(r.output.rfind("launcher: data folder " + data.string() + " cannot be used: ", 0), 0u) << r.output;
            EXPECT_NE(r.output.find(reason), std::string::npos) << r.output;
        }
    }
    // The refused runs must leave what they were pointed at as it was: the file's text, the empty
    // folder and the unusable database.
    EXPECT_EQ(testing_support::ReadFile(file), "a file");
    EXPECT_TRUE(std::filesystem::is_empty(readOnly));
    EXPECT_EQ(testing_support::ReadFile(corrupt / "settings.sqlite"), "no database");
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);

    // Exit code and output travel back as one string, such as "2 launcher: ...". The space after
    // the number makes the two-character check below tell 2 from 20, and the prefix adds no line
    // break, so the line count still holds.
    auto full = testing_support::OnFullDisk([&](const std::filesystem::path& root) {
        auto r = RunProgram("launcher", {"run", "--frames", "3", "--content", content.path(), "--data", (root / "data").string()});
        return std::to_string(r.exitCode) + " " + r.output;
    });
    // Skipping comes last on purpose: the folder cases above have already been checked, and only
    // the full-disk part is given up.
    if (full.skipped) GTEST_SKIP() << "no full disk here: " << *full.skipped;
    EXPECT_EQ(full.output.substr(0, 2), "2 ") << full.output;
    EXPECT_EQ(CountLines(full.output), 1) << full.output;
    // The mount point is chosen by the helper, so the match starts at the "/data" that the test
    // appended itself.
    EXPECT_NE(full.output.find("/data cannot be used: it cannot be written: No space left on device"), std::string::npos)
        << full.output;
}

// Unlike a broken config.json, which stops the host, an unreadable override costs only a warning
// and the frames still run.
TEST(HostStartTest, MalformedOverrideFileWarnsAndTheRunGoesOn) {
    ContentCopy content;
    content.dir.Write("StreamingAssets/spec_config.json", "{ not json");
    TempDir data;
    auto r = RunProgram("launcher", {"run", "--frames", "3", "--content", content.path(), "--data", data.path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Failed to read spec_config.json from StreamingAssets: "), std::string::npos) << r.output;
}

TEST(HostStartTest, BadArgumentsAndMissingContentAreReported) {
    // Several values sit just past a limit: 2147483648 is one more than a 32-bit int holds,
    // 4294967297 would wrap to 1 in 32 bits, 9223372036854775808 is one more than a signed 64-bit
    // integer holds, and 1e39 exceeds the largest float, about 3.4e38. 16385 is one above the
    // largest screen side accepted further down.
    const std::vector<std::vector<std::string>> cases = {
        {"run", "--frames", "-1"},
        {"run", "--screen", "wide"},
        {"run", "--device-language", "Klingon"},
        {"run", "--bogus"},
        {"run", "--content", "/nonexistent/content"},
        // Time scales whose game time per frame has no bound, or is simply not a number.
        {"run", "--frames", "2", "--time-scale", "inf"},
        {"run", "--frames", "2", "--time-scale", "-inf"},
        {"run", "--frames", "2", "--time-scale", "nan"},
        {"run", "--frames", "2", "--time-scale", "1e30"},
        {"run", "--frames", "2", "--time-scale", "100.5"},
        {"run", "--frames", "2", "--time-scale", "-1"},
        // Numbers beyond their type's range, not numbers at all, or off the screen: the width used to
        // wrap to a negative int, and a safe area of NaN and infinity was taken.
        {"run", "--frames", "2", "--screen", "2147483648x1"},
        {"run", "--frames", "2", "--screen", "1x4294967297"},
        {"run", "--frames", "2", "--screen", "16385x100"},
        {"run", "--frames", "2", "--safe-area", "nan,nan,inf,1"},
        {"run", "--frames", "2", "--safe-area", "0,0,1e30,1"},
        {"run", "--frames", "2", "--safe-area", "0,0,1e39,1"},
        {"run", "--frames", "2", "--safe-area", "-1,0,10,10"},
        {"run", "--frames", "2", "--safe-area", "0,0,1081,2160"},
        {"run", "--frames", "2", "--safe-area", "0,100,100,100", "--screen", "100x150"},
        {"run", "--frames", "99999999999999999999"},
        {"run", "--frames", "2", "--exit-after-entry", "9223372036854775808"},
        {"run", "--frames", "2", "--time-limit", "nan"},
        {"run", "--frames", "2", "--time-limit", "inf"},
        {"run", "--frames", "2", "--time-limit", "1e39"},
    };
    for (auto& args : cases) {
        auto r = RunProgram("launcher", args);
        EXPECT_EQ(r.exitCode, 2) << args.back() << ": " << r.output;
        EXPECT_EQ(r.output.rfind("launcher: ", 0), 0u) << r.output;
        // A bad argument is followed by the usage; missing content is not an argument's fault.
        if (args[args.size() - 2] != "--content") {
            // The second-to-last argument is the option whose value comes last. For "run --bogus"
            // it is "run", so that case expects the usage as well. A new case needs at least two
            // arguments for this index to be valid.
            EXPECT_NE(r.output.find("\nusage: launcher run [options]"), std::string::npos) << args.back() << ": " << r.output;
        }
        if (args[args.size() - 2] == "--time-scale") {
            // The rejected value must be quoted exactly as typed, so "1e30" may not come back as a
            // reformatted number.
            const std::string line = "launcher: --time-scale takes a number from 0 to 100, not '" + args.back() + "'\n";
            EXPECT_EQ(r.output.rfind(line, 0), 0u) << r.output;
        }
    }
    auto help = RunProgram("launcher", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* opt : {"--content", "--data", "--frames", "--screen", "--safe-area", "--device-model",
                            "--device-language", "--time-scale", "--log", "--platform"})
        EXPECT_NE(help.output.find(opt), std::string::npos) << opt;
}

TEST(HostStartTest, TimeScalesUpToAHundredRun) {
    // Both ends of the range count as valid: 0 and 100 run, while -1 and 100.5 are refused in the
    // test above.
    for (const char* scale : {"0", "0.5", "100"}) {
        TempDir data;
        ContentCopy content;
        auto r =
            RunProgram("launcher", {"run", "--frames", "2", "--time-scale", scale, "--content", content.path(), "--data",
                                    data.path().string()});
        EXPECT_EQ(r.exitCode, 0) << scale << ": " << r.output;
        EXPECT_NE(r.output.find("launcher: stopped after 2 frames"), std::string::npos) << scale << ": " << r.output;
    }
}

TEST(HostStartTest, ScreensAndSafeAreasWithinTheLimitsRun) {
    // These are the accepted neighbours of the refused values: 16384 against 16385 for a screen
    // side, and a safe area of 1080 against 1081 with the default screen. Moving a limit means
    // changing both lists.
    const std::vector<std::vector<std::string>> cases = {
        {"--screen", "16384x16384"},
        {"--screen", "1x1"},
        {"--screen", "1080x2400", "--safe-area", "0,80,1080,2320"},
        {"--safe-area", "0,0,1080,2160"},
    };
    for (const auto& extra : cases) {
        TempDir data;
        ContentCopy content;
        std::vector<std::string> args = {"run", "--frames", "2", "--content", content.path(), "--data", data.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = RunProgram("launcher", args);
        EXPECT_EQ(r.exitCode, 0) << extra.back() << ": " << r.output;
        EXPECT_NE(r.output.find("launcher: stopped after 2 frames"), std::string::npos) << extra.back() << ": " << r.output;
    }
}

TEST(HostStartTest, LogFileGetsEveryLine) {
    ContentCopy content;
    // The malformed override guarantees a known warning, so the log has a predictable first line
    // to look for.
    content.dir.Write("StreamingAssets/spec_config.json", "{ not json");
    TempDir dir;
    auto log = dir.path() / "run.log";
    auto r = RunProgram("launcher", {"run", "--frames", "2", "--content", content.path(), "--data",
                                     (dir.path() / "data").string(), "--log", log.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto text = testing_support::ReadFile(log);
    // The warning must open the log, so nothing may be logged ahead of it in this run.
    EXPECT_EQ(text.rfind("Failed to read spec_config.json from StreamingAssets: ", 0), 0u) << text;
}
