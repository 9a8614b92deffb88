// The start window's side of the resource update: the choice of the hot-resource roots, the hand-over
// to the Updater, the update messages and progress on the window, the entry into the game scene and
// the loader, the reachability test of resource servers, and the whole hand-over against a package
// served on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "assets/AssetsTestUtil.h"
#include "assets/GameCodeEntry.h"
#include "assets/Updater.h"
#include "core/Setting.h"
#include "platform/gui/Root.h"
#include "support/DemoContent.h"
#include "support/TestEngine.h"
#include "support/TestHttpServer.h"
#include "ui/StartWindowTestSetup.h"
#include "ui/UIStartWindow.h"

using Halcyra::Core::GameCodeEntry;
using Halcyra::Core::MessageData;
using Halcyra::Core::Updater;
using testing_support::TestEngine;
using testing_support::TestHttpServer;
using UI::Out::UIStartWindow;

namespace {

// The reachability operations are not part of the start sequence: a window made for the test
// reaches them.
struct ProbeWindow : UIStartWindow {
    using UIStartWindow::IsUrlAccessible;
    using UIStartWindow::TestUrlConnectivity;
};

// Marks that the loader's start routine ran, and whether the game scene was in place by then.
struct LoaderProbe {
    bool ran = false;
    bool sceneWasLoaded = false;
};

tasks::Task<> RunLoader(LoaderProbe* probe) {
    probe->sceneWasLoaded = static_cast<bool>(engine::SceneObject::Find("FromBundle"));
    co_await tasks::NextFrame();
    probe->ran = true;
}

// A login layout whose message text shows the variables of the download messages.
const char* kMessageLogin = R"({"name": "Const_Com_Start", "components": {"LoginWindow": {
  "controllers": [{"name": "page", "pages": ["0","1","2","3","4","5","6"]}, {"name": "zone", "pages": ["a","b"]}],
  "transitions": [{"name": "start"}],
  "children": [{"name": "Version", "type": "text", "vars": true, "text": "{value=}"},
               {"name": "message", "type": "text", "vars": true, "text": "{fileName=-}|{errorInfo=-}|{extra=-}"},
               {"name": "progress", "type": "progress"}, {"name": "account", "type": "text"},
               {"name": "startBtn", "type": "button"}]}}})";

class StartWindowHandOverTest : public ::testing::Test {
protected:
    std::unique_ptr<TestEngine> te;

    // A fresh engine (and so no start window yet) with the demo packages, a config with area 0 (no
    // version check), a Setting; the window is not shown.
    void Prepare(const std::function<void(TestEngine&)>& edit = {}) {
        te.reset();  // one engine at a time
        te = std::make_unique<TestEngine>();
        ui_test::PrepareStartWindow(*te, 0, 1800, edit);
    }
    // The shown start window, before its start sequence reaches the hand-over.
    UIStartWindow* Show() {
        UIStartWindow::inst()->Show();
        return UIStartWindow::GetInst(false);
    }
    std::vector<std::string> Messages() const { return assets_test::Messages(*te); }
    // The window shown over an offline Updater and no hot-resource list: its start sequence ends on
    // page 0 without an update, and the test drives the progress sink itself.
    UIStartWindow* ShowWithoutUpdate(const std::function<void(TestEngine&)>& edit = {}) {
        Prepare(edit);
        assets_test::LoadUpdaterScene(*te, R"("releaseMode":"Standalone")");
        Setting::Inst()->env.hotResUrls.reset();
        auto* w = Show();
        te->Frames(2);
        return w;
    }
};

TEST(HotResChoiceTest, WorkingAndFallbackRootsFollowTheTable) {
    struct Case {
        const char* what;
        std::vector<std::string> urls;
        int area;
        const char* working;
        const char* fallback;
    } cases[] = {
        {"one WebGL entry with the area", {"http://r/{0}/WebGL"}, 12, "http://r/12/Android", "http://r/12/WebGL"},
        {"first ends in Android", {"http://a/Android", "http://b/x"}, 3, "http://a/Android", "http://b/x"},
        {"first ends in neither", {"http://a/res", "http://b/x"}, 3, "http://a/res", "http://b/x"},
        {"one plain entry", {"http://a/res"}, 3, "http://a/res", "http://a/res"},
        {"one Android entry", {"http://a/Android"}, 3, "http://a/Android", "http://a/Android"},
        {"WebGL in the middle and at the end", {"http://a/WebGL/b/WebGL", "http://b/"}, 1, "http://a/Android/b/Android",
         "http://a/WebGL/b/WebGL"},
        {"WebGL only in the middle", {"http://a/WebGL/res", "http://b/"}, 1, "http://a/WebGL/res", "http://b/"},
        {"the area in the second entry", {"http://a/res", "http://b/{0}/x/{0}"}, 7, "http://a/res", "http://b/7/x/7"},
        {"the area in both, first WebGL", {"http://a/{0}WebGL", "http://b/{0}"}, 45, "http://a/45Android", "http://a/45WebGL"},
        {"a third entry is not used", {"http://a/", "http://b/", "http://c/"}, 1, "http://a/", "http://b/"},
        {"a word that only looks alike", {"http://a/webgl", "http://b/"}, 1, "http://a/webgl", "http://b/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto choice = UIStartWindow::ChooseHotResUrls(c.urls, c.area);
        EXPECT_EQ(choice.working, c.working);
        EXPECT_EQ(choice.fallback, c.fallback);
    }
    EXPECT_THROW(UIStartWindow::ChooseHotResUrls({}, 1), engine::ArgumentException);
}

TEST_F(StartWindowHandOverTest, AnEmptyOrAbsentHotResourceListShowsPageZeroAndStartsNoUpdate) {
    for (bool absent : {true, false}) {
        SCOPED_TRACE(absent ? "absent" : "empty");
        Prepare();
        assets_test::LoadUpdaterScene(*te, R"("releaseMode":"Standalone")");
        if (absent)
            Setting::Inst()->env.hotResUrls.reset();
        else
            Setting::Inst()->env.hotResUrls = std::vector<std::string>{};
        const std::string configured = Updater::Instance()->resourceUrl;
        auto* w = Show();
        te->Frames(2);
        auto lines = Messages();
        EXPECT_TRUE(assets_test::HasPrefix(lines, "StartUpdate: Starting update"));
        EXPECT_TRUE(te->log().Contains("热更地址列表为空"));
        EXPECT_EQ(w->pageController()->selectedIndex(), 0);
        EXPECT_FALSE(assets_test::HasPrefix(lines, "###asset StartUpdate"));
        EXPECT_FALSE(assets_test::HasPrefix(lines, "UpdatePackage: "));
        EXPECT_EQ(Updater::Instance()->resourceUrl, configured);
    }
}

TEST_F(StartWindowHandOverTest, WithoutAnUpdaterTheHandOverFailsWithANullReferenceAndNoUpdate) {
    Prepare();
    Setting::Inst()->env.hotResUrls = std::vector<std::string>{"http://127.0.0.1:1/res/"};
    auto* w = Show();
    te->Frames(2);
    auto lines = Messages();
    EXPECT_TRUE(assets_test::HasPrefix(lines, "###asset StartUpdate: URL test completed, working URL: http://127.0.0.1:1/res/"));
    EXPECT_FALSE(assets_test::HasPrefix(lines, "StartUpdate: HotResUpdateUrl"));
    EXPECT_FALSE(assets_test::HasPrefix(lines, "UpdatePackage: "));
    EXPECT_EQ(te->log().Count(engine::LogType::Exception), 1u);
    EXPECT_TRUE(te->log().ContainsSubstring("NullReferenceException"));
    EXPECT_TRUE(w->startSequence().IsFaulted());
    EXPECT_EQ(w->pageController()->selectedIndex(), 1);
}

TEST_F(StartWindowHandOverTest, ProgressTweensTheFirstThirtyPercentAndSelectsThePageNamedOne) {
    auto* w = ShowWithoutUpdate();
    auto* bar = w->progressBar();
    ASSERT_EQ(w->pageController()->selectedIndex(), 0);

    // 0.5 from 0: to 0.15 over 0.15 s; page "1" is selected by name.
    w->OnProgress(0.5f);
    EXPECT_EQ(w->pageController()->selectedPage(), "1");
    EXPECT_TRUE(te->log().Contains("###Vyl@OnMessage page: 1"));
    EXPECT_DOUBLE_EQ(bar->value(), 0.0);  // tweened, not set
    te->Frames(6, 0.0125);                // 0.075 s: half way
    EXPECT_NEAR(bar->value(), 0.075, 0.006);
    te->Frames(7, 0.0125);  // past 0.15 s
    EXPECT_NEAR(bar->value(), 0.15, 1e-6);

    // 1 from 0.15: to 0.3 over 0.15 s.
    w->OnProgress(1.0f);
    te->Frames(6, 0.0125);
    EXPECT_NEAR(bar->value(), 0.225, 0.006);
    te->Frames(7, 0.0125);
    EXPECT_NEAR(bar->value(), 0.3, 1e-6);

    // A lower report sets the bar back at once; an equal one too.
    w->OnProgress(0.2f);
    EXPECT_NEAR(bar->value(), 0.06, 1e-6);
    w->OnProgress(0.2f);
    EXPECT_NEAR(bar->value(), 0.06, 1e-6);

    // A long way is tweened over at most 0.25 s.
    bar->set_value(0);
    w->OnProgress(0.0f, 0.0f, 1.0f, 1);  // nothing to do
    w->OnProgress(1.0f, 0.0f, 1.0f, 3);
    EXPECT_EQ(w->pageController()->selectedPage(), "3");
    te->Frames(10, 0.0125);  // 0.125 s: half of 0.25
    EXPECT_NEAR(bar->value(), 0.5, 0.03);
    te->Frames(11, 0.0125);
    EXPECT_NEAR(bar->value(), 1.0, 1e-6);

    // A report ends the tween of the report before: a lower one during a rise stays where it was
    // set, and a rise always heads for the latest target.
    bar->set_value(0);
    w->OnProgress(1.0f);  // to 0.3 over 0.25 s
    te->Frames(4, 0.0125);
    w->OnProgress(0.1f);  // 0.03, at once
    EXPECT_NEAR(bar->value(), 0.03, 1e-6);
    te->Frames(30, 0.0125);
    EXPECT_NEAR(bar->value(), 0.03, 1e-6);
    w->OnProgress(1.0f, 0.0f, 1.0f, 1);  // to 1 over 0.25 s
    te->Frames(4, 0.0125);
    w->OnProgress(0.9f, 0.0f, 1.0f, 1);  // to 0.9 over the rest of the way (under 0.25 s)
    double last = bar->value();
    for (int i = 0; i < 30; ++i) {
        te->Frames(1, 0.0125);
        EXPECT_LE(bar->value(), 0.9 + 1e-6);
        EXPECT_GE(bar->value(), last - 1e-9);
        last = bar->value();
    }
    EXPECT_NEAR(bar->value(), 0.9, 1e-6);

    // A step that names no page leaves the page as it is.
    w->OnProgress(0.1f, 0.0f, 1.0f, 3);
    w->OnProgress(0.1f, 0.0f, 1.0f, 42);
    EXPECT_EQ(w->pageController()->selectedPage(), "3");
    EXPECT_FALSE(te->log().Contains("###Vyl@OnMessage page: 42"));
}

TEST_F(StartWindowHandOverTest, ProgressWithoutALiveBarDoesNothing) {
    Prepare();
    UIStartWindow::inst();  // never shown: no bar
    EXPECT_NO_THROW(UIStartWindow::GetInst(false)->OnProgress(0.5f));
    Setting::Inst()->env.hotResUrls.reset();
    auto* w = Show();
    te->Frames(2);
    w->progressBar()->Release();
    EXPECT_NO_THROW(w->OnProgress(0.5f));
    EXPECT_FALSE(te->log().Contains("###Vyl@OnMessage page: 1"));
}

TEST_F(StartWindowHandOverTest, MessagesSelectTheirPageAndSetTheMessageVariables) {
    auto* w = ShowWithoutUpdate([](TestEngine& t) { t.WriteResource("UIRes/Const_Com_Start.json", kMessageLogin); });
    auto* message = w->messageText();
    const std::string before = message->displayText();
    ASSERT_EQ(before, "-|-|-");

    // Code 6 with a file name and an absent error text.
    const UIStartWindow::NullableMessageData error{{"fileName", "ui.bundle"}, {"errorInfo", std::nullopt}};
    w->OnMessage(6, &error);
    EXPECT_EQ(w->pageController()->selectedIndex(), 6);
    EXPECT_TRUE(te->log().Contains("###Vyl@OnMessage ctrl: 6"));
    EXPECT_TRUE(te->log().Contains("###Vyl@OnMessage ctrl: 6 jsonData: Halcyra.Core.MessageData"));
    EXPECT_TRUE(assets_test::HasPrefix(Messages(), "###Vyl@SetTextVar could not find value errorInfo"));
    EXPECT_EQ(message->displayText(), before) << "shown only at the next rebuild";
    message->FlushVars();
    EXPECT_EQ(message->displayText(), "ui.bundle|0|-");

    // The update's form: every value present; a later message replaces a variable.
    w->OnMessage(4, MessageData{{"extra", "7"}, {"fileName", "b.bundle"}});
    EXPECT_EQ(w->pageController()->selectedIndex(), 4);
    te->Frames(1);  // the root's rebuild
    EXPECT_EQ(message->displayText(), "b.bundle|0|7");
    EXPECT_EQ(assets_test::CountPrefix(Messages(), "###Vyl@SetTextVar could not find value"), 1u);

    // Code 5 with no variables: the page only.
    w->OnMessage(5, MessageData());
    EXPECT_EQ(w->pageController()->selectedIndex(), 5);
    EXPECT_TRUE(te->log().Contains("###Vyl@OnMessage ctrl: 5 jsonData: Halcyra.Core.MessageData"));

    // An absent map: page and log lines first, then a null reference.
    EXPECT_THROW(w->OnMessage(4, nullptr), engine::NullReferenceException);
    EXPECT_EQ(w->pageController()->selectedIndex(), 4);
    EXPECT_TRUE(te->log().Contains("###Vyl@OnMessage ctrl: 4 jsonData: "));
    // A code without a page raises to the caller.
    EXPECT_THROW(w->OnMessage(9, MessageData()), engine::ArgumentOutOfRangeException);
}

TEST_F(StartWindowHandOverTest, TheDemoMessageShowsEachPagesTextWithTheUpdatesVariables) {
    auto* w = ShowWithoutUpdate();
    w->pageController()->set_selectedIndex(1);  // the start sequence ended on page 0 (no hot-resource URL)
    auto* message = w->messageText();
    auto shows = [&](const std::string& text) {
        te->Frames(1);  // the root's rebuild
        EXPECT_TRUE(message->shownNow());
        EXPECT_EQ(message->displayText(), text);
        EXPECT_NE(gui::Root::Inst().DescribeView().find("message: text \"" + text + "\""), std::string::npos)
            << gui::Root::Inst().DescribeView();
    };
    shows("正在检查更新...");
    // A download report, as the update makes it: progress (the page named "1"), then code 4.
    for (auto [count, bytes] : {std::pair{"1", "512.00KB"}, std::pair{"3", "1.50MB"}}) {
        w->OnProgress(0.3f);
        w->OnMessage(4, MessageData{{"currentDownloadCount", count}, {"totalDownloadCount", "10"},
                                    {"currentDownloadBytes", bytes}, {"totalDownloadBytes", "5.00MB"}});
        shows(std::string("正在下载 ") + count + "/10  " + bytes + "/5.00MB");
    }
    w->OnMessage(6, MessageData{{"fileName", "ui.bundle"}, {"errorInfo", "HTTP/1.1 404 Not Found"}});
    shows("下载失败：ui.bundle HTTP/1.1 404 Not Found");
    w->OnMessage(5, MessageData());
    shows("更新完成");
}

TEST_F(StartWindowHandOverTest, AFailedUpdateShowsPageZeroAndLoadsNoScene) {
    auto* w = ShowWithoutUpdate();
    w->OnProgress(1.0f);
    ASSERT_EQ(w->pageController()->selectedIndex(), 1);
    LoaderProbe probe;
    (*te)->GetService<GameCodeEntry>().Register(&probe, [&probe] { return RunLoader(&probe); });
    w->OnUpdateFinish(false);
    EXPECT_EQ(w->pageController()->selectedIndex(), 0);
    te->Frames(3);
    EXPECT_FALSE(te->log().Contains("成功进入热更场景"));
    EXPECT_FALSE(probe.ran);
    (*te)->GetService<GameCodeEntry>().Unregister(&probe);
}

// The start window shown over the demo resources, with the package "Main" of `f` set up (its
// version check off: area 0, and no hot-resource list so the start sequence starts no update).
static UIStartWindow* ShowOverBuiltInPackage(assets_test::PackageFixture& f) {
    ui_test::PrepareStartWindow(f.t, 0, 1800);
    Setting::Inst()->env.hotResUrls.reset();
    UIStartWindow::inst()->Show();
    auto* w = UIStartWindow::GetInst(false);
    f.t.Frames(2);
    f.SetUp();
    return w;
}

TEST_F(StartWindowHandOverTest, ASuccessfulUpdateLoadsTheGameSceneThenRunsTheLoader) {
    assets_test::PackageFixture f("Standalone");  // the package "Main", built in
    te.reset();
    auto* w = ShowOverBuiltInPackage(f);
    LoaderProbe probe;
    f.t->GetService<GameCodeEntry>().Register(&probe, [&probe] { return RunLoader(&probe); });

    w->OnUpdateFinish(true);
    EXPECT_TRUE(f.t.log().Contains("成功进入热更场景"));  // before the scene has loaded
    EXPECT_FALSE(engine::SceneObject::Find("FromBundle"));
    assets_test::RunWhile(f.t, [&] { return !f.t.log().Contains("成功进入热更场景 end"); });
    EXPECT_TRUE(probe.ran);
    EXPECT_TRUE(probe.sceneWasLoaded);
    EXPECT_FALSE(engine::SceneObject::Find("Setting")) << "the game scene replaces the open scenes";
    EXPECT_EQ(f.t.log().Count(engine::LogType::Exception), 0u);
    f.t->GetService<GameCodeEntry>().Unregister(&probe);
}

TEST_F(StartWindowHandOverTest, WithoutALoaderTheGameEntryEndsWithAnUnhandledError) {
    assets_test::PackageFixture f("Standalone");
    te.reset();
    auto* w = ShowOverBuiltInPackage(f);
    w->OnUpdateFinish(true);
    assets_test::RunWhile(f.t, [&] { return f.t.log().Count(engine::LogType::Exception) == 0; });
    EXPECT_TRUE(static_cast<bool>(engine::SceneObject::Find("FromBundle")));
    EXPECT_FALSE(f.t.log().Contains("成功进入热更场景 end"));
    EXPECT_EQ(w->pageController()->selectedIndex(), 0) << "no page of its own";
}

class UrlAccessTest : public StartWindowHandOverTest {
protected:
    std::shared_ptr<ProbeWindow> probe;
    void SetUp() override {
        Prepare();
        probe = std::make_shared<ProbeWindow>();
    }
    void TearDown() override { probe.reset(); }
    template <class T>
    T Await(const tasks::Task<T>& task) {
        for (int i = 0; i < 20000 && !task.IsCompleted(); ++i) {
            te->Frames(1);
            if (!task.IsCompleted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(task.IsCompleted());
        return task.IsCompleted() ? task.GetResult() : T{};
    }
};

TEST_F(UrlAccessTest, TheVersionFileOfTheRootIsAskedForWithHead) {
    TestHttpServer server;
    server.Serve("Android/Main/Main.version", "1.0.0\n", "text/plain");
    server.Serve("err/Android/Main/Main.version", "broken", "text/plain", 500);
    struct Case {
        std::string root;
        bool accessible;
    } cases[] = {
        {server.Url("/files/"), true},   // the slash is not doubled
        {server.Url("/files"), true},    // one is inserted
        {server.Url("/files/none"), false},  // 404
        {server.Url("/files/err/"), false},  // 500
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        size_t before = server.requestCount();
        EXPECT_EQ(Await(probe->IsUrlAccessible(c.root)), c.accessible);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().method, "HEAD");
        std::string root = c.root.substr(server.Url("").size());
        if (root.back() != '/') root += "/";
        EXPECT_EQ(requests.back().target, root + "Android/Main/Main.version");
        EXPECT_TRUE(te->log().ContainsSubstring("]IsUrlAccessible: Checking URL accessibility for: " + root.insert(0, server.Url("")) +
                                                "Android/Main/Main.version"));
    }
    server.Stop();
}

TEST_F(UrlAccessTest, AStalledServerIsNotAccessibleAfterTheTimeLimit) {
    TestHttpServer server;
    EXPECT_EQ(probe->urlTestTimeout(), 5);
    probe->SetUrlTestTimeout(1);
    // The headers of /delay come only after 30 s, long after the limit.
    auto task = probe->IsUrlAccessible(server.Url("/delay?ms=30000&x="));
    EXPECT_FALSE(Await(task));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(te->log().Count(engine::LogType::Error), 0u) << "a time-out is an answer, not an error";
    server.Stop();
}

TEST_F(UrlAccessTest, AnUnusableUrlIsLoggedAsAnErrorAndIsNotAccessible) {
    for (const char* url : {"", "not a url", "http://127.0.0.1:99999/"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Await(probe->IsUrlAccessible(url)));
        bool logged = false;
        for (auto& e : te->log().Entries())
            logged = logged || (e.type == engine::LogType::Error &&
                                e.text.rfind(std::string("Error checking URL accessibility (") + url + "): ", 0) == 0);
        EXPECT_TRUE(logged);
    }
    EXPECT_TRUE(te->log().ContainsSubstring("IsUrlAccessible: Checking URL accessibility for: not a url/Android/Main/Main.version"));
    EXPECT_TRUE(te->log().ContainsSubstring("IsUrlAccessible: Checking URL accessibility for: Android/Main/Main.version"));
    EXPECT_TRUE(te->log().ContainsSubstring(
        "IsUrlAccessible: Checking URL accessibility for: http://127.0.0.1:99999/Android/Main/Main.version"));
}

TEST_F(UrlAccessTest, ConnectivityPrefersThePrimaryThenTheFallback) {
    TestHttpServer server;
    server.Serve("up/Android/Main/Main.version", "1.0.0\n", "text/plain");
    const std::string up = server.Url("/files/up/"), down = server.Url("/files/down/");
    struct Case {
        std::string primary, fallback, result, line;
    } cases[] = {
        {up, down, up, "TestUrlConnectivity: Primary URL is accessible: " + up},
        {down, up, up, "TestUrlConnectivity: Fallback URL is accessible: " + up},
        {down, down + "x/", down,
         "TestUrlConnectivity: Both primary and fallback URLs are not accessible. Using primary URL as default."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        te->log().Clear();
        size_t before = server.requestCount();
        EXPECT_EQ(Await(probe->TestUrlConnectivity(c.primary, c.fallback)), c.result);
        EXPECT_TRUE(assets_test::HasPrefix(Messages(), c.line));
        EXPECT_EQ(server.requestCount() - before, c.primary == up ? 1u : 2u);
    }
    server.Stop();
}

// Start window -> update of the package "Main" from a loopback server -> game scene -> loader.
TEST_F(StartWindowHandOverTest, TheWholeHandOverFromTheStartWindowIntoTheGame) {
    TestHttpServer server;
    testing_support::TempDir src, out;
    assets_test::WriteSource(src, "Main");
    bundles::BuildOptions o;
    o.sourceFolder = src.path() / "Main";
    o.package = "Main";
    o.version = "1.0.3";
    o.rules = bundles::GroupingRules::Parse(assets_test::kRules, "rules");
    o.outputRoot = out.path();
    bundles::BuildPackage(o);
    for (auto& entry : std::filesystem::recursive_directory_iterator(out.path())) {
        if (!entry.is_regular_file()) continue;
        // Served below /files/res/Android/ as the package root expects it.
        server.Serve("res/Android/" + std::filesystem::relative(entry.path(), out.path()).generic_string(),
                     testing_support::ReadFile(entry.path()));
    }

    Prepare();
    assets_test::LoadUpdaterScene(*te, R"("releaseMode":"Remote")");
    Setting::Inst()->env.areaId = 0;
    Setting::Inst()->env.hotResUrls = std::vector<std::string>{server.Url("/files/res/WebGL"), server.Url("/files/other/")};
    LoaderProbe probe;
    (*te)->GetService<GameCodeEntry>().Register(&probe, [&probe] { return RunLoader(&probe); });
    auto* w = Show();
    assets_test::RunWhile(*te, [&] { return !te->log().Contains("成功进入热更场景 end"); });

    EXPECT_TRUE(probe.ran);
    EXPECT_TRUE(probe.sceneWasLoaded);
    Updater* u = Updater::Instance();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->resourceUrl, server.Url("/files/res/Android"));
    EXPECT_EQ(u->editorUrl, server.Url("/files/res/Android"));
    EXPECT_EQ(u->fallbackUrl, server.Url("/files/res/WebGL"));

    auto lines = Messages();
    const std::string working = server.Url("/files/res/Android");
    const std::vector<std::string> order = {
        "DelayStart: Start update",
        "StartUpdate: Starting update",
        "###asset StartUpdate: URL test completed, working URL: " + working,
        "StartUpdate: HotResUpdateUrl: " + working,
        "UpdatePackage2: version: 1.0.3 Updater.Mode: Remote",
    };
    int last = -1;
    for (const std::string& line : order) {
        int at = assets_test::IndexOfPrefix(lines, line);
        EXPECT_GT(at, last) << line;
        last = at;
    }
    EXPECT_TRUE(te->log().Contains("###Vyl@OnMessage ctrl: 4"));
    EXPECT_TRUE(te->log().Contains("###Vyl@OnMessage page: 1"));
    // The last report: complete, on page 5; the bar has reached the update's 30 percent.
    EXPECT_EQ(w->pageController()->selectedIndex(), 5);
    EXPECT_EQ(w->versionText()->displayText(), "T1800.1.0.3");
    te->Frames(30);
    EXPECT_NEAR(w->progressBar()->value(), 0.3, 1e-6);
    EXPECT_EQ(te->log().Count(engine::LogType::Exception), 0u);
    EXPECT_EQ(te->log().Count(engine::LogType::Error), 0u);

    bool bundleFetched = false;
    for (auto& r : server.requests())
        bundleFetched = bundleFetched || (r.method == "GET" && r.path.find("/files/res/Android/Main/") == 0 &&
                                          r.path.find(".bundle") != std::string::npos);
    EXPECT_TRUE(bundleFetched);
    (*te)->GetService<GameCodeEntry>().Unregister(&probe);
    server.Stop();
}

}  // namespace
