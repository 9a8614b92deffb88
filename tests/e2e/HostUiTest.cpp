/*
 * Runs the launcher with its text view of the UI and with scripted input, then checks what it
 * prints. For the start-up test, GatedContent copies the demo content and redirects its gate URL
 * to a small HTTP server inside the test, so the version check gets a known answer. The script
 * tests write input files and look for messages that carry the line number of the action at fault.
 * Order is checked by comparing positions in the output.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/DemoContent.h"
#include "support/Process.h"
#include "support/TestEngine.h"
#include "support/TestHttpServer.h"

using testing_support::RunProgram;
using testing_support::TempDir;

namespace {

// A missing text gives npos, and a search that starts from npos finds nothing either, so a failed
// first step carries through to searches chained on it.
size_t Find(const std::string& out, const std::string& what, size_t from = 0) { return out.find(what, from); }

// A copy of the demo content whose gate URL points at a loopback gate of the test's own.
struct GatedContent {
    // The server is a member so that it lives as long as the content that points at it. It is
    // declared before the folder and is therefore ready when the constructor body asks for its
    // URL.
    testing_support::TestHttpServer gate;
    TempDir dir;
    explicit GatedContent(const std::string& answer) {
        std::filesystem::copy(HALCYRA_DEMO_CONTENT, dir.path(), std::filesystem::copy_options::recursive);
        std::ifstream in(dir.path() / "Resources" / "config.json");
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string demoGate = "http://127.0.0.1:7888/";
        auto at = text.find(demoGate);
        // A fatal ASSERT cannot be used in a constructor, so a missing URL is recorded as a
        // failure here and the replacement is skipped by the test on the next line.
        EXPECT_NE(at, std::string::npos) << text;
        if (at != std::string::npos) text.replace(at, demoGate.size(), gate.Url("/files/"));
        dir.Write("Resources/config.json", text);
        gate.Serve("api/gm/sys/versions", answer, "application/json");
    }
    std::string path() const { return dir.path().string(); }
};

TEST(HostUiTest, ShowUiPrintsTheStartUpLinesInOrderAndTheStartWindow) {
    // The two languages take different paths: English loads a translation, Chinese is the default
    // and needs none. The order of the surrounding lines must be the same for both.
    const std::pair<const char*, const char*> cases[] = {
        {"English", "GameStart: Loaded translation for language: en"},
        {"ChineseSimplified", "GameStart: Using default language (zh), no translation file needed"},
    };
    for (auto [lang, line] : cases) {
        SCOPED_TRACE(lang);
        TempDir data;
        GatedContent content(R"({"ret": 0, "data": {"areaId": 1}})");
        auto r = RunProgram("launcher", {"run", "--show-ui", "--frames", "60", "--device-language", lang, "--data",
                                         data.path().string(), "--content", content.path()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // Sixty frames must cause a single version request, so the check may not be repeated after
        // it has succeeded.
        EXPECT_EQ(content.gate.requestCount(), 1u);
        EXPECT_NE(Find(r.output, "]CheckVersion: Version check completed successfully"), std::string::npos) << r.output;
        size_t a = Find(r.output, "GameStart2222");
        size_t b = Find(r.output, line);
        size_t c = Find(r.output, "[window LoginWindow]");
        size_t d = Find(r.output, "]DelayStart: Start update");
        // The positions must be real before they are compared: npos is the largest size_t, so a
        // missing last line would pass the "less than" check.
        ASSERT_NE(a, std::string::npos) << r.output;
        ASSERT_NE(b, std::string::npos) << r.output;
        ASSERT_NE(c, std::string::npos) << r.output;
        ASSERT_NE(d, std::string::npos) << r.output;
        EXPECT_LT(a, b);
        EXPECT_LT(b, c);
        EXPECT_LT(c, d);
        // The search begins at the login window, so an equal text printed earlier does not count.
        EXPECT_NE(Find(r.output, "Version: text \"T1800.-\"", c), std::string::npos) << r.output;
        EXPECT_NE(Find(r.output, "[page=1]", c), std::string::npos) << r.output;
        // The view is printed when it changes, not every frame: the start window, then the dialog of
        // the resource update, which finds no resource server here; no view repeats the one before.
        std::vector<std::string> views;
        // A view runs from one "---- UI ----" heading up to the next, or to the end of the output
        // for the last one.
        for (size_t p = Find(r.output, "---- UI ----"); p != std::string::npos;) {
            size_t next = Find(r.output, "---- UI ----", p + 1);
            std::string view = r.output.substr(p, next == std::string::npos ? std::string::npos : next - p);
            std::string shown;  // the view's own lines, without the log lines between views
            for (size_t at = 0; at < view.size();) {
                size_t end = view.find('\n', at);
                std::string line = view.substr(at, end == std::string::npos ? std::string::npos : end - at);
                // Log lines may fall between two views and would make equal views look different.
                // They are recognised by their "[Halcyra" or "###" marks and dropped before the
                // comparison.
                if (line.find("[Halcyra") == std::string::npos && line.find("###") == std::string::npos) shown += line + "\n";
                at = end == std::string::npos ? view.size() : end + 1;
            }
            views.push_back(shown);
            p = next;
        }
        ASSERT_EQ(views.size(), 2u) << r.output;
        EXPECT_NE(views[0], views[1]);
        // The dialog must be absent from the first view and present in the second, which also
        // fixes the order of the two.
        EXPECT_EQ(views[0].find("[window ConfirmWindow"), std::string::npos) << views[0];
        EXPECT_NE(views[1].find("[window ConfirmWindow, modal]"), std::string::npos) << views[1];

        // The events are read from the file after the process has ended, so this checks what
        // really reached the disk.
        std::ifstream events(data.path() / "analytics" / "events.jsonl");
        std::string all((std::istreambuf_iterator<char>(events)), std::istreambuf_iterator<char>());
        EXPECT_NE(all.find("\"event\":\"init_1_main_package_loaded\""), std::string::npos) << all;
        EXPECT_NE(r.output.find((data.path() / "analytics" / "events.jsonl").string()), std::string::npos);
    }
}

TEST(HostUiTest, ScriptedInputRunsItsActionsAndReportsOnesThatCannotRun) {
    TempDir dir;
    auto script = dir.Write("input.txt",
                            "# a comment\n"
                            "wait 2\n"
                            "tap LoginWindow/reportBtn\n"
                            "tap LoginWindow/nothingHere\n"
                            "type LoginWindow/reportBtn some text\n"
                            "focus-out LoginWindow/account\n");
    testing_support::ContentCopy content;
    auto r = RunProgram("launcher", {"run", "--frames", "5", "--input", script.string(), "--content", content.path(),
                                     "--data", (dir.path() / "data").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Find(r.output, "input line 3"), std::string::npos) << r.output;
    EXPECT_NE(Find(r.output, "input line 4: no UI object at 'LoginWindow/nothingHere'"), std::string::npos) << r.output;
    EXPECT_NE(Find(r.output, "input line 5: UI object 'LoginWindow/reportBtn' is not an input field"), std::string::npos)
        << r.output;
    EXPECT_NE(Find(r.output, "input line 6: UI object 'LoginWindow/account' is not shown"), std::string::npos) << r.output;
}

TEST(HostUiTest, AnUnreadableScriptStopsBeforeTheRun) {
    TempDir dir;
    // The fault in the second script is on its second line, which shows that the reported number
    // follows the script and is not fixed at 1.
    const std::pair<const char*, const char*> cases[] = {
        {"tap\n", "input line 1: tap needs a PATH"},
        {"wait 1\nwait soon\n", "input line 2: wait takes a whole number of frames"},
        {"jump X\n", "input line 1: unknown action 'jump'"},
    };
    for (auto [text, reason] : cases) {
        auto script = dir.Write("bad.txt", text);
        auto r = RunProgram("launcher", {"run", "--frames", "2", "--input", script.string(), "--data",
                                         (dir.path() / "data").string()});
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(Find(r.output, reason), std::string::npos) << r.output;
        // Without the scene line the script must have been refused before the scene was loaded,
        // not when the faulty action came up.
        EXPECT_EQ(Find(r.output, "scene Start loaded"), std::string::npos) << r.output;
    }
    // No frame limit is given here, so the call returns only because the launcher gives up on the
    // missing file.
    auto r = RunProgram("launcher", {"run", "--input", (dir.path() / "missing.txt").string()});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(Find(r.output, "cannot read input file"), std::string::npos) << r.output;
}

TEST(HostUiTest, HelpDocumentsTheUiOptions) {
    auto r = RunProgram("launcher", {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // The expected texts include the argument names, so the help has to show how an action is
    // written and not just mention it.
    for (const char* s : {"--show-ui", "--input FILE", "tap PATH", "type PATH TEXT", "focus-out PATH", "wait N"})
        EXPECT_NE(Find(r.output, s), std::string::npos) << s;
}

}  // namespace
