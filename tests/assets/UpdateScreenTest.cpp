/*
 * Tests the update screen from its parts up to complete offline updates: slider range, binding of
 * scene fields by object name, coded message lines, the forwarding updater, then runs that end in
 * the game scene. Scenes are written as JSON text, loaded into a test engine and checked through
 * their live components. Updates and scene loads advance with frames, so tests pump frames until a
 * log line or a finished task marks the end, and compare positions in the log to prove order. A
 * successful load replaces the previous scene, so widgets are read before the switch or held
 * across it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "assets/AssetsTestUtil.h"
#include "assets/BaseUpdater.h"
#include "assets/GameCodeEntry.h"
#include "assets/UpdateMessageText.h"
#include "assets/UpdateScreen.h"
#include "assets/UpdateScreenStarter.h"
#include "platform/engine/BuiltInWidgets.h"
#include "platform/engine/Templates.h"
#include "support/DemoContent.h"

using namespace assets_test;
using Halcyra::Core::BaseUpdater;
using Halcyra::Core::GameCodeEntry;
using Halcyra::Core::MessageData;
using Halcyra::Core::UpdateScreen;

namespace {

// A list of objects without the enclosing brackets; ScreenScene supplies those and the comma in
// front. "Line" starts as "ready" and "Version" without text, so a test can tell an untouched
// label from a written one.
const char* kWidgets = R"(
    {"name": "Version", "components": [{"type": "TextLabel"}]},
    {"name": "Bar", "components": [{"type": "Slider", "fields": {"value": 0.25}}]},
    {"name": "Line", "components": [{"type": "TextLabel", "fields": {"text": "ready"}}]},
    {"name": "StartButton", "components": [{"type": "PushButton"}]})";

// Field members without the surrounding braces, so a test can append another, such as a
// "sceneName", after a comma. Each key is a field of UpdateScreen and each value the name of an
// object in kWidgets.
const char* kAllFields = R"("buttonStart": "StartButton", "progressBar": "Bar", "progressText": "Line", "version": "Version")";

// A scene with an UpdateScreen (with these fields) whose widgets sit in the root objects after it.
std::string ScreenScene(const std::string& fields, const std::string& widgets = kWidgets) {
    // Both arguments are pasted in unescaped, so they must already be valid JSON fragments. A
    // comma follows the screen object, so widgets has to hold at least one object.
    return R"({"objects": [{"name": "Screen", "components": [{"type": "UpdateScreen", "fields": {)" + fields + "}}]}," +
           widgets + "]}";
}

// The reference points into the loaded scene and ends with it: after a later load has replaced the
// scene it must not be used. No frame has run on return, so the screen's start step is still to
// come.
UpdateScreen& LoadScreen(TestEngine& t, const std::string& fields = kAllFields) {
    t->LoadSceneFromBytes("UpdateScreen", ScreenScene(fields));
    auto screen = engine::SceneObject::Find("Screen");
    return *screen->GetComponent<UpdateScreen>();
}

// Gives null when the object is not found, so a missing object can be told from one that is there.
// Tests that dereference the result at once rely on their own scene text containing both object
// and component.
template <class T>
T* ComponentOn(const std::string& object) {
    auto o = engine::SceneObject::Find(object);
    return o ? o->GetComponent<T>() : nullptr;
}

// Finds the first line that begins with the prefix, or -1. The line for entering the game scene is
// itself a prefix of the " end" line, so a result of -1 for the shorter text rules out both, and a
// search for it yields whichever was logged earlier.
int IndexOfLine(TestEngine& t, const std::string& prefix) {
    auto lines = t.Lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

// Registers a loader start routine of the test's own; counts its runs and logs "loader ran".
struct FakeLoader {
    int runs = 0;
    explicit FakeLoader(TestEngine& t) {
        // The routine captures this object, so the FakeLoader must stay where it is for as long as
        // frames that could run the routine are pumped.
        t->GetService<GameCodeEntry>().Register(this, [this] {
            ++runs;
            // Gives the run a position in the log, which can be compared with the lines written
            // before and after it.
            engine::Debug::Log("loader ran");
            return tasks::CompletedTask();
        });
    }
};

}  // namespace

// --- the slider and the by-name scene fields

TEST(UpdateScreenTest, SliderFieldAndValueStayWithinZeroToOne) {
    engine::Slider s;
    // Values outside the range are clamped to the nearer end: -1 gives 0 and 2 gives 1. NaN needs
    // its own case because it compares false with both limits, so a clamp built on comparisons
    // alone could let it through; it has to become 0.
    const std::pair<float, float> cases[] = {{0.5f, 0.5f}, {-1.0f, 0.0f}, {2.0f, 1.0f}, {1.0f, 1.0f},
                                             {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                             {std::numeric_limits<float>::infinity(), 1.0f}};
    for (auto [in, out] : cases) {
        s.SetValue(in);
        EXPECT_EQ(s.value(), out) << in;
    }
    TestEngine t;
    t->LoadSceneFromBytes("S", R"({"objects": [{"name": "Bar", "components": [{"type": "Slider", "fields": {"value": 0.75}}]},
                                              {"name": "Empty", "components": [{"type": "Slider"}]}]})");
    EXPECT_EQ(ComponentOn<engine::Slider>("Bar")->value(), 0.75f);
    EXPECT_EQ(ComponentOn<engine::Slider>("Empty")->value(), 0.0f);
    // Scene data is held to a stricter rule than SetValue: 1.5 is clamped to 1 in code but refused
    // in a file, as are text and null.
    for (const char* bad : {R"({"value": 1.5})", R"({"value": -0.1})", R"({"value": "half"})", R"({"value": null})"}) {
        try {
            t->LoadSceneFromBytes("Bad", std::string(R"({"objects": [{"name": "B", "components": [{"type": "Slider", "fields": )") +
                                             bad + "}]}]}");
            // Reached only when the load did not throw.
            ADD_FAILURE() << bad << " was accepted";
        } catch (engine::FormatException& e) {
            // The error names the component, its object and the field.
            EXPECT_NE(e.Message().find("fields of Slider on 'B': 'value': "), std::string::npos) << e.Message();
        }
        // The refused scenes call their object "B", so finding "Bar" shows that the scene loaded
        // earlier is still in place after each failure.
        EXPECT_TRUE(engine::SceneObject::Find("Bar")) << "a refused scene replaced the loaded one: " << bad;
    }
}

TEST(UpdateScreenTest, NamedFieldsBindToTheComponentsOfTheSceneObjects) {
    TestEngine t;
    // The widgets come after the screen in the file, one is inactive and nested, and a name used twice
    // binds the first object of that name.
    const std::string widgets = R"(
        {"name": "Panel", "children": [
            {"name": "Version", "components": [{"type": "TextLabel", "fields": {"text": "first"}}]},
            {"name": "StartButton", "active": false, "components": [{"type": "PushButton"}]}]},
        {"name": "Version", "components": [{"type": "TextLabel", "fields": {"text": "second"}}]},
        {"name": "Bar", "components": [{"type": "TextLabel"}, {"type": "Slider"}]},
        {"name": "Line", "components": [{"type": "TextLabel"}]})";
    t->LoadSceneFromBytes("UpdateScreen", ScreenScene(kAllFields, widgets));
    auto& screen = *engine::SceneObject::Find("Screen")->GetComponent<UpdateScreen>();
    auto panel = engine::SceneObject::Find("Panel");
    ASSERT_TRUE(screen.version);
    // The nested "Version" comes before the root one in file order, so it is the one bound, and
    // its text would be "first".
    EXPECT_EQ(screen.version.get(), panel->FindChild("Version")->GetComponent<engine::TextLabel>());
    EXPECT_EQ(screen.buttonStart.get(), panel->FindChild("StartButton")->GetComponent<engine::PushButton>());
    // "Bar" carries a TextLabel ahead of its Slider. The field's type picks the component, not the
    // position in the list.
    EXPECT_EQ(screen.progressBar.get(), ComponentOn<engine::Slider>("Bar"));
    EXPECT_EQ(screen.progressText.get(), ComponentOn<engine::TextLabel>("Line"));
    EXPECT_EQ(screen.version.targetName(), "Version");

    // Empty or absent names leave the fields null; the calls that would use them do nothing.
    t->LoadSceneFromBytes("UpdateScreen", ScreenScene(R"("progressBar": "", "sceneName": "Game")"));
    auto& bare = *engine::SceneObject::Find("Screen")->GetComponent<UpdateScreen>();
    // The default widgets include an object named "Bar", yet nothing is bound to it: a field is
    // resolved from the name given in the scene, not from what happens to exist there.
    EXPECT_FALSE(bare.progressBar);
    EXPECT_FALSE(bare.buttonStart);
    EXPECT_EQ(bare.sceneName, "Game");
    // These calls have nothing to compare; the test passes if none of them touches a null widget.
    // The frame afterwards puts the start step through the same situation.
    bare.OnProgress(0.5f);
    bare.OnVersion("2.0");
    bare.OnMessage(5, {});
    bare.OnUpdateFinish(false);
    t.Frames(1);
}

TEST(UpdateScreenTest, NamesThatDoNotResolveRefuseTheScene) {
    TestEngine t;
    // A marker scene. It must survive each refused load below, so it is loaded once and not again
    // between cases.
    t->LoadSceneFromBytes("Before", R"({"objects": [{"name": "Kept"}]})");
    const std::pair<std::string, std::string> cases[] = {
        {R"("buttonStart": "Nowhere")", R"(fields of UpdateScreen on 'Screen': "buttonStart" names 'Nowhere', which is no object of the scene)"},
        {R"("progressBar": "Line")", R"(fields of UpdateScreen on 'Screen': "progressBar" names 'Line', which has no Slider component)"},
        {R"("version": "StartButton")", R"("version" names 'StartButton', which has no TextLabel component)"},
        {R"("buttonStart": "Bar")", R"("buttonStart" names 'Bar', which has no PushButton component)"},
        {R"("progressText": 3)", R"(fields of UpdateScreen on 'Screen': 'progressText': expected a string, found an integer)"},
        {R"("sceneName": false)", R"(fields of UpdateScreen on 'Screen': 'sceneName': expected a string, found a boolean)"},
        {R"("sceneName": null)", R"(fields of UpdateScreen on 'Screen': 'sceneName': expected a string, found null)"},
    };
    for (auto& [fields, message] : cases) {
        try {
            t->LoadSceneFromBytes("UpdateScreen", ScreenScene(fields));
            ADD_FAILURE() << fields << " was accepted";
        } catch (engine::FormatException& e) {
            // Searched for as a part of the message, since the scene's name stands in front and
            // some cases give just the tail of the text.
            EXPECT_NE(e.Message().find(message), std::string::npos) << e.Message();
            EXPECT_EQ(e.Message().rfind("scene 'UpdateScreen': ", 0), 0u) << e.Message();
        }
        EXPECT_TRUE(engine::SceneObject::Find("Kept")) << fields;
        // Together with the check for "Kept" this shows that a load takes effect as a whole or not
        // at all: a name that fails to resolve leaves no new objects behind.
        EXPECT_FALSE(engine::SceneObject::Find("Screen")) << fields;
    }
}

TEST(UpdateScreenTest, TemplatesBindNamesWithinTheirOwnTree) {
    TestEngine t;
    t->LoadSceneFromBytes("S", R"({"objects": [{"name": "Line", "components": [{"type": "TextLabel"}]}]})");
    auto good = engine::ObjectTemplate::FromJson(
        R"({"name": "Screen", "components": [{"type": "UpdateScreen", "fields": {"progressText": "Line"}}],
            "children": [{"name": "Line", "components": [{"type": "TextLabel"}]}]})", "good");
    auto made = good->Instantiate();
    auto& screen = *made->GetComponent<UpdateScreen>();
    // Two objects are called "Line" now, one in the scene and one in the template. The template's
    // own child must win, or an instance would write to a label of the surrounding scene.
    EXPECT_EQ(screen.progressText.get(), made->FindChild("Line")->GetComponent<engine::TextLabel>());
    // The scene's own "Line" is outside the template: no binding to it.
    auto outside = engine::ObjectTemplate::FromJson(
        R"({"name": "Screen2", "components": [{"type": "UpdateScreen", "fields": {"version": "Line"}}]})", "outside");
    EXPECT_THROW(outside->Instantiate(), engine::FormatException);
    // The failed instantiation must not leave its partly built object in the scene.
    EXPECT_FALSE(engine::SceneObject::Find("Screen2"));
}

// --- the screen

TEST(UpdateScreenTest, StartShowsTheApplicationVersionOrTheInitialVersion) {
    for (auto [appVersion, line] : {std::pair<std::string, std::string>{"1.2.3", "资源版本号: v1.2.3"}, {"", "初始版本"}}) {
        TestEngine t;
        t->device().appVersion = appVersion;
        auto& screen = LoadScreen(t);
        // Still empty because no frame has run; the version line is written by the start step in
        // the first frame.
        EXPECT_EQ(screen.version->text, "");
        t.Frames(1);
        EXPECT_EQ(screen.version->text, line);
        screen.OnVersion("7.0.1");
        // The start line puts a "v" before the application's version, while OnVersion shows the
        // reported text as it is: "1.2.3" becomes "v1.2.3", but "7.0.1" stays "7.0.1".
        EXPECT_EQ(screen.version->text, "资源版本号: 7.0.1");
    }
}

TEST(UpdateScreenTest, CodedMessagesShowTheirLineAndNeverRaise) {
    TestEngine t;
    auto& screen = LoadScreen(t);
    std::vector<std::string> forwarded;
    // Only the message callback is set. The same codes go through this updater and through the
    // screen, so both are held to the same lines.
    BaseUpdater base([&](const std::string& m) { forwarded.push_back(m); }, nullptr, nullptr, nullptr, nullptr, nullptr);
    const struct {
        int code;
        MessageData data;
        std::string line;  // empty: no line, the previous one stays
    } cases[] = {
        {AssetMgr::MSG_DOWNLOADING,
         {{"currentDownloadCount", "3"}, {"totalDownloadCount", "10"}, {"currentDownloadBytes", "1.50KB"}, {"totalDownloadBytes", "3.50MB"}},
         "下载中 3/10 (1.50KB/3.50MB)"},
        {AssetMgr::MSG_DOWNLOAD_ERROR, {{"fileName", "ui.bundle"}, {"errorInfo", "HTTP 404"}}, "下载失败：ui.bundle HTTP 404"},
        {AssetMgr::MSG_DOWNLOAD_COMPLETE, {}, "下载完成"},
        {AssetMgr::MSG_DOWNLOADING, {{"totalDownloadCount", "2"}}, "下载中 /2 (/)"},
        {7, {{"fileName", "x"}}, ""},
    };
    // Begins as "ready" from the scene and then follows the label, so a case without a line can be
    // checked against what was shown before it.
    std::string previous = screen.progressText->text;
    for (auto& c : cases) {
        forwarded.clear();
        EXPECT_NO_THROW(screen.OnMessage(c.code, c.data));
        EXPECT_NO_THROW(base.OnMessage(c.code, c.data));
        // A code without a line yields no value, which value_or turns into the empty string used
        // in the table. Missing data entries do not suppress a line, they leave gaps: with just a
        // total count of 2 the result is "下载中 /2 (/)".
        EXPECT_EQ(Halcyra::Core::UpdateMessageText(c.code, c.data).value_or(""), c.line);
        // Code 7 takes this branch: the label keeps the line of the case before it, and the
        // forwarding updater must stay silent instead of passing on an empty string.
        if (c.line.empty()) {
            EXPECT_EQ(screen.progressText->text, previous) << c.code;
            EXPECT_TRUE(forwarded.empty()) << c.code;
        } else {
            EXPECT_EQ(screen.progressText->text, c.line);
            EXPECT_EQ(forwarded, std::vector<std::string>{c.line});
        }
        previous = screen.progressText->text;
    }
    // The string overload shows its text directly, without a code to look up.
    screen.OnMessage(std::string("plain text"));
    EXPECT_EQ(screen.progressText->text, "plain text");
    screen.OnProgress(0.42f);
    EXPECT_EQ(screen.progressBar->value(), 0.42f);
}

TEST(UpdateScreenTest, FailedUpdateHidesTheSliderShowsTheButtonAndLoadsNothing) {
    PackageFixture f("Standalone");
    f.SetUp();
    FakeLoader loader(f.t);
    auto& screen = LoadScreen(f.t, std::string(kAllFields) + R"(, "sceneName": ")" + kMain + "Scene/Game.scene\"");
    // Hides the button first, so that the later check proves that the failed finish brought it
    // back, not that it was visible all along.
    screen.OnStart();
    EXPECT_FALSE(screen.buttonStart->sceneObject()->activeSelf());
    screen.OnUpdateFinish(false);
    // The absence of a load cannot be waited for, so a fixed number of frames gives a wrongly
    // started one time to show itself in the scene, the log or the loader's count.
    f.t.Frames(30);
    EXPECT_FALSE(screen.progressBar->sceneObject()->activeSelf());
    EXPECT_TRUE(screen.buttonStart->sceneObject()->activeSelf());
    EXPECT_TRUE(engine::SceneObject::Find("Screen"));
    EXPECT_FALSE(engine::SceneObject::Find("FromBundle"));
    EXPECT_EQ(loader.runs, 0);
    EXPECT_EQ(IndexOfLine(f.t, "成功进入热更场景"), -1);
    EXPECT_EQ(IndexOfLine(f.t, "热更场景加载失败"), -1);
}

TEST(UpdateScreenTest, SuccessLoadsTheGameSceneThenRunsTheLoader) {
    PackageFixture f("Standalone");
    f.SetUp();
    FakeLoader loader(f.t);
    auto& screen = LoadScreen(f.t, std::string(kAllFields) + R"(, "sceneName": ")" + kMain + "Scene/Game.scene\"");
    // Taken before the finish call and read before any frame is pumped, while the screen's scene
    // still owns the widgets. These plain pointers do not keep them alive past the switch.
    auto* bar = screen.progressBar.get();
    auto* button = screen.buttonStart.get();
    screen.OnUpdateFinish(true);
    // Both widgets are hidden within the OnUpdateFinish call itself, before the scene load has had
    // a frame to advance.
    EXPECT_FALSE(bar->sceneObject()->activeSelf());
    EXPECT_FALSE(button->sceneObject()->activeSelf());
    RunWhile(f.t, [&] { return !f.t.log().Contains("成功进入热更场景 end"); });
    EXPECT_TRUE(engine::SceneObject::Find("FromBundle"));
    EXPECT_FALSE(engine::SceneObject::Find("Screen"));  // replaced by the game scene
    EXPECT_EQ(loader.runs, 1);
    // If the entry line were missing, the first search would land on the " end" line, which comes
    // after the loader's, and the comparison below would fail. A missing loader line gives -1 and
    // fails as well.
    int entered = IndexOfLine(f.t, "成功进入热更场景"), ran = IndexOfLine(f.t, "loader ran"), end = IndexOfLine(f.t, "成功进入热更场景 end");
    EXPECT_LT(entered, ran);
    EXPECT_LT(ran, end);
    EXPECT_EQ(IndexOfLine(f.t, "热更场景加载失败"), -1);
}

TEST(UpdateScreenTest, LoadFailuresAreLoggedAndNeverReachTheCaller) {
    // The scene load cannot start (a package that is not set up): error line, no loader run, the
    // screen's objects stay hidden.
    {
        // SetUp is left out on purpose of this case: the package is not ready, so loading from it
        // has to fail.
        PackageFixture f("Standalone");
        FakeLoader loader(f.t);
        auto& screen = LoadScreen(f.t, std::string(kAllFields) + R"(, "sceneName": ")" + kMain + "Scene/Game.scene\"");
        auto* bar = screen.progressBar.get();
        auto* button = screen.buttonStart.get();
        screen.OnUpdateFinish(true);
        // OnUpdateFinish hands back no task to wait on, so the logged failure is the sign that the
        // load has ended.
        RunWhile(f.t, [&] { return IndexOfLine(f.t, "热更场景加载失败: ") < 0; });
        auto entries = f.t.log().Entries();
        bool asError = false;
        // && binds tighter than |=, so the flag turns true once one entry has both the prefix and
        // the error type, and later entries cannot clear it.
        for (auto& e : entries) asError |= e.text.rfind("热更场景加载失败: ", 0) == 0 && e.type == engine::LogType::Error;
        EXPECT_TRUE(asError);
        EXPECT_EQ(loader.runs, 0);
        EXPECT_EQ(IndexOfLine(f.t, "成功进入热更场景"), -1);
        // The scene was not replaced, so the widgets still exist and can be read. A failed load
        // does not bring them back, unlike a failed update, which shows the button.
        EXPECT_FALSE(bar->sceneObject()->activeSelf());
        EXPECT_FALSE(button->sceneObject()->activeSelf());
    }
    // The scene loads but no loader is registered: the error line names the missing loader.
    {
        PackageFixture f("Standalone");
        f.SetUp();
        auto& screen = LoadScreen(f.t);
        auto task = screen.LoadSceneAsync(kMain + "Scene/Game.scene");
        RunUntil(f.t, task);
        // The failure is turned into a log line inside the task, so whoever awaits it sees a
        // normal completion.
        EXPECT_FALSE(task.IsFaulted());
        // The game scene was entered before the loader was asked for, so this line is present
        // although the run then fails. From here on just the log is read, since the screen went
        // away with its scene.
        EXPECT_GE(IndexOfLine(f.t, "成功进入热更场景"), 0);
        EXPECT_GE(IndexOfLine(f.t, "热更场景加载失败: No loader of the game code is running"), 0);
        EXPECT_EQ(IndexOfLine(f.t, "成功进入热更场景 end"), -1);
    }
    // The loader fails.
    {
        PackageFixture f("Standalone");
        f.SetUp();
        int token = 0;
        // The routine fails through the task it returns rather than by throwing, and the text of
        // that exception must end up in the error line.
        f.t->GetService<GameCodeEntry>().Register(&token, [] { return tasks::FromException(engine::InvalidOperationException("bad module")); });
        auto& screen = LoadScreen(f.t);
        auto task = screen.LoadSceneAsync(kMain + "Scene/Game.scene");
        RunUntil(f.t, task);
        EXPECT_FALSE(task.IsFaulted());
        EXPECT_GE(IndexOfLine(f.t, "热更场景加载失败: bad module"), 0);
    }
}

// --- the forwarding updater

TEST(UpdateScreenTest, BaseUpdaterForwardsEachReportToItsOwnCallback) {
    std::vector<std::string> calls;
    // The callbacks are told apart by position: message, progress, version, scene progress, scene
    // finish, update finish. Two of them take a float, so the compiler would not notice a swap;
    // the different prefixes make it visible.
    BaseUpdater all([&](const std::string& m) { calls.push_back("message " + m); }, [&](float p) { calls.push_back("progress " + std::to_string(p)); },
                    [&](const std::string& v) { calls.push_back("version " + v); },
                    [&](float p) { calls.push_back("scene progress " + std::to_string(p)); },
                    [&] { calls.push_back("scene finish"); }, [&](bool r) { calls.push_back(std::string("finish ") + (r ? "true" : "false")); });
    // The reports are sent in another order than the constructor's parameters, so the expected
    // list shows both the mapping and that each call is forwarded at once.
    all.OnVersion("1.0.1");
    all.OnProgress(0.5f);
    all.OnMessage(AssetMgr::MSG_DOWNLOAD_COMPLETE, {});
    all.OnMessage(std::string("hello"));
    all.OnLoadSceneProgress(0.25f);
    all.OnUpdateFinish(true);
    all.OnLoadSceneFinish();
    EXPECT_EQ(calls, (std::vector<std::string>{"version 1.0.1", "progress 0.500000", "message 下载完成", "message hello",
                                               "scene progress 0.250000", "finish true", "scene finish"}));

    // Only onUpdateFinish: the other reports are dropped, the end is heard.
    std::vector<bool> finishes;
    // Null is allowed for a callback; a report without one is dropped.
    BaseUpdater onlyFinish(nullptr, nullptr, nullptr, nullptr, nullptr, [&](bool r) { finishes.push_back(r); });
    onlyFinish.OnProgress(0.3f);
    onlyFinish.OnVersion("2");
    onlyFinish.OnMessage(AssetMgr::MSG_DOWNLOADING, {{"currentDownloadCount", "1"}});
    onlyFinish.OnLoadSceneProgress(1.0f);
    onlyFinish.OnLoadSceneFinish();
    onlyFinish.OnUpdateFinish(false);
    EXPECT_EQ(finishes, std::vector<bool>{false});
}

TEST(UpdateScreenTest, BaseUpdaterWithOnlyOnUpdateFinishHearsTheEndOfARealUpdate) {
    PackageFixture f("Standalone");
    std::vector<bool> finishes;
    // The callback refers to the local vector, so the run has to finish inside this test, which
    // RunUntil takes care of.
    auto sink = std::make_shared<BaseUpdater>(nullptr, nullptr, nullptr, nullptr, nullptr, [&](bool r) { finishes.push_back(r); });
    auto run = AssetMgr::UpdatePackage("Main", sink, nullptr);
    RunUntil(f.t, run);
    EXPECT_FALSE(run.IsFaulted());
    EXPECT_EQ(finishes, std::vector<bool>{true});
}

// --- Updater.StartUpdate() without arguments

TEST(UpdateScreenTest, StartUpdateRunsTheUpdateOnTheActiveScreenAndEntersTheGame) {
    PackageFixture f("Standalone");
    FakeLoader loader(f.t);
    // An inactive screen first: the active one is chosen.
    f.t->LoadSceneFromBytes("UpdateScreen", R"({"objects": [
        {"name": "Hidden", "active": false, "components": [{"type": "UpdateScreen"}]},
        {"name": "Screen", "components": [{"type": "UpdateScreen", "fields": {)" + std::string(kAllFields) + "}}]}," + kWidgets + "]}");
    auto& screen = *engine::SceneObject::Find("Screen")->GetComponent<UpdateScreen>();
    // Held so that they can be read once the game scene has replaced the screen's scene.
    auto bar = screen.progressBar.ref().lock();
    // Locking gives owning handles, which keep the widgets readable after the scene that held them
    // is gone. This must happen before the update starts.
    auto line = screen.progressText.ref().lock();
    auto version = screen.version.ref().lock();
    Updater::Instance()->StartUpdate();
    // The scene text sets no "sceneName", so the value comes from StartUpdate, and it is already
    // there when the call returns.
    EXPECT_EQ(screen.sceneName, Updater::GameScene());
    RunWhile(f.t, [&] { return !f.t.log().Contains("成功进入热更场景 end"); });
    EXPECT_EQ(loader.runs, 1);
    EXPECT_TRUE(engine::SceneObject::Find("FromBundle"));
    // What the screen showed before the game scene replaced it.
    EXPECT_EQ(bar->value(), 1.0f);
    // The completion message is the last one the screen receives, so its text is what remains on
    // the label.
    EXPECT_EQ(line->text, "下载完成");
    EXPECT_EQ(version->text, "资源版本号: 1.0.0");
}

TEST(UpdateScreenTest, StartUpdateWithoutAnActiveScreenLogsAnErrorAndStartsNothing) {
    // Three ways to have no active screen: none at all, one that is switched off, and one that is
    // itself switched on but sits below an inactive parent. The last shows that the state of the
    // whole parent chain counts.
    for (const char* scene : {R"({"objects": []})", R"({"objects": [{"name": "S", "active": false, "components": [{"type": "UpdateScreen"}]}]})",
                              R"({"objects": [{"name": "P", "active": false, "children": [{"name": "S", "components": [{"type": "UpdateScreen"}]}]}]})"}) {
        PackageFixture f("Standalone");
        f.t->LoadSceneFromBytes("UpdateScreen", scene);
        Updater::Instance()->StartUpdate();
        // Leaves time for an update started by mistake to write its first line, which the last
        // check would then find.
        f.t.Frames(20);
        auto lines = Messages(f.t);
        EXPECT_TRUE(HasPrefix(lines, "Updater.StartUpdate: no active UpdateScreen is loaded")) << scene;
        EXPECT_FALSE(HasPrefix(lines, "UpdatePackage: Updater.Mode:")) << scene;
    }
}

// --- the start routine of the demo's update screen scene

TEST(UpdateScreenTest, StarterStartsTheUpdateAndTheStartButtonRetries) {
    // A game scene that the package lacks: every successful run ends with the error line and the
    // screen stays.
    PackageFixture f("Standalone", R"(, "gameScene": "Assets/HotUpdateResources/Main/Scene/Absent.scene")");
    // Each run that succeeds ends with exactly one such line because its scene is absent, so the
    // count tells how many runs have ended.
    auto ended = [&] { return CountPrefix(f.t.Lines(), "热更场景加载失败: "); };
    f.t->LoadSceneFromBytes("UpdateScreen", R"({"objects": [{"name": "Screen", "components": [
        {"type": "UpdateScreen", "fields": {)" + std::string(kAllFields) + R"(}}, {"type": "UpdateScreenStarter"}]},)" + kWidgets + "]}");
    auto& screen = *engine::SceneObject::Find("Screen")->GetComponent<UpdateScreen>();
    auto button = screen.buttonStart.ref().lock();
    f.t.Frames(1);  // start steps
    EXPECT_EQ(screen.sceneName, Updater::GameScene());
    // Waits for the first run to end before the button is used, so the two updates do not overlap.
    RunWhile(f.t, [&] { return ended() < 1; });
    ASSERT_TRUE(engine::SceneObject::Find("Screen"));
    // A failed update shows the button again; a press hides it and starts the update once more.
    screen.OnUpdateFinish(false);
    // The update itself succeeded, so the failure was reported by hand; that is what makes the
    // button visible for the press.
    ASSERT_TRUE(button->sceneObject()->activeSelf());
    button->Click();
    EXPECT_FALSE(button->sceneObject()->activeSelf());
    RunWhile(f.t, [&] { return ended() < 2; });
    // One run from the starter and one from the press. A third would mean that reporting the
    // failure had restarted the update by itself.
    EXPECT_EQ(CountPrefix(Messages(f.t), "UpdatePackage: Updater.Mode: Standalone"), 2u);
}

TEST(UpdateScreenTest, StarterWithoutAnUpdaterLogsAnError) {
    // A bare engine without the package fixture, so no Updater exists when the starter runs.
    TestEngine t;
    t->LoadSceneFromBytes("UpdateScreen", R"({"objects": [{"name": "Screen", "components": [{"type": "UpdateScreen"}, {"type": "UpdateScreenStarter"}]}]})");
    t.Frames(2);
    EXPECT_TRUE(HasPrefix(Messages(t), "UpdateScreenStarter: no Updater is awake"));
    // The starter's own line begins with "UpdateScreenStarter" and does not match this prefix, so
    // a match would mean that an update had begun.
    EXPECT_FALSE(HasPrefix(Messages(t), "UpdatePackage"));
}

TEST(UpdateScreenTest, TheDemoUpdateScreenSceneLoadsWithItsScreenBound) {
    TestEngine t;
    // Copied before the scene is loaded, so that whatever it refers to can be found.
    testing_support::CopyDemoResources(t);
    auto text = testing_support::ReadFile(std::filesystem::path(HALCYRA_DEMO_CONTENT) / "Scenes/UpdateScreen.scene.json");
    t->LoadSceneFromBytes("UpdateScreen", text);
    auto screenObject = engine::SceneObject::Find("UpdateScreen");
    ASSERT_TRUE(screenObject);
    auto& screen = *screenObject->GetComponent<UpdateScreen>();
    // A field converts to true only when its name was resolved, so one unbound widget in the demo
    // scene fails this check.
    EXPECT_TRUE(screen.buttonStart && screen.progressBar && screen.progressText && screen.version);
    EXPECT_TRUE(screenObject->GetComponent<Halcyra::Core::UpdateScreenStarter>());
    // The engine was created without an Updater, so one being awake here means that loading the
    // demo scene brought it along.
    EXPECT_TRUE(Updater::Instance());
    auto project = testing_support::ReadFile(std::filesystem::path(HALCYRA_DEMO_CONTENT) / "project.json");
    // Compares raw text, not parsed JSON: the order of the two scenes and the spacing must match
    // exactly, so reformatting the project file breaks this check.
    EXPECT_NE(project.find(R"("scenes": ["Start", "UpdateScreen"])"), std::string::npos) << project;
}
