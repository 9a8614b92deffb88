/*
 * Builds gui components from JSON packages and drives them as a player and the frame loop would. A
 * test writes a package into the test engine's resources, adds it, creates a component from it and
 * looks children up by name or path. te.Frames() then advances time, which moves the tweens,
 * rebuilds template texts and picks up a new screen size. gui::Root is one shared object that
 * holds the windows, the text table, the fonts and the count of running tweens; taps and typing go
 * through it by paths that begin with a window's name.
 */
#include <gtest/gtest.h>

#include "platform/base/Exception.h"
#include "platform/engine/Audio.h"
#include "platform/gui/Widgets.h"
#include "platform/gui/Package.h"
#include "platform/gui/Root.h"
#include "platform/gui/Window.h"
#include "platform/json/Json.h"
#include "support/TestEngine.h"

using testing_support::TestEngine;

namespace {

// The shared package: Main has a child of each widget kind that the tests look up, and pulls in
// Sub by "ref". Page numbers count from 0, so onlyB shows on page "b". Names, titles and page
// order are repeated as literals in the tests, so a change here needs the same change there.
const char* kPackage = R"({
  "name": "Demo",
  "components": {
    "Main": {
      "width": 600, "height": 400,
      "controllers": [{"name": "page", "pages": ["a", "b", "named"]}],
      "transitions": [{"name": "start"}],
      "children": [
        {"name": "frame", "type": "label", "title": "Title"},
        {"name": "Version", "type": "text", "text": "v{value=?}", "vars": true},
        {"name": "okBtn", "type": "button", "title": "OK"},
        {"name": "onlyB", "type": "text", "text": "B", "show": {"controller": "page", "pages": [1]}},
        {"name": "bar", "type": "progress", "max": 1, "value": 0},
        {"name": "edit", "type": "input", "text": ""},
        {"name": "box", "type": "component", "children": [{"name": "deep", "type": "graph"}]},
        {"name": "sub", "ref": "Sub"}
      ]
    },
    "Sub": {"type": "button", "title": "sub", "children": [{"name": "inner", "type": "text", "text": "in"}]}
  }
})";

class GuiTest : public ::testing::Test {
protected:
    TestEngine te;
    gui::Root& root() { return gui::Root::Inst(); }
    // Adds the package and gives back a new Main panel, not yet in a window. Tests that need a
    // second panel create it straight from the package that this call added.
    std::shared_ptr<gui::Panel> Build() {
        te.WriteResource("UIRes/Demo.json", kPackage);
        // ASSERT_TRUE cannot stand here: on failure it returns without a value, which does not
        // compile in a function that returns one.
        EXPECT_TRUE(gui::Package::AddPackage("UIRes/Demo"));
        // The cast gives null both when nothing was created and when the object is no Panel, so a
        // caller has one case to check.
        return std::dynamic_pointer_cast<gui::Panel>(gui::Package::CreateObject("Demo", "Main"));
    }
};

// Notes each hook in `calls`, so that a test can compare the whole sequence at once. `content`
// must be set before the first Show, since OnInit hands it over as the content pane.
struct HookWindow : gui::Window {
    std::vector<std::string> calls;
    std::shared_ptr<gui::Panel> content;
    void OnInit() override {
        calls.push_back("init");
        set_contentPane(content);
    }
    void DoShowAnimation() override {
        // Noted before the base step runs, so that "showAni" stands ahead of any hook which that
        // step sets off.
        calls.push_back("showAni");
        gui::Window::DoShowAnimation();
    }
    void OnShown() override { calls.push_back("shown"); }
    void OnHide() override { calls.push_back("hidden"); }
};

// A window whose set-up fails while `failInit` is set, after it has made itself modal.
struct FailingInitWindow : HookWindow {
    bool failInit = true;
    void OnInit() override {
        // The pane is set and the window is modal before the throw, so a failed Show has both to
        // undo.
        HookWindow::OnInit();
        set_modal(true);
        if (failInit) throw engine::NullReferenceException("the child \"okBtn\" is missing");
    }
};

TEST_F(GuiTest, PackageBuildsTypedChildrenControllersAndReferences) {
    auto p = Build();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->componentName(), "Main");
    // As<T>() is null for an object of another class, so these checks show that the "type" string
    // chose the class.
    EXPECT_NE(p->GetChild("frame")->As<gui::Label>(), nullptr);
    EXPECT_NE(p->GetChild("okBtn")->As<gui::Button>(), nullptr);
    EXPECT_NE(p->GetChild("bar")->As<gui::ProgressBar>(), nullptr);
    EXPECT_NE(p->GetChild("edit")->As<gui::InputField>(), nullptr);
    EXPECT_NE(p->GetChildByPath("box/deep")->As<gui::Graph>(), nullptr);
    // The child "sub" gives only a name and a "ref". Its class, its title and its own child
    // "inner" all come from the component Sub.
    auto* sub = p->GetChild("sub")->As<gui::Button>();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->title(), "sub");
    EXPECT_NE(sub->GetChild("inner"), nullptr);
    ASSERT_NE(p->GetController("page"), nullptr);
    EXPECT_NE(p->GetTransition("start"), nullptr);
    // Unknown children, components and packages answer null, and an unknown item gives an empty
    // URL; none of these lookups throws.
    EXPECT_EQ(p->GetChild("nope"), nullptr);
    EXPECT_EQ(gui::Package::CreateObject("Demo", "Missing"), nullptr);
    EXPECT_EQ(gui::Package::CreateObject("Nope", "Main"), nullptr);
    EXPECT_EQ(gui::Package::GetItemURL("Demo", "Sub"), "ui://Demo/Sub");
    EXPECT_EQ(gui::Package::GetItemURL("Demo", "Missing"), "");
}

TEST_F(GuiTest, BadPackageFilesLogOneErrorNamingTheFile) {
    struct Case {
        const char* name;
        const char* text;  // null: no file
    };
    // Four stages at which adding can fail: no file, no JSON, no "components", and an unknown
    // child type. The last one shows that types are checked when the package is added, not when a
    // component is first created.
    for (const Case& c : {Case{"Missing", nullptr}, Case{"Broken", "{not json"}, Case{"NoComponents", R"({"x": 1})"},
                          Case{"BadType", R"({"components": {"A": {"children": [{"name": "x", "type": "blob"}]}}})"}}) {
        SCOPED_TRACE(c.name);
        // The log gathers entries across rounds, so without clearing it the count of one error
        // would fail from the second case on.
        te.log().Clear();
        if (c.text) te.WriteResource(std::string("UIRes/") + c.name + ".json", c.text);
        EXPECT_EQ(gui::Package::AddPackage(std::string("UIRes/") + c.name), nullptr);
        EXPECT_EQ(te.log().Count(engine::LogType::Error), 1u);
        EXPECT_TRUE(te.log().ContainsSubstring(c.name));
        // A package that failed must not stay behind under its name, where later lookups would
        // find it half read.
        EXPECT_EQ(gui::Package::GetByName(c.name), nullptr);
    }
}

TEST_F(GuiTest, PackageEntriesOfTheWrongKindLogOneErrorNamingTheFileAndAddNothing) {
    // Each level opens an object and an array, so the text nests 4 + 2 * levels deep: deep(10000)
    // comes to 20004, and deep(json::kMaxDepth) to more than twice the limit.
    auto deep = [](int levels) {
        std::string s = R"({"components": {"A": {"children": [)";
        for (int i = 0; i < levels; ++i) s += R"({"name": "n", "children": [)";
        for (int i = 0; i < levels; ++i) s += "]}";
        return s + "]}}}";
    };
    // All but the last two are shallow, well-formed JSON with an entry of a kind or value that its
    // place does not take. The page 4294967296 is 2^32: cut to 32 bits it would become page 0 and
    // pass unnoticed.
    const std::string cases[] = {
        R"({"components": {"A": {"type": 5}}})",
        R"({"components": {"A": {"children": [{"name": "x", "type": 5}]}}})",
        R"({"name": 3, "components": {"A": {}}})",
        R"({"components": {"A": {"name": 3}}})",
        R"({"components": {"A": {"children": [{"name": 7}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "type": "text", "text": 1}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "type": "text", "vars": "yes"}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "type": "button", "title": []}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "x": "left"}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "visible": 1}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "type": "progress", "titleType": 2}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "ref": 4}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "show": {"controller": 1, "pages": [0]}}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "show": {"pages": ["a"]}}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "show": {"pages": [4294967296]}}]}}})",
        R"({"components": {"A": {"controllers": [{"name": "c", "pages": ["a"], "selected": "a"}]}}})",
        R"({"components": {"A": {"controllers": [{"name": "c", "pages": {}}]}}})",
        R"({"components": {"A": {"transitions": [{"name": 1}]}}})",
        R"({"components": {"A": {"transitions": [3]}}})",
        R"({"components": {"A": {"children": {}}}})",
        R"({"components": {"A": {"children": [{"name": "x", "type": "text", "pageTexts": {"texts": {"1": "a"}}}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "type": "text", "pageTexts": {"controller": "c"}}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "type": "text", "pageTexts": {"controller": "c", "texts": {"one": "a"}}}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "type": "text", "pageTexts": {"controller": "c", "texts": {"-1": "a"}}}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "type": "text", "pageTexts": {"controller": "c", "texts": {"1": 2}}}]}}})",
        R"({"components": {"A": {"children": [{"name": "x", "type": "button", "pageTexts": {"controller": "c", "texts": {}}}]}}})",
        deep(10000),
        deep(json::kMaxDepth),
    };
    int i = 0;
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 100));
        // Each case has a name of its own, Wrong0, Wrong1 and so on, so nothing left by one case
        // can answer for the next.
        std::string name = "Wrong" + std::to_string(i++);
        te.log().Clear();
        te.WriteResource("UIRes/" + name + ".json", text);
        EXPECT_EQ(gui::Package::AddPackage("UIRes/" + name), nullptr);
        EXPECT_EQ(te.log().Count(engine::LogType::Error), 1u);
        // Counts entries of every kind, which rules out a warning or a plain line beside the one
        // error.
        EXPECT_EQ(te.log().Entries().size(), 1u);
        EXPECT_TRUE(te.log().ContainsSubstring(name + ".json"));
        EXPECT_EQ(gui::Package::GetByName(name), nullptr);
    }
    // Other packages are still added afterwards.
    EXPECT_TRUE(Build());
}

TEST_F(GuiTest, ComponentsNestAsDeepAsTheDocumentAllows) {
    // 100 levels of children (200 JSON levels) build; the old limit of 32 levels does not apply to
    // plain children, only to references that lead back to themselves.
    std::string s = R"({"components": {"Deep": {"children": [)";
    for (int i = 0; i < 100; ++i) s += R"({"name": "n", "children": [)";
    for (int i = 0; i < 100; ++i) s += "]}";
    s += R"(]}, "Loop": {"children": [{"name": "again", "ref": "Loop"}]}}})";
    te.WriteResource("UIRes/Nest.json", s);
    ASSERT_TRUE(gui::Package::AddPackage("UIRes/Nest"));
    auto deep = std::dynamic_pointer_cast<gui::Panel>(gui::Package::CreateObject("Nest", "Deep"));
    ASSERT_TRUE(deep);
    std::string path = "n";
    // The path starts with one "n" already, so 99 more give the 100 names that lead to the
    // innermost child.
    for (int i = 1; i < 100; ++i) path += "/n";
    EXPECT_NE(deep->GetChildByPath(path), nullptr);
    // Loop was accepted when the package was added. Its reference to itself only matters on
    // building, where it has to end in an exception instead of endless recursion.
    EXPECT_THROW(gui::Package::CreateObject("Nest", "Loop"), engine::FormatException);
}

TEST_F(GuiTest, LoaderCallbackSuppliesThePackageFile) {
    te.WriteResource("Pkgs/Demo.json", kPackage);
    std::vector<std::string> asked;
    auto pkg = gui::Package::AddPackage("Demo", [&](const std::string& name, const std::string& ext, const std::type_info&,
                                                    gui::DestroyMethod& destroy) -> std::shared_ptr<engine::Asset> {
        // The extension arrives with its dot, so "Demo" and ".json" join to the file name. The
        // list also shows that the loader is asked just once.
        asked.push_back(name + ext);
        destroy = gui::DestroyMethod::Unload;
        // Load takes the path without an extension, though the resource was written as
        // Pkgs/Demo.json.
        return te->resources().Load("Pkgs/" + name);
    });
    ASSERT_TRUE(pkg);
    EXPECT_EQ(asked, std::vector<std::string>{"Demo.json"});
    EXPECT_EQ(pkg->destroyMethod(), gui::DestroyMethod::Unload);
    EXPECT_TRUE(gui::Package::CreateObject("Demo", "Main"));
    // A loader that returns nothing makes AddPackage answer null, with no exception.
    EXPECT_EQ(gui::Package::AddPackage("Other", [](auto&, auto&, auto&, auto&) { return nullptr; }), nullptr);
}

TEST_F(GuiTest, TextTableReplacesTextsOfComponentsBuiltAfterwards) {
    te.WriteResource("UIRes/Demo.json", kPackage);
    gui::Package::AddPackage("UIRes/Demo");
    // The outer key is the component and the inner key the child. The table has to be filled
    // before CreateObject, because texts are replaced while a component is built.
    root().textTable()["Main"]["okBtn"] = "Okay";
    root().textTable()["Main"]["onlyB"] = "Bee";
    // Filed under Sub, the component that declares "inner", and not under Main, which only refers
    // to Sub.
    root().textTable()["Sub"]["inner"] = "Inside";
    auto p = std::dynamic_pointer_cast<gui::Panel>(gui::Package::CreateObject("Demo", "Main"));
    EXPECT_EQ(p->GetChild("okBtn")->As<gui::Button>()->title(), "Okay");
    EXPECT_EQ(p->GetChild("onlyB")->As<gui::TextField>()->text(), "Bee");
    EXPECT_EQ(p->GetChildByPath("sub/inner")->As<gui::TextField>()->text(), "Inside");
    EXPECT_EQ(p->GetChild("frame")->As<gui::Label>()->title(), "Title");
}

TEST_F(GuiTest, TemplateVariablesShowOnFlushOrAtTheNextFrame) {
    auto p = Build();
    auto* v = p->GetChild("Version")->As<gui::TextField>();
    // The part after "=" in {value=?} is the default, shown until a value has been given and the
    // text rebuilt.
    EXPECT_EQ(v->displayText(), "v?");
    v->SetVar("value", "1.2");
    // SetVar only stores the value. The shown text changes with FlushVars or at the next frame, so
    // several variables can be set before it does.
    EXPECT_EQ(v->displayText(), "v?");
    v->FlushVars();
    EXPECT_EQ(v->displayText(), "v1.2");
    v->SetVar("value", "3");
    te.Frames(1);
    EXPECT_EQ(v->displayText(), "v3");
}

TEST_F(GuiTest, PageTextsFollowThePageWithTheVariablesOfTheLastRebuildAndAreTranslated) {
    // The keys under "texts" are page indexes written as strings. Pages 0 and 1 have no entry and
    // fall back to "checking".
    te.WriteResource("UIRes/Paged.json", R"({"components": {"P": {
        "controllers": [{"name": "page", "pages": ["0", "1", "2", "3"]}],
        "children": [{"name": "msg", "type": "text", "vars": true, "text": "checking",
                      "pageTexts": {"controller": "page", "texts": {"2": "got {n=0}/{t=0}", "3": "failed: {why=}"}}}]}}})");
    ASSERT_TRUE(gui::Package::AddPackage("UIRes/Paged"));
    // A page's text is translated under the child's name, "@" and the page index; the name alone
    // stands for the child's main text.
    root().textTable()["P"]["msg@3"] = "broke: {why=}";
    auto p = std::dynamic_pointer_cast<gui::Panel>(gui::Package::CreateObject("Paged", "P"));
    auto* msg = p->GetChild("msg")->As<gui::TextField>();
    auto* page = p->GetController("page");
    EXPECT_EQ(msg->text(), "checking");
    EXPECT_EQ(msg->displayText(), "checking");
    page->set_selectedIndex(2);
    EXPECT_EQ(msg->displayText(), "got 0/0") << "the page's text at once, with the defaults";
    msg->SetVar("n", "3").SetVar("t", "10");
    EXPECT_EQ(msg->displayText(), "got 0/0") << "values show at the next rebuild";
    te.Frames(1);
    EXPECT_EQ(msg->displayText(), "got 3/10");
    page->set_selectedIndex(1);
    EXPECT_EQ(msg->displayText(), "checking") << "a page without a text of its own shows the text";
    msg->SetVar("why", "404");
    page->set_selectedIndex(3);
    // The default in {why=} is empty, so the text ends after the colon and the space until the 404
    // is taken up.
    EXPECT_EQ(msg->displayText(), "broke: ") << "translated; the new value waits for the rebuild";
    msg->FlushVars();
    EXPECT_EQ(msg->displayText(), "broke: 404");
    std::string view;
    p->Describe(view, 0);
    // The view has to carry the translated text with its values filled in, not the template.
    EXPECT_NE(view.find("\"broke: 404\""), std::string::npos) << view;
}

TEST_F(GuiTest, ControllerSelectionByIndexAndNameAndGearVisibility) {
    auto p = Build();
    auto* c = p->GetController("page");
    auto* onlyB = p->GetChild("onlyB");
    // A new controller stands on page 0, while onlyB asks for page 1.
    EXPECT_FALSE(onlyB->shownNow());
    c->set_selectedIndex(1);
    EXPECT_TRUE(onlyB->shownNow());
    c->set_selectedPage("named");
    EXPECT_EQ(c->selectedIndex(), 2);
    EXPECT_TRUE(c->HasPage("a"));
    EXPECT_FALSE(c->HasPage("zzz"));
    // Three pages allow the indexes 0 to 2, so 3 and -1 lie just outside. A refused choice changes
    // nothing: the index is still 2 at the end.
    EXPECT_THROW(c->set_selectedIndex(3), engine::ArgumentOutOfRangeException);
    EXPECT_THROW(c->set_selectedIndex(-1), engine::ArgumentOutOfRangeException);
    EXPECT_THROW(c->set_selectedPage("zzz"), engine::ArgumentException);
    EXPECT_EQ(c->selectedIndex(), 2);
}

TEST_F(GuiTest, ProgressBarTitlesAndValueTween) {
    auto p = Build();
    auto* bar = p->GetChild("bar")->As<gui::ProgressBar>();
    // Percentages are cut, not rounded: 0.456 of 1 gives "45%". A max of 0 has no share to work
    // out and shows "0%" instead of dividing by zero.
    struct Case {
        gui::ProgressTitleType type;
        double max, value;
        const char* title;
    } cases[] = {{gui::ProgressTitleType::Percent, 1, 0.456, "45%"},
                 {gui::ProgressTitleType::Percent, 1, 1, "100%"},
                 {gui::ProgressTitleType::Percent, 0, 0, "0%"},
                 {gui::ProgressTitleType::ValueAndMax, 10, 3, "3/10"},
                 {gui::ProgressTitleType::Value, 10, 7, "7"},
                 {gui::ProgressTitleType::Max, 10, 7, "10"}};
    for (auto& c : cases) {
        bar->set_titleType(c.type);
        bar->set_max(c.max);
        bar->set_value(c.value);
        EXPECT_EQ(bar->titleText(), c.title);
    }
    bar->set_titleType(gui::ProgressTitleType::Percent);
    bar->set_max(1);
    bar->set_value(0);
    bar->TweenValue(1, 0.5f);
    // A quarter of a second is half of the tween's 0.5, and the value is half way too, so the
    // value moves evenly with time.
    te.Frames(1, 0.25);
    EXPECT_NEAR(bar->value(), 0.5, 1e-5);
    // Two more frames run past the end. The value must stop at exactly 1.0, and the finished tween
    // must leave the root's count.
    te.Frames(2, 0.25);
    EXPECT_EQ(bar->value(), 1.0);
    EXPECT_EQ(root().runningTweens(), 0u);
}

TEST_F(GuiTest, ANewValueTweenOrASetValueStopsTheTweenBeforeIt) {
    auto bar = std::make_shared<gui::ProgressBar>();
    bar->set_max(1);
    bar->set_value(0);
    // A long tween to 1, then a short one to a lower 0.3: the first no longer writes.
    auto first = bar->TweenValue(1, 1.0f);
    te.Frames(1, 0.25);
    ASSERT_NEAR(bar->value(), 0.25, 1e-5);
    bar->TweenValue(0.3, 0.1f);
    // The replaced tween counts as finished at once, although the bar had only reached 0.25 of its
    // 1.
    EXPECT_TRUE(first->finished());
    // One more second is longer than the 0.75 the first tween had left. Had it lived on, it would
    // have written 1 over the 0.3.
    te.Frames(4, 0.25);
    EXPECT_EQ(bar->value(), 0.3);
    EXPECT_EQ(root().runningTweens(), 0u);
    // A value set while a tween runs stays.
    bar->TweenValue(1, 1.0f);
    te.Frames(1, 0.25);
    // Setting the value has to stop the tween, or the next frame would overwrite the 0.1.
    bar->set_value(0.1);
    te.Frames(4, 0.25);
    EXPECT_EQ(bar->value(), 0.1);
    EXPECT_EQ(root().runningTweens(), 0u);
}

TEST_F(GuiTest, ScaleTweenCountsGameTimeUnlessToldToIgnoreTheTimeScale) {
    auto n = std::make_shared<gui::Graph>();
    auto m = std::make_shared<gui::Graph>();
    // n adds 1 and m adds 10, so the sum tells which tween completed: 10 means only m, 11 means
    // both.
    int done = 0;
    n->TweenScale({2, 2}, 0.3f)->OnComplete([&] { ++done; });
    m->TweenScale({2, 2}, 0.3f)->SetIgnoreTimeScale(true).OnComplete([&] { done += 10; });
    te->set_timeScale(0);
    // Three frames of 0.1 cover m's 0.3 seconds. With a time scale of 0 they add no game time, so
    // n stays at scale 1.
    te.Frames(3, 0.1);
    EXPECT_EQ(n->scale().x, 1.0f);
    EXPECT_EQ(m->scale().x, 2.0f);
    EXPECT_EQ(done, 10);
    te->set_timeScale(1);
    te.Frames(4, 0.1);
    EXPECT_EQ(n->scale().x, 2.0f);
    EXPECT_EQ(done, 11);
}

TEST_F(GuiTest, WindowRunsInitOnceThenShowStepsAndHiddenHookWhenLeavingTheRoot) {
    auto w = std::make_shared<HookWindow>();
    w->content = Build();
    w->Show();
    EXPECT_TRUE(w->isShowing());
    // The window takes the name of its content's component, and paths for Tap and Type begin with
    // it.
    EXPECT_EQ(w->name(), "Main");
    // The content's child called "frame" becomes the window's frame.
    EXPECT_EQ(w->frame(), w->contentPane()->GetChild("frame"));
    w->Hide();
    EXPECT_FALSE(w->isShowing());
    w->Hide();  // not showing: nothing runs
    w->Show();
    // "init" stands there once for two shows, and the second Hide left no trace.
    EXPECT_EQ(w->calls, (std::vector<std::string>{"init", "showAni", "shown", "hidden", "showAni", "shown"}));
    // Released while still showing: the window has to leave the root as well as be disposed of.
    w->Release();
    EXPECT_FALSE(w->isShowing());
    EXPECT_TRUE(w->isDisposed());
}

TEST_F(GuiTest, AWindowWhoseSetUpFailsLeavesTheRootAsItWasAndSetsUpAgainAtTheNextShow) {
    auto below = std::make_shared<HookWindow>();
    below->content = Build();
    below->Show();
    // The window list and the text view are both kept, to compare the root before and after the
    // failed Show.
    const std::vector<gui::Window*> before = root().windows();
    const std::string view = root().DescribeView();

    auto w = std::make_shared<FailingInitWindow>();
    w->content = std::dynamic_pointer_cast<gui::Panel>(gui::Package::CreateObject("Demo", "Main"));
    EXPECT_THROW(w->Show(), engine::NullReferenceException);
    EXPECT_EQ(root().windows(), before);
    EXPECT_FALSE(root().hasModalWindow()) << "a half-built modal window would block every tap";
    EXPECT_FALSE(w->isShowing());
    EXPECT_EQ(root().DescribeView(), view);
    EXPECT_EQ(w->calls, std::vector<std::string>{"init"}) << "neither shown nor hidden";
    // Tap throws when its target cannot be tapped, so getting past this line is the check.
    gui::Root::Inst().Tap("Main/okBtn");  // the window below still takes taps

    EXPECT_THROW(w->Show(), engine::NullReferenceException) << "the set-up runs again and fails again";
    EXPECT_EQ(root().windows(), before);
    w->failInit = false;
    w->Show();
    EXPECT_TRUE(w->isShowing());
    // Two failed set-ups and a good one give three times "init"; only the last goes on to the show
    // steps.
    EXPECT_EQ(w->calls, (std::vector<std::string>{"init", "init", "init", "showAni", "shown"}));
}

TEST_F(GuiTest, ContentScalingMatchesWidthAndRaisesSizeChanged) {
    te->SetScreenSize(540, 1200);
    root().SetContentScaleFactor(1080, 2160, gui::ScreenMatchMode::MatchWidth);
    // Only the width counts: 540 / 1080 = 0.5. The height in units is then 1200 / 0.5 = 2400,
    // whatever the design height of 2160 says.
    EXPECT_FLOAT_EQ(root().contentScaleFactor(), 0.5f);
    EXPECT_FLOAT_EQ(root().width(), 1080);
    EXPECT_FLOAT_EQ(root().height(), 2400);
    int changed = 0;
    auto id = root().onSizeChanged().Add([&] { ++changed; });
    te->SetScreenSize(1080, 1920);
    // The root takes up the new screen size at the next frame and raises the event once. The
    // factor is now 1080 / 1080 = 1, so the height is 1920.
    te.Frames(1);
    EXPECT_EQ(changed, 1);
    EXPECT_FLOAT_EQ(root().height(), 1920);
    auto n = std::make_shared<gui::Graph>();
    n->MakeFullScreen();
    EXPECT_EQ(n->height(), 1920);
    n->SetSize(80, 20);
    n->Center();
    // Centred by its own size: (1080 - 80) / 2 = 500 across and (1920 - 20) / 2 = 950 down.
    EXPECT_EQ(n->x(), 500);
    EXPECT_EQ(n->y(), 950);
    // The handler refers to the local `changed`, so it must not stay registered after this
    // function ends.
    root().onSizeChanged().Remove(id);
    te->SetScreenSize(1080, 2000);
    te.Frames(1);
    EXPECT_EQ(changed, 1);
}

TEST_F(GuiTest, InputByPathTapsTypesAndFocusesOut) {
    auto w = std::make_shared<HookWindow>();
    w->content = Build();
    w->Show();
    auto* ok = w->contentPane()->GetChild("okBtn")->As<gui::Button>();
    int taps = 0, focus = 0, subTaps = 0;
    ok->onClick().Add([&] { ++taps; });
    w->contentPane()->GetChild("edit")->As<gui::InputField>()->onFocusOut().Add([&] { ++focus; });
    w->contentPane()->GetChild("sub")->onClick().Add([&] { ++subTaps; });
    auto clip = std::make_shared<engine::AudioClip>();
    clip->set_name("Audio/UI_click");
    // Set after the buttons were built and still heard, so a button looks up the default sound
    // when it is tapped.
    root().defaults().buttonSound = clip;
    root().defaults().buttonSoundVolumeScale = 0.5f;

    root().Tap("Main/okBtn");
    root().Tap("Main/sub");
    root().Type("Main/edit", "hello");
    root().FocusOut("Main/edit");
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(subTaps, 1);
    EXPECT_EQ(focus, 1);
    EXPECT_EQ(w->contentPane()->GetChild("edit")->As<gui::TextField>()->text(), "hello");
    // One sound for each of the two buttons tapped; typing and leaving the field play none.
    ASSERT_EQ(root().playedSounds().size(), 2u);
    EXPECT_EQ(root().playedSounds()[0].clip, "Audio/UI_click");
    EXPECT_EQ(root().playedSounds()[0].volume, 0.5f);

    ok->set_enabled(false);
    // A child that exists but cannot take the input raises InvalidOperationException, whether
    // disabled, hidden or of the wrong class. A path that leads nowhere raises ArgumentException.
    EXPECT_THROW(root().Tap("Main/okBtn"), engine::InvalidOperationException);
    EXPECT_THROW(root().Tap("Main/onlyB"), engine::InvalidOperationException);  // on another page
    EXPECT_THROW(root().Tap("Main/nothing"), engine::ArgumentException);
    EXPECT_THROW(root().Type("Main/okBtn", "x"), engine::InvalidOperationException);
    EXPECT_EQ(taps, 1);
}

TEST_F(GuiTest, TextViewListsShownChildrenTextsPagesAndProgress) {
    auto w = std::make_shared<HookWindow>();
    w->content = Build();
    w->Show();
    w->set_modal(true);
    // The version rises when something shown changes, so comparing two values tells whether the
    // view has to be described again.
    auto v0 = gui::ViewVersion();
    w->contentPane()->GetChild("bar")->As<gui::ProgressBar>()->set_value(0.5);
    EXPECT_GT(gui::ViewVersion(), v0);
    std::string view = root().DescribeView();
    EXPECT_NE(view.find("[window Main, modal]"), std::string::npos) << view;
    EXPECT_NE(view.find("[page=0 \"a\"]"), std::string::npos) << view;
    EXPECT_NE(view.find("okBtn: button \"OK\""), std::string::npos) << view;
    EXPECT_NE(view.find("Version: text \"v?\""), std::string::npos) << view;
    EXPECT_NE(view.find("bar: progress 0.5/1 (50%)"), std::string::npos) << view;
    // onlyB is left out while the controller stands on page 0, and is listed once page 1 is
    // chosen.
    EXPECT_EQ(view.find("onlyB"), std::string::npos) << view;
    w->contentPane()->GetController("page")->set_selectedIndex(1);
    EXPECT_NE(root().DescribeView().find("onlyB: text \"B\""), std::string::npos);
    w->HideImmediately();
    // With no window showing the view is an empty string, without even a heading.
    EXPECT_EQ(root().DescribeView(), "");
}

TEST_F(GuiTest, FontsAreMadeOnRequestAndCanBeRegisteredAgain) {
    auto f = root().GetFont("font1");
    // The first request made the font and kept it, so the same name gives the same object again.
    EXPECT_EQ(root().GetFont("font1"), f);
    f->set_customBold(true);
    auto g = std::make_shared<gui::Font>("other");
    // The name given on registering is the one GetFont looks up, not the font's own name "other".
    // It replaces the font made before.
    root().RegisterFont(g, "font1");
    EXPECT_EQ(root().GetFont("font1"), g);
}

}  // namespace

namespace {

TEST_F(GuiTest, ANewScaleTweenStopsTheRunningOneAndShowingAShownWindowOnlyRaisesIt) {
    auto n = std::make_shared<gui::Graph>();
    int firstDone = 0;
    n->TweenScale({3, 3}, 1.0f)->OnComplete([&] { ++firstDone; });
    te.Frames(1, 0.5);
    n->TweenScale({0, 0}, 0.5f);
    // These 1.5 seconds also cover the 0.5 the first tween had left. Still running, it would have
    // ended at 3 and raised firstDone.
    te.Frames(3, 0.5);
    EXPECT_EQ(n->scale().x, 0.0f);
    EXPECT_EQ(firstDone, 0);

    auto a = std::make_shared<HookWindow>();
    a->content = Build();
    auto b = std::make_shared<HookWindow>();
    b->content = std::dynamic_pointer_cast<gui::Panel>(gui::Package::CreateObject("Demo", "Main"));
    a->Show();
    b->Show();
    // The window is already showing, so it only moves from below b to the end of the list, which
    // is the top, and no hook runs a second time.
    a->Show();
    EXPECT_EQ(root().windows(), (std::vector<gui::Window*>{b.get(), a.get()}));
    EXPECT_EQ(a->calls, (std::vector<std::string>{"init", "showAni", "shown"}));
}

}  // namespace
