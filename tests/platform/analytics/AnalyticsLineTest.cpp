#include <gtest/gtest.h>

#include "platform/analytics/Analytics.h"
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
