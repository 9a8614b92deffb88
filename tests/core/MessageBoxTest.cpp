/*
 * Exercises message boxes built from a template: showing them, pressing their buttons, pooling
 * closed ones and waiting for an answer. Show takes the box closed longest ago from the hidden
 * list, or creates one from the template when there is none, and a press or Close moves it back
 * from the shown list. Both lists are reached through static functions, so the fixture disposes of
 * the boxes after each test. The later tests cover callbacks that reopen the box they came from,
 * and boxes whose object or engine has gone.
 */
#include <gtest/gtest.h>

#include "core/MessageBox.h"
#include "platform/engine/BuiltInWidgets.h"
#include "platform/engine/Templates.h"
#include "support/TestEngine.h"

using namespace Halcyra::Core;
using testing_support::TestEngine;

namespace {

// Reads the template from the demo content, so the child paths used in these tests, such as
// "Buttons/Ok/Text", have to match that file.
std::string DemoTemplate() {
    return testing_support::ReadFile(std::filesystem::path(HALCYRA_DEMO_CONTENT) / "Resources/Templates/MessageBox.template.json");
}

class MessageBoxTest : public ::testing::Test {
protected:
    // A member is destroyed after TearDown has run, so Dispose still finds its engine alive.
    TestEngine te;
    void SetUp() override { te.WriteResource("Templates/MessageBox.template.json", DemoTemplate()); }
    void TearDown() override { MessageBox::Dispose(); }

    static std::string Text(const MessageBox& b, const std::string& path) {
        return b.boxObject()->FindChild(path)->GetComponent<engine::TextLabel>()->text;
    }
    // Clicks the real button component, so the wiring from button to id is tested along with the
    // handling of the id.
    static void Press(const MessageBox& b, const std::string& button) {
        b.boxObject()->FindChild("Buttons/" + button)->GetComponent<engine::PushButton>()->Click();
    }
};

TEST_F(MessageBoxTest, ShowCopiesTheTemplateWithTheTexts) {
    auto a = MessageBox::Show("T1", "C1", "ok1", "no1");
    // The first box is still open, so the pool is empty and a second object has to be created.
    auto b = MessageBox::Show("T2", "C2", "ok2", "no2");
    EXPECT_NE(a, b);
    EXPECT_NE(a->boxObject().raw(), b->boxObject().raw());
    EXPECT_EQ(a->boxObject()->name(), "T1");
    EXPECT_EQ(Text(*a, "Title"), "T1");
    EXPECT_EQ(Text(*a, "Content/Text"), "C1");
    EXPECT_EQ(Text(*a, "Buttons/Ok/Text"), "ok1");
    EXPECT_EQ(Text(*a, "Buttons/No/Text"), "no1");
    EXPECT_EQ(MessageBox::showed().size(), 2u);
    // MoveNext returns true while the box is open; this is what keeps a routine that yielded the
    // box waiting.
    EXPECT_TRUE(a->MoveNext());
}

TEST_F(MessageBoxTest, ButtonsReportOnceAndTheClosedBoxIsReused) {
    struct Case {
        const char* button;
        int id;
        bool ok;
    };
    // The second pass starts with the box of the first pass in the pool, so its Show already
    // reuses that box.
    for (const Case& c : {Case{"Ok", MessageBoxMgrBase::Ok, true}, Case{"No", MessageBoxMgrBase::No, false}}) {
        SCOPED_TRACE(c.button);
        auto box = MessageBox::Show("T", "C", "o", "n");
        std::vector<int> got;
        box->set_onComplete([&](int id) { got.push_back(id); });
        Press(*box, c.button);
        Press(*box, c.button);  // the object is inactive now: no second report
        EXPECT_EQ(got, std::vector<int>{c.id});
        EXPECT_EQ(box->isOk(), c.ok);
        EXPECT_FALSE(box->MoveNext());
        EXPECT_FALSE(box->onComplete());
        EXPECT_FALSE(box->boxObject()->activeSelf());
        ASSERT_EQ(MessageBox::hidden().size(), 1u);
        EXPECT_TRUE(MessageBox::showed().empty());

        auto again = MessageBox::Show("New", "C2", "o2", "n2");
        EXPECT_EQ(again, box);
        EXPECT_EQ(again->boxObject()->name(), "T");  // keeps the name it got at creation
        EXPECT_EQ(Text(*again, "Title"), "New");
        // Reuse must clear the old answer: in the Ok pass isOk was true just before this Show.
        EXPECT_FALSE(again->isOk());
        EXPECT_TRUE(again->boxObject()->activeSelf());
        EXPECT_TRUE(MessageBox::hidden().empty());
        // Puts the box back, so that the next pass starts with nothing shown and one box in the
        // pool.
        again->Close();
    }
}

TEST_F(MessageBoxTest, AnUnknownIdIsRejectedAndTheBoxStaysOpen) {
    auto box = MessageBox::Show("T", "C", "o", "n");
    bool called = false;
    box->set_onComplete([&](int) { called = true; });
    try {
        // Ok is 0 and No is 1, so 2 is the first id out of range. It has to be rejected before any
        // state changes: the box stays shown and its callback does not run.
        box->OnButton(2);
        FAIL() << "no error";
    } catch (const engine::ArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.ParamName(), "id");
    }
    EXPECT_TRUE(box->MoveNext());
    EXPECT_FALSE(called);
    EXPECT_EQ(MessageBox::showed().size(), 1u);
}

TEST_F(MessageBoxTest, CloseAndCloseAllRunNoCallbacksAndKeepTheOrder) {
    auto a = MessageBox::Show("A", "", "", "");
    auto b = MessageBox::Show("B", "", "", "");
    auto c = MessageBox::Show("C", "", "", "");
    int calls = 0;
    for (auto& x : {a, b, c}) x->set_onComplete([&](int) { ++calls; });
    b->Close();
    EXPECT_EQ(MessageBox::hidden(), (std::vector<std::shared_ptr<MessageBox>>{b}));
    EXPECT_EQ(MessageBox::showed(), (std::vector<std::shared_ptr<MessageBox>>{a, c}));
    MessageBox::CloseAll();
    // b was closed first and stays in front; CloseAll appends the rest in the order they were
    // shown. Show takes from the front, so "D" gets b.
    EXPECT_EQ(MessageBox::hidden(), (std::vector<std::shared_ptr<MessageBox>>{b, a, c}));
    EXPECT_TRUE(MessageBox::showed().empty());
    EXPECT_EQ(calls, 0);
    for (auto& x : {a, b, c}) EXPECT_FALSE(x->MoveNext());
    EXPECT_EQ(MessageBox::Show("D", "", "", ""), b);  // closed longest ago
}

TEST_F(MessageBoxTest, DisposeDestroysEveryBoxAndLaterShowsMakeFreshOnes) {
    auto a = MessageBox::Show("A", "", "", "");
    auto b = MessageBox::Show("B", "", "", "");
    b->Close();
    // Copies of the handles, taken before Dispose; a handle tests false once its object is
    // destroyed.
    auto objA = a->boxObject(), objB = b->boxObject();
    int calls = 0;
    a->set_onComplete([&](int) { ++calls; });
    MessageBoxMgr::Inst().Dispose();
    EXPECT_FALSE(objA);
    EXPECT_FALSE(objB);
    EXPECT_TRUE(MessageBox::showed().empty());
    EXPECT_TRUE(MessageBox::hidden().empty());
    EXPECT_EQ(calls, 0);
    auto c = MessageBoxMgr::Inst().Show("C", "", "", "");
    // a and b are still held here, so a new box cannot reuse their addresses and pass for one of
    // them by chance.
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
}

TEST_F(MessageBoxTest, ARoutineWaitingOnABoxResumesAfterItCloses) {
    auto box = MessageBox::Show("T", "C", "o", "n");
    auto host = engine::SceneObject::Create("host");
    auto* comp = host->AddComponent<engine::Component>();
    bool resumed = false;
    // Box and flag are parameters because a coroutine copies its parameters into its frame,
    // whereas captures would stay in the lambda object.
    auto routine = [](std::shared_ptr<IMessageBox> b, bool* flag) -> engine::Iterator {
        co_yield b;
        *flag = true;
    };
    comp->StartRoutine(routine(box, &resumed));
    // Several frames pass with the box open, to show that the routine is held by the box and not
    // by a single frame's delay.
    te.Frames(3);
    EXPECT_FALSE(resumed);
    Press(*box, "Ok");
    te.Frames(2);
    EXPECT_TRUE(resumed);
}

TEST_F(MessageBoxTest, TillCloseYieldsWhichButtonClosedTheBox) {
    for (auto [button, expected] : {std::pair{"Ok", true}, std::pair{"No", false}}) {
        // The box is shown before TillClose returns, so it can be pressed at once; the press then
        // completes the task without a frame having to run.
        auto task = MessageBoxHelper::TillClose(&MessageBoxMgr::Inst(), "T", "C", "o", "n");
        EXPECT_FALSE(task.IsCompleted());
        ASSERT_EQ(MessageBox::showed().size(), 1u);
        Press(*MessageBox::showed().front(), button);
        ASSERT_TRUE(task.IsCompleted());
        EXPECT_EQ(task.GetResult().getResult, expected);
    }
    // Without a manager the task is complete from the start, its result is false and no box opens.
    auto none = MessageBoxHelper::TillClose(nullptr, "T", "C", "o", "n");
    ASSERT_TRUE(none.IsCompleted());
    EXPECT_FALSE(none.GetResult().getResult);
    EXPECT_TRUE(MessageBox::showed().empty());
}

TEST_F(MessageBoxTest, AnAnswerHandlerThatAsksAgainGetsItsSecondAnswer) {
    // The handler of the first answer awaits a second box: the pool hands it the same box, and the
    // callback that the second TillClose sets there must outlive the first press.
    std::vector<bool> answers;
    bool finished = false;
    // The coroutine reaches its captures through this lambda object, so flow is kept in a named
    // variable that outlives the task.
    auto flow = [&]() -> tasks::Task<> {
        auto first = co_await MessageBoxHelper::TillClose(&MessageBoxMgr::Inst(), "Q1", "C", "o", "n");
        answers.push_back(first.getResult);
        auto second = co_await MessageBoxHelper::TillClose(&MessageBoxMgr::Inst(), "Q2", "C", "o", "n");
        answers.push_back(second.getResult);
        finished = true;
    };
    // Runs up to the first co_await before returning, so "Q1" is already on screen.
    auto task = flow();
    ASSERT_EQ(MessageBox::showed().size(), 1u);
    auto box = MessageBox::showed().front();
    Press(*box, "Ok");
    te.Frames(2);  // wherever the awaiting code resumes, it has asked again by now
    ASSERT_EQ(answers, std::vector<bool>{true});
    ASSERT_EQ(MessageBox::showed().size(), 1u);
    EXPECT_EQ(MessageBox::showed().front(), box);  // the pooled box, reused
    EXPECT_TRUE(box->onComplete());
    Press(*box, "No");
    te.Frames(2);
    EXPECT_TRUE(finished);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST_F(MessageBoxTest, ACallbackThatReopensTheBoxKeepsTheCallbackItSets) {
    auto box = MessageBox::Show("T", "C", "o", "n");
    std::vector<std::string> got;
    // The box is back in the pool when its callback runs, so Show returns the same box and
    // set_onComplete stores a new callback while the old one is still executing. Clearing the
    // stored callback after the call would lose the new one. No then Ok gives "first 1", "second
    // 0".
    box->set_onComplete([&](int id) {
        got.push_back("first " + std::to_string(id));
        auto again = MessageBox::Show("T2", "C2", "o", "n");
        again->set_onComplete([&](int id2) { got.push_back("second " + std::to_string(id2)); });
    });
    Press(*box, "No");
    ASSERT_EQ(MessageBox::showed().size(), 1u);
    EXPECT_EQ(MessageBox::showed().front(), box);
    Press(*box, "Ok");
    EXPECT_EQ(got, (std::vector<std::string>{"first 1", "second 0"}));
    EXPECT_FALSE(box->onComplete());  // forgotten after it ran
}

TEST_F(MessageBoxTest, ClosingAClosedBoxChangesNothing) {
    auto a = MessageBox::Show("A", "", "", "");
    auto b = MessageBox::Show("B", "", "", "");
    int calls = 0;
    a->set_onComplete([&](int) { ++calls; });
    a->Close();
    a->Close();                  // closed already
    MessageBox::CloseAll();      // b
    a->Close();
    b->Close();
    a->OnButton(MessageBoxMgrBase::Ok);  // a closed box reports nothing
    EXPECT_EQ(MessageBox::hidden(), (std::vector<std::shared_ptr<MessageBox>>{a, b}));  // each once
    EXPECT_TRUE(MessageBox::showed().empty());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(a->isOk());
    // Each box comes out of the pool once.
    auto x = MessageBox::Show("X", "", "", "");
    auto y = MessageBox::Show("Y", "", "", "");
    auto z = MessageBox::Show("Z", "", "", "");
    EXPECT_EQ(x, a);
    EXPECT_EQ(y, b);
    EXPECT_NE(z, a);
    EXPECT_NE(z, b);
    EXPECT_EQ(MessageBox::showed().size(), 3u);
    // A disposed box is in no list, and closing it does not put it back into one.
    MessageBox::Dispose();
    // x still owns its box after Dispose, so the call is valid, but it must not bring a destroyed
    // box back into the pool.
    x->Close();
    EXPECT_TRUE(MessageBox::hidden().empty());
    EXPECT_TRUE(MessageBox::showed().empty());
}

// Uses no fixture, because the SetUp there would write the template whose absence is tested.
TEST(MessageBoxTemplate, AMissingTemplateFailsTheShow) {
    TestEngine te;
    EXPECT_THROW(MessageBox::Show("T", "C", "o", "n"), engine::NullReferenceException);
}

}  // namespace

namespace {

TEST_F(MessageBoxTest, AClosedBoxWhoseObjectWentWithASceneIsNotReused) {
    auto a = MessageBox::Show("A", "", "", "");
    a->Close();
    // Destroys the scene object while its box waits in the pool. The box itself lives on with a
    // dead handle, so Show has to discard it and create another, which leaves the pool empty.
    engine::Object::DestroyImmediate(a->boxObject().get());
    auto b = MessageBox::Show("B", "text", "", "");
    EXPECT_NE(a, b);
    EXPECT_TRUE(b->boxObject());
    EXPECT_EQ(Text(*b, "Content/Text"), "text");
    EXPECT_TRUE(MessageBox::hidden().empty());
}

}  // namespace

// The boxes and the loaded template belong to their engine: a fresh engine starts with none, and its
// boxes come from its own content.
TEST(MessageBoxEngineTest, AFreshEngineStartsWithNoBoxesAndLoadsItsOwnTemplate) {
    {
        // The inner scope ends this engine before the second one starts. One box is left open and
        // one closed, so both lists have something in them that could leak into the next engine.
        TestEngine first;
        first.WriteResource("Templates/MessageBox.template.json", DemoTemplate());
        auto open = MessageBox::Show("A", "C", "o", "n");
        auto closed = MessageBox::Show("B", "C", "o", "n");
        closed->Close();
        ASSERT_EQ(MessageBox::showed().size(), 1u);
        ASSERT_EQ(MessageBox::hidden().size(), 1u);
    }
    // Dispose is not called in this test, so the lists are empty here because the engine changed.
    TestEngine second;
    EXPECT_TRUE(MessageBox::showed().empty());
    EXPECT_TRUE(MessageBox::hidden().empty());
    // No template in this engine's content: nothing cached from the first engine is used.
    EXPECT_THROW(MessageBox::Show("T", "C", "o", "n"), engine::NullReferenceException);
}
