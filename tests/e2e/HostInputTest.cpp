/*
 * Starts the launcher program on damaged copies of the demo content and judges it by its exit code
 * and printed text. A test damages one file in a fresh ContentCopy, runs three frames with a data
 * folder of its own and searches the captured output. Unusable config numbers and scene files must
 * end the start with exit code 2 and one line, while a bad override file or window package entry
 * is only reported and the run still reaches its last frame with exit code 0.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/DemoContent.h"
#include "support/Process.h"
#include "support/TestEngine.h"

using testing_support::ReadFile;
using testing_support::ContentCopy;
using testing_support::CountLines;
using testing_support::RunProgram;
using testing_support::TempDir;

namespace {

// The search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(HostInputTest, ConfigNumbersThatDoNotFitStopTheStartWithExitTwoAndOneLine) {
    // 4294967816 is 2^32 + 520, so a silent cut to 32 bits would turn it into a plausible 520.
    // -2147483649 is one below the smallest 32-bit value, and 1e20 is beyond 64 bits as well.
    // 1e400 exceeds even a double, which is why its message is about the whole resource and not
    // about 'areaId'.
    const std::pair<const char*, const char*> cases[] = {
        {"1e400", "resource \"config\" cannot be read"},
        {"4294967816", "'areaId'"},
        {"-2147483649", "'areaId'"},
        {"1e20", "'areaId'"},
    };
    for (auto [value, reason] : cases) {
        SCOPED_TRACE(value);
        ContentCopy content;
        content.Replace("Resources/config.json", "\"areaId\": 0", std::string("\"areaId\": ") + value);
        TempDir parent;
        // This folder is only named, not created, so its absence after the run shows that the
        // launcher stopped before writing data.
        auto data = parent.path() / "data";
        auto r = RunProgram("launcher", {"run", "--frames", "3", "--content", content.path(), "--data", data.string()});
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_EQ(CountLines(r.output), 1) << r.output;
        // rfind with position 0 can match only at the start, so this is a "starts with" check.
        EXPECT_EQ(r.output.rfind("launcher: cannot start the content: ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find(reason), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(data)) << r.output;
    }
}

TEST(HostInputTest, MalformedSceneFilesStopTheStartWithExitTwoAndOneLine) {
    std::string deep;
    // The nesting is closed again below, so the text is well-formed JSON and only its depth can be
    // refused.
    for (int i = 0; i < 20000; ++i) deep += R"({"name":"d","children":[)";
    for (int i = 0; i < 20000; ++i) deep += "]}";
    const std::pair<std::string, std::string> cases[] = {
        {R"({"objects":[{"name":5}]})", "\"name\" is not a string"},
        {R"({"objects":[{"name":"a","active":"yes"}]})", "\"active\" is not a boolean"},
        {R"({"objects":[{"name":"a","components":[7]}]})", "a component entry is not an object"},
        {R"({"objects":[{"name":"a","components":[{"type":7}]}]})", "\"type\""},
        {R"({"objects":[)" + deep + "]}", "deeper than 256"},
    };
    for (auto& [scene, reason] : cases) {
        // The deep scene is over 500,000 characters long; the cut keeps it out of the failure
        // messages.
        SCOPED_TRACE(scene.substr(0, 60));
        ContentCopy content;
        content.dir.Write("Scenes/Start.scene.json", scene);
        TempDir data;
        auto r = RunProgram("launcher", {"run", "--frames", "3", "--content", content.path(), "--data", data.path().string()});
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_EQ(CountLines(r.output), 1) << r.output;
        EXPECT_NE(r.output.find("Start.scene.json"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(reason), std::string::npos) << r.output;
    }
}

TEST(HostInputTest, AnOverrideFileNestedTooDeepWarnsAndTheRunGoesOn) {
    ContentCopy content;
    // The brackets balance, so depth is the only thing wrong with this file.
    content.dir.Write("StreamingAssets/spec_config.json", std::string(100000, '[') + std::string(100000, ']'));
    TempDir data;
    auto r = RunProgram("launcher", {"run", "--frames", "3", "--content", content.path(), "--data", data.path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Occurrences(r.output, "Failed to read spec_config.json from StreamingAssets: "), 1u) << r.output;
    EXPECT_NE(r.output.find("launcher: stopped after 3 frames"), std::string::npos) << r.output;
}

TEST(HostInputTest, AWindowPackageEntryOfTheWrongKindGivesOneErrorLineAndTheStartWindowStillShows) {
    ContentCopy content;
    // Only a numeric "type" is put in front of the entry's own fields; the rest of the package
    // stays as it was.
    content.Replace("Resources/UIRes/Const_Com_Common.json", "\"ConfirmWindow\": {", "\"ConfirmWindow\": {\"type\": 5, ");
    TempDir data;
    auto r = RunProgram("launcher", {"run", "--frames", "3", "--show-ui", "--content", content.path(), "--data",
                                     data.path().string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A count of one also fails if the same bad entry is reported again on a later frame.
    EXPECT_EQ(Occurrences(r.output, "Const_Com_Common.json"), 1u) << r.output;
    EXPECT_NE(r.output.find("\"type\" that is not a string"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[window LoginWindow]"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("launcher: stopped after 3 frames"), std::string::npos) << r.output;
}
