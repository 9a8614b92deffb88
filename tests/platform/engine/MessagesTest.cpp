/*
 * Sends text messages to a component by object name and method name, and checks which outcome is
 * returned, what is logged and on which thread the handler runs. DeliverMessage calls the handler
 * at once and returns the outcome, while SendMessage queues the message until the engine runs a
 * frame.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/engine/Engine.h"
#include "platform/engine/Messages.h"
#include "support/TestEngine.h"

using namespace engine;
using testing_support::TestEngine;

namespace {

// Records what its handlers receive, and on which thread Echo last ran, so that the tests can
// inspect delivery afterwards.
struct Receiver : Component, MessageReceiver {
    std::vector<std::string> got;
    std::thread::id thread;
    Receiver() {
        RegisterMessageHandler("Echo", [this](const std::string& a) {
            got.push_back(a);
            thread = std::this_thread::get_id();
        });
        RegisterMessageHandler("Fail", [](const std::string&) { throw InvalidOperationException("broken answer"); });
        // Replaces its own handler while it runs.
        RegisterMessageHandler("Swap", [this](const std::string& a) {
            // Registering under the same name replaces the closure that is still running. The next
            // line uses its captured this, so delivery has to keep the running handler alive until
            // it returns.
            RegisterMessageHandler("Swap", [this](const std::string& b) { got.push_back("second:" + b); });
            got.push_back("first:" + a);
        });
    }
};

}  // namespace

TEST(MessagesTest, DeliveryOutcomesAreReportedAndLoggedNeverRaised) {
    TestEngine t;
    auto obj = SceneObject::Create("Target");
    auto* r = obj->AddComponent<Receiver>();

    struct Case {
        const char* object;
        const char* method;
        MessageDelivery expected;
        const char* logged;  // substring of a logged line, or null
    } cases[] = {
        {"Target", "Echo", MessageDelivery::Delivered, nullptr},
        {"Nobody", "Echo", MessageDelivery::NoObject, "object Nobody not found; message Echo dropped"},
        {"Target", "Missing", MessageDelivery::NoMethod, "Target has no receiver for Missing"},
        {"Target", "Fail", MessageDelivery::Failed, "Target.Fail failed: InvalidOperationException: broken answer"},
    };
    for (auto& c : cases) {
        // Without clearing, a line logged by an earlier case could satisfy the check of a later
        // one.
        t.log().Clear();
        EXPECT_EQ(DeliverMessage(c.object, c.method, "x"), c.expected) << c.object << "." << c.method;
        if (c.logged) {
            EXPECT_TRUE(t.log().ContainsSubstring(c.logged)) << c.logged;
        }
    }
    // Of the four cases just the first reaches Echo, so a single "x" proves that the others
    // delivered nothing there.
    EXPECT_EQ(r->got, std::vector<std::string>{"x"});
}

TEST(MessagesTest, SentFromAnotherThreadArrivesOnTheMainLoop) {
    TestEngine t;
    auto obj = SceneObject::Create("Target");
    auto* r = obj->AddComponent<Receiver>();
    std::thread sender([] { SendMessage("Target", "Echo", "from java"); });
    // Joining first means the send has finished, so an empty list shows queueing and not a slow
    // thread.
    sender.join();
    EXPECT_TRUE(r->got.empty());  // queued, not delivered inside the send
    t.Frames(1);
    ASSERT_EQ(r->got, std::vector<std::string>{"from java"});
    EXPECT_EQ(r->thread, std::this_thread::get_id());
}

TEST(MessagesTest, InactiveOrDisabledReceiversAreSkippedAndHandlerMayReplaceItself) {
    TestEngine t;
    auto obj = SceneObject::Create("Target");
    auto* r = obj->AddComponent<Receiver>();
    EXPECT_EQ(DeliverMessage("Target", "Swap", "a"), MessageDelivery::Delivered);
    EXPECT_EQ(DeliverMessage("Target", "Swap", "b"), MessageDelivery::Delivered);
    EXPECT_EQ(r->got, (std::vector<std::string>{"first:a", "second:b"}));
    r->set_enabled(false);
    // A disabled component leaves its object findable, so the method is what is missing; the
    // inactive object below is not found at all.
    EXPECT_EQ(DeliverMessage("Target", "Echo", "c"), MessageDelivery::NoMethod);
    r->set_enabled(true);
    obj->SetActive(false);
    EXPECT_EQ(DeliverMessage("Target", "Echo", "d"), MessageDelivery::NoObject);
}
