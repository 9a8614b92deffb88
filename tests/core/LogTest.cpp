/*
 * Pins the exact text that the static Log functions write, and how a Logger filters entries,
 * formats them and merges script traces into exceptions. The Log tests set the clock of a
 * TestEngine, print, and read the captured lines back, so each expected stamp follows from the
 * time set before the call. Most Logger tests need no engine: they wrap a CapturingLogHandler and
 * inspect what reaches it. The last one also installs its logger as the engine's handler and has
 * to put the old handler back.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/Log.h"
#include "core/Tools.h"
#include "support/TestEngine.h"

using namespace Halcyra::Core;
using engine::LogType;
using testing_support::TestEngine;

namespace {

class LogTest : public ::testing::Test {
protected:
    // The switches are static and outlive a test, so they are turned on again here; otherwise a
    // test that clears one would silence the tests after it.
    void SetUp() override { Log::isLog = Log::isLogInfo = Log::isLogWarning = Log::isLogError = true; }
};

}  // namespace

TEST_F(LogTest, LineFormatsAndClockWrap) {
    TestEngine t;
    // 1234.5678 s is 1234567.8 ms; the fraction is dropped and the last five digits stay, giving
    // 34567.
    t.clock().set(1234.5678);
    Log::Print("CheckVersion: Starting version check");
    // A null message still produces a line, made of the stamp alone.
    Log::PrintInfo(nullptr);
    t.clock().set(5.0);
    Log::PrintError("stream is closed");
    Log::PrintWarning("w");
    t.clock().set(123.4567);  // 123456.7 ms wraps to 23456
    Log::Print("x");
    auto lines = t.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "[Halcyra34567]CheckVersion: Starting version check");
    EXPECT_EQ(lines[1], "[Halcyra34567]");
    EXPECT_EQ(lines[2], "<color=#db4259>[Halcyra Error5000]</color> stream is closed");
    EXPECT_EQ(lines[3], "<color=#ffa673>[Halcyra Warnning5000]</color> w");
    EXPECT_EQ(lines[4], "[Halcyra23456]x");
    auto entries = t.log().Entries();
    EXPECT_EQ(entries[2].type, LogType::Error);
    EXPECT_EQ(entries[3].type, LogType::Warning);
}

// The int reading stops at its maximum while the 64-bit one goes on, and the stamp must follow the
// latter. At 25 days, 2160032000 ms gives 32000; the saturated 2147483647 would give 83647 and
// stay there.
TEST_F(LogTest, ClocksPastTwentyFourDaysKeepStampingAndTheIntMillisecondsSaturate) {
    TestEngine t;
    // Seconds chosen so that single precision holds them and their milliseconds exactly.
    struct Case {
        double seconds;
        int ms32;
        int64_t ms64;
        const char* line;
    } cases[] = {
        {2147472.0, 2147472000, 2147472000, "[Halcyra72000]x"},                       // just below 2^31 ms
        {2160032.0, std::numeric_limits<int>::max(), 2160032000, "[Halcyra32000]x"},  // 25 days
        {4320064.0, std::numeric_limits<int>::max(), 4320064000, "[Halcyra64000]x"},  // 50 days
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        t.clock().set(c.seconds);
        EXPECT_EQ(Tools::realtimeSinceStartupMs(), c.ms32);
        EXPECT_EQ(Tools::realtimeSinceStartupMs64(), c.ms64);
        // Drops the previous case's line, so that the count of 1 and index 0 refer to this case.
        t.log().Clear();
        Log::Print("x");
        ASSERT_EQ(t.Lines().size(), 1u);
        EXPECT_EQ(t.Lines()[0], c.line);
    }
}

TEST_F(LogTest, SwitchesSilenceTheirLevelOnly) {
    TestEngine t;
    Log::isLogInfo = false;
    Log::Print("a");
    Log::PrintInfo("b");
    Log::PrintWarning("c");
    Log::PrintError("d");
    // "b" leaves no entry at all, so the warning moves up to index 1. The clock was not set and
    // the stamp is a plain 0, without padding to five digits.
    EXPECT_EQ(t.Lines().size(), 3u);
    EXPECT_EQ(t.Lines()[0], "[Halcyra0]a");
    EXPECT_EQ(t.Lines()[1], "<color=#ffa673>[Halcyra Warnning0]</color> c");
}

TEST(LoggerTest, FilterRuleTable) {
    auto sink = std::make_shared<engine::CapturingLogHandler>();
    Logger logger(sink);
    struct Case {
        bool enabled;
        LogType filter;
        LogType type;
        bool allowed;
    };
    // The Warning filter lets Warning, Assert and Error through and stops Log. The Exception
    // filter stops even Error, and a disabled logger rejects Exception too.
    const Case cases[] = {
        {true, LogType::Log, LogType::Log, true},          {true, LogType::Log, LogType::Error, true},
        {true, LogType::Warning, LogType::Log, false},     {true, LogType::Warning, LogType::Warning, true},
        {true, LogType::Warning, LogType::Assert, true},   {true, LogType::Warning, LogType::Error, true},
        {true, LogType::Exception, LogType::Error, false}, {true, LogType::Exception, LogType::Exception, true},
        {false, LogType::Log, LogType::Exception, false},  {false, LogType::Log, LogType::Error, false},
    };
    for (const auto& c : cases) {
        logger.set_logEnabled(c.enabled);
        logger.set_filterLogType(c.filter);
        EXPECT_EQ(logger.IsLogTypeAllowed(c.type), c.allowed)
            << "enabled " << c.enabled << " filter " << static_cast<int>(c.filter) << " type " << static_cast<int>(c.type);
    }
}

TEST(LoggerTest, EntriesForwardWithTagFormatsAndNullText) {
    auto sink = std::make_shared<engine::CapturingLogHandler>();
    Logger logger(sink);
    // Null text is written out as "Null" here, unlike Log::PrintInfo, which leaves the text empty.
    logger.Log(nullptr);
    logger.Log("tag", 5);
    logger.LogWarning("w", "m");
    logger.LogError("e", 1.5);
    // Raised halfway: the four entries already written stay, "dropped" is filtered out, and "kept"
    // becomes the fifth entry at index 4.
    logger.set_filterLogType(LogType::Warning);
    logger.Log("dropped");
    logger.LogError("kept", "x");
    auto e = sink->Entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].text, "Null");
    EXPECT_EQ(e[1].text, "tag: 5");
    EXPECT_EQ(e[2].text, "w: m");
    EXPECT_EQ(e[2].type, LogType::Warning);
    EXPECT_EQ(e[3].text, "e: 1.5");
    EXPECT_EQ(e[4].text, "kept: x");
}

TEST(LoggerTest, MergesScriptTracesInnermostFirstAndStopsAtMissingEntry) {
    auto sink = std::make_shared<engine::CapturingLogHandler>();
    Logger logger(sink);
    auto innermost = std::make_shared<engine::Exception>("c");
    innermost->Data()["StackTrace"] = "C";
    auto middle = std::make_shared<engine::Exception>("b", innermost);
    middle->Data()["StackTrace"] = "B";
    engine::Exception outer("a", middle);
    outer.Data()["StackTrace"] = "A";
    outer.SetStackTrace("native");
    // LogException rewrites the stack trace of the exception passed in, which is why the merged
    // text is read from outer and not from the sink.
    logger.LogException(outer);
    EXPECT_EQ(outer.StackTrace(),
              "==========Script StackTrace==========\nC\n\nB\n\nA\n\n==========Normal StackTrace=========\nnative");

    // An inner exception without the entry ends the walk.
    auto plain = std::make_shared<engine::Exception>("p");
    engine::Exception top("t", plain);
    // Only top has an entry, so the script part is just T. Its own stack trace was not set, so
    // nothing follows the second header.
    top.Data()["StackTrace"] = "T";
    logger.LogException(top);
    EXPECT_EQ(top.StackTrace(), "==========Script StackTrace==========\nT\n\n==========Normal StackTrace=========\n");

    // No entry: forwarded unchanged; logging again merges again in front.
    engine::Exception none("n");
    none.SetStackTrace("s");
    logger.LogException(none);
    EXPECT_EQ(none.StackTrace(), "s");
    // The text merged the first time now counts as the normal trace, so a second script header
    // follows the normal one. Comparing rfind at position 0 with 0 is a prefix test.
    logger.LogException(top);
    EXPECT_EQ(top.StackTrace().rfind("==========Script StackTrace==========\nT\n\n==========Normal StackTrace=========\n==========Script", 0), 0u);
    // The four are outer, top, none and top again.
    EXPECT_EQ(sink->Count(LogType::Exception), 4u);

    logger.set_logEnabled(false);
    logger.LogException(none);
    EXPECT_EQ(sink->Count(LogType::Exception), 4u);
}

TEST(LoggerTest, WithoutWritableStackTextWritesExtraErrorLine) {
    TestEngine t;
    auto sink = t.logHandler();
    // With false as second argument the exception's stack trace stays as it was, and the merged
    // script trace goes out as a separate Error entry.
    auto logger = std::make_shared<Logger>(sink, false);
    engine::Debug::SetLogHandler(logger);
    engine::Exception e("x");
    e.Data()["StackTrace"] = "S";
    e.SetStackTrace("orig");
    logger->LogException(e);
    EXPECT_EQ(e.StackTrace(), "orig");
    EXPECT_TRUE(t.log().Contains("下面的报错的额外信息：\n==========Script StackTrace==========\nS"));
    // The extra line obeys the filter.
    t.log().Clear();
    logger->set_filterLogType(LogType::Exception);
    // The Error entry is filtered out while the exception itself still arrives.
    logger->LogException(e);
    EXPECT_EQ(t.log().Count(LogType::Error), 0u);
    EXPECT_EQ(t.log().Count(LogType::Exception), 1u);
    // Restores the capturing handler; the checks above are EXPECTs, so a failed one does not skip
    // this line.
    engine::Debug::SetLogHandler(sink);
}
