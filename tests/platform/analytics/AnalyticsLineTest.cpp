#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/analytics/Analytics.h"
#include "platform/files/MemoryFileSystem.h"
#include "platform/json/Json.h"
#include "support/TestEngine.h"

using testing_support::TestEngine;

// Event texts come from the game and the device; one that is not valid UTF-8 still gives a line of
// valid JSON, with replacement characters, instead of an error out of the call.
TEST(AnalyticsLineTest, TextsThatAreNotUtf8AreWrittenWithReplacementCharacters) {
    TestEngine t;
    ASSERT_NO_THROW(analytics::Analytics::Track("bad\xff", {{"name", std::string("x\xc3")}}));
    auto text = testing_support::ReadFile(analytics::Analytics::EventsFile());
    ASSERT_FALSE(text.empty());
    auto line = json::ParseDocument(text.substr(0, text.find('\n')));
    EXPECT_EQ(line["event"].get<std::string>(), "bad\xef\xbf\xbd");
    EXPECT_EQ(line["properties"]["name"].get<std::string>(), "x\xef\xbf\xbd");
}

// The events file is appended to through the engine's file system, a line a call; a write that
// fails is a warning naming the file, and the game's call goes on.
TEST(AnalyticsLineTest, LinesAreAppendedThroughTheEnginesFileSystem) {
    auto memory = std::make_shared<files::MemoryFileSystem>();
    TestEngine t({}, true, [&](engine::EngineOptions& o) { o.fileSystem = memory; });
    analytics::Analytics::Init("app", "http://127.0.0.1:1/");
    analytics::Analytics::Track("opened", {{"n", 1}});
    const auto file = analytics::Analytics::EventsFile();
    const std::string text = memory->ReadText(file);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(json::ParseDocument(text.substr(text.find('\n') + 1))["event"].get<std::string>(), "opened");
    EXPECT_FALSE(std::filesystem::exists(file));

    memory->FailWrites(file);
    EXPECT_NO_THROW(analytics::Analytics::Track("lost", {}));
    EXPECT_TRUE(t.log().ContainsSubstring("analytics: cannot write " + file.string()));
    EXPECT_EQ(memory->ReadText(file), text);
}
