#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/android/AppRestartStandIn.h"
#include "platform/android/FormUrlCodec.h"
#include "platform/android/JavaBridge.h"
#include "support/TestEngine.h"

using namespace android;
using testing_support::TestEngine;

TEST(FormUrlCodecTest, EncodesBytesAndDecodesBack) {
    // Each row is checked in both directions. A space becomes '+', so a literal '+' has to become
    // %2B to survive decoding, and a character outside ASCII is escaped byte by byte: the one in
    // the sixth row takes three escapes.
    struct Case {
        std::string text, encoded;
    } cases[] = {
        {"", ""},
        {"azAZ09!()*-._", "azAZ09!()*-._"},
        {"a b", "a+b"},
        {"{\"a\":1}", "%7B%22a%22%3A1%7D"},
        {"~/+%&=", "%7E%2F%2B%25%26%3D"},
        {"中", "%E4%B8%AD"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {"line\nnext", "line%0Anext"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(FormUrlEncode(c.text), c.encoded) << c.text;
        EXPECT_EQ(FormUrlDecode(c.encoded), c.text) << c.encoded;
    }
    EXPECT_EQ(FormUrlDecode("%e4%b8%ad"), "中");  // lower-case digits decode too
}

TEST(FormUrlCodecTest, InvalidEscapesAndInvalidUtf8RaiseClearErrors) {
    // The message is only a fragment to look for. In "a%C3%28" the byte C3 needs a continuation
    // byte and 28 is not one, so the error names byte 1, where C3 stands.
    struct Case {
        const char* encoded;
        const char* message;
    } cases[] = {
        {"%", "'%' at position 0 is not followed by two hexadecimal digits"},
        {"ab%4", "'%' at position 2 is not followed by two hexadecimal digits"},
        {"%G0", "'%' at position 0"},
        {"%FF", "not valid UTF-8 (byte 0"},
        {"a%C3%28", "not valid UTF-8 (byte 1"},
        {"%ED%A0%80", "not valid UTF-8"},  // a surrogate
        {"%C0%AF", "not valid UTF-8"},     // an overlong form
        {"%E4%B8", "not valid UTF-8"},     // cut short
        {"%F4%90%80%80", "not valid UTF-8"},  // above U+10FFFF
    };
    for (auto& c : cases) {
        try {
            FormUrlDecode(c.encoded);
            ADD_FAILURE() << "no error for " << c.encoded;
        } catch (const engine::FormatException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.encoded << ": " << e.what();
        }
    }
}

TEST(JavaBridgeTest, ClassesMethodsAndArgumentsAreChecked) {
    EXPECT_THROW(JavaClass("com.example.Missing"), JavaException);
    JavaClass restart(AppRestartStandIn::kClassName);
    EXPECT_THROW(restart.CallStatic("noSuchMethod"), JavaException);
    EXPECT_THROW(restart.CallStatic("restartApp", {std::string("not an activity"), 500}), JavaException);
    // The delay must be a number; text holding digits is not converted.
    EXPECT_THROW(restart.CallStatic("restartApp", {Player::MakeActivity(), std::string("500")}), JavaException);
    EXPECT_THROW(restart.CallStatic("restartApp", {Player::MakeActivity()}), JavaException);
    restart.Dispose();
    // These arguments have the right kinds and count, so it is the disposed class that makes the
    // call fail.
    EXPECT_THROW(restart.CallStatic("restartApp", {Player::MakeActivity(), 500}), JavaException);
}

TEST(JavaBridgeTest, ActivityRunsRunnablesOnTheUiThreadInOrder) {
    TestEngine t;
    JavaClass player(Player::kClassName);
    auto activity = player.GetStaticObject(Player::kCurrentActivityField);
    ASSERT_TRUE(activity);
    std::vector<int> order;
    // Starts true and is cleared by any of the loop's runnables that finds itself on the main
    // thread. It is atomic because the UI thread may write it.
    std::atomic<bool> offMain{true};
    auto main = std::this_thread::get_id();
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the runnable may run after the loop has moved on.
        // The rest is captured by reference and must outlive the queued work.
        JavaValue arg = JavaRunnable([&, i] {
            order.push_back(i);
            if (std::this_thread::get_id() == main) offMain = false;
        });
        activity->Call("runOnUiThread", std::span<const JavaValue>(&arg, 1));
    }
    // A failing runnable is logged and the thread goes on.
    JavaValue failing = JavaRunnable([] { throw engine::InvalidOperationException("ui failure"); });
    activity->Call("runOnUiThread", std::span<const JavaValue>(&failing, 1));
    JavaValue last = JavaRunnable([&] { order.push_back(9); });
    activity->Call("runOnUiThread", std::span<const JavaValue>(&last, 1));
    // The vector has no lock, so it may be read only once the UI thread has run everything posted
    // to it.
    JavaRuntime::uiThread().WaitIdle();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 9}));
    EXPECT_TRUE(offMain);
    EXPECT_TRUE(t.log().ContainsSubstring("InvalidOperationException: ui failure"));
    EXPECT_THROW(activity->Call("finish", {}), JavaException);
}

TEST(JavaBridgeTest, NoActivityReadsAsNull) {
    // The current activity is shared by the whole process, so it is put back before the test ends.
    auto saved = Player::currentActivity();
    Player::SetCurrentActivity(nullptr);
    EXPECT_EQ(JavaClass(Player::kClassName).GetStaticObject(Player::kCurrentActivityField), nullptr);
    Player::SetCurrentActivity(saved);
    // An unknown field raises, whereas a known field without a value reads as null.
    EXPECT_THROW(JavaClass(Player::kClassName).GetStaticObject("mainLooper"), JavaException);
}

TEST(AppRestartTest, RestartAppRecordsAndHandsTheDelayToTheHandler) {
    TestEngine t;
    std::vector<int> handled;
    AppRestartStandIn::SetHandler([&](const AppRestartStandIn::Request& r) { handled.push_back(r.delayMs); });
    JavaClass restart(AppRestartStandIn::kClassName);
    restart.CallStatic("restartApp", {Player::currentActivity(), 500});
    EXPECT_THROW(restart.CallStatic("restartApp", {JavaValue(), 500}), JavaException);
    EXPECT_THROW(restart.CallStatic("restartApp", {Player::currentActivity(), -1}), JavaException);
    AppRestartStandIn::SetHandler(nullptr);
    auto requests = AppRestartStandIn::Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].delayMs, 500);
    EXPECT_EQ(requests[0].activityClass, Player::currentActivity()->javaClassName());
    EXPECT_EQ(handled, std::vector<int>{500});
}

TEST(AppRestartTest, RestartArgumentsDropScriptedInput) {
    const std::vector<std::string> scripted = {"--script", "--tap"};
    // An option goes together with its value, whether that is the next argument or joined by '='.
    // In "--tap --platform android" the next argument is itself an option, so only "--tap" is
    // dropped.
    struct Case {
        std::vector<std::string> argv, expected;
    } cases[] = {
        {{"launcher", "--platform", "android"}, {"launcher", "--platform", "android"}},
        {{"launcher", "--script", "taps.json", "--platform", "android"}, {"launcher", "--platform", "android"}},
        {{"launcher", "--script=taps.json", "--content", "demo"}, {"launcher", "--content", "demo"}},
        {{"launcher", "--tap", "--platform", "android"}, {"launcher", "--platform", "android"}},
        {{"launcher", "--tap", "a", "--tap", "b"}, {"launcher"}},
        {{"launcher", "--scripted", "x"}, {"launcher", "--scripted", "x"}},  // another option
        {{"--script"}, {"--script"}},                                      // argv[0] stays
    };
    for (auto& c : cases) EXPECT_EQ(RestartArguments(c.argv, scripted), c.expected);
}
