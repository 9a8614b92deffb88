#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/AudioMgr.h"
#include "core/CameraViewportAdapter.h"
#include "core/OrderSetting.h"
#include "core/GameStart.h"
#include "core/Setting.h"
#include "core/TranslationTable.h"
#include "platform/engine/Audio.h"
#include "platform/gui/Package.h"
#include "platform/gui/Root.h"
#include "support/DemoContent.h"
#include "support/TestEngine.h"
#include "ui/UIStartWindow.h"

using testing_support::ConfigJson;
using testing_support::TestEngine;

namespace {

// Sets the language alone; the other device values keep their defaults.
engine::DeviceInfo Device(engine::SystemLanguage lang) {
    engine::DeviceInfo d;
    d.systemLanguage = lang;
    return d;
}

class GameStartTest : public ::testing::Test {
protected:
    std::unique_ptr<TestEngine> te;
    void TearDown() override {
        // Let the start sequence reach its end, so no routine is left waiting on a frame.
        if (te) te->Frames(2);
    }
    // Demo resources, the given config, a Setting and a GameStart; runs the first frame.
    void Start(engine::SystemLanguage lang, const std::string& language = "en",
               const std::function<void(TestEngine&)>& edit = {}) {
        if (te) te->Frames(2);
        te.reset();  // one engine at a time, and with it its start window
        te = std::make_unique<TestEngine>(Device(lang));
        testing_support::CopyDemoResources(*te);
        te->WriteResource("config.json", ConfigJson(0, 1800, language));
        if (edit) edit(*te);
        engine::SceneObject::Create("Setting")->AddComponent<Setting>();
        engine::SceneObject::Create("GameStart")->AddComponent<GameStart>();
        te->Frames(1);
    }
    std::vector<std::string> StartUpLines() const {
        std::vector<std::string> out;
        for (auto& l : te->Lines())
            if (l.rfind("GameStart", 0) == 0) out.push_back(l);
        return out;
    }
};

TEST_F(GameStartTest, StartUpSetsTheUiDefaultsPackagesAudioAndDeviceAndShowsTheStartWindow) {
    Start(engine::SystemLanguage::English);
    EXPECT_EQ(StartUpLines(), (std::vector<std::string>{"GameStart2222", "GameStart: Loaded translation for language: en"}));
    auto& root = gui::Root::Inst();
    EXPECT_FLOAT_EQ(root.width(), 1080);
    EXPECT_FALSE(root.defaults().bringWindowToFrontOnClick);
    EXPECT_EQ(root.defaults().defaultFont, "font1");
    EXPECT_TRUE(root.GetFont("font1")->customBold());
    ASSERT_TRUE(root.defaults().buttonSound);
    EXPECT_EQ(root.defaults().buttonSound->name(), "UI_click");
    EXPECT_EQ(root.defaults().modalLayerColor, (gui::Color{0, 0, 0, 0.8f}));
    std::vector<std::string> pkgs;
    for (auto& p : root.packages()) pkgs.push_back(p->name());
    // The comparison is for the exact list, so a package that is extra, missing or loaded in
    // another order fails.
    EXPECT_EQ(pkgs, (std::vector<std::string>{"Const_Art_Common", "Const_Art_Start", "Const_Com_Common", "Const_Com_Start"}));
    EXPECT_TRUE(engine::SceneObject::Find("listener"));
    EXPECT_TRUE(engine::SceneObject::Find("back"));
    // A hard assertion, since the lines below use the pointer.
    ASSERT_NE(UI::Out::UIStartWindow::GetInst(false), nullptr);
    EXPECT_TRUE(UI::Out::UIStartWindow::GetInst(false)->isShowing());
    auto& d = (*te)->device();
    EXPECT_FALSE(d.multiTouchEnabled);
    EXPECT_EQ(d.sleepTimeout, engine::kSleepTimeoutNeverSleep);
    EXPECT_EQ(root.defaults().globalModalWaiting, "ui://Const_Com_Common/winModal");
    EXPECT_EQ(d.targetFrameRate, 60);
    // The translation reached the start window's texts.
    EXPECT_EQ(UI::Out::UIStartWindow::GetInst(false)->messageText()->text(), "Checking for updates...");
}

TEST_F(GameStartTest, ChineseNeedsNoTranslationFileAndLooksNoneUp) {
    // A broken "zh" file would log an error if it were read.
    Start(engine::SystemLanguage::ChineseSimplified, "en",
          [](TestEngine& t) { t.WriteResource("UIRes/UIProject_Const_zh.json", "[ broken"); });
    EXPECT_EQ(StartUpLines(), (std::vector<std::string>{"GameStart2222",
                                                        "GameStart: Using default language (zh), no translation file needed"}));
    EXPECT_EQ(te->log().Count(engine::LogType::Error), 0u);
    EXPECT_TRUE(TranslationTable::strings().empty());
}

TEST_F(GameStartTest, AMissingTranslationWarnsAndABrokenOneLogsOneErrorWhileThePackageTextsStay) {
    Start(engine::SystemLanguage::English, "ja");
    EXPECT_TRUE(te->log().Contains(
        "GameStart: Translation file not found for language: ja, falling back to default language (zh)"));
    EXPECT_EQ(UI::Out::UIStartWindow::GetInst(false)->messageText()->text(), "正在检查更新...");

    Start(engine::SystemLanguage::English, "en",
          [](TestEngine& t) { t.WriteResource("UIRes/UIProject_Const_en.json", "[{\"id\": "); });
    EXPECT_EQ(te->log().Count(engine::LogType::Error), 1u);
    EXPECT_TRUE(te->log().ContainsSubstring("UIRes/UIProject_Const_en"));
    EXPECT_FALSE(te->log().ContainsSubstring("Loaded translation"));
    EXPECT_EQ(UI::Out::UIStartWindow::GetInst(false)->messageText()->text(), "正在检查更新...");
}

TEST_F(GameStartTest, AMissingPackageFileIsNamedAndFailsTheStartWithoutCrashing) {
    Start(engine::SystemLanguage::English, "en", [](TestEngine& t) {
        // The file is removed from the engine's own content folder after the demo resources were
        // copied, so the original resources stay as they are.
        std::filesystem::remove(t.content().path() / "Resources/UIRes/Const_Com_Start.json");
    });
    EXPECT_TRUE(te->log().ContainsSubstring("UIRes/Const_Com_Start"));
    EXPECT_TRUE(te->log().ContainsSubstring("NullReferenceException"));
    EXPECT_TRUE(te->log().ContainsSubstring("LoginWindow"));
    // A complete start sets the frame rate to 60, so -1 shows that the sequence ended before that
    // step.
    EXPECT_EQ((*te)->device().targetFrameRate, -1);  // the steps after the window did not run
    te->Frames(3);                                    // and the engine goes on
}

TEST_F(GameStartTest, ASettingsStoreThatFailsDuringTheRunIsAnErrorLineAndTheStartWindowStillShows) {
    // The data folder goes away after the host's check: it became a file, so the store cannot open.
    Start(engine::SystemLanguage::English, "en", [](TestEngine& t) {
        std::filesystem::remove_all(t.data().path());
        std::ofstream(t.data().path()) << "a file now";
    });
    EXPECT_EQ(te->log().Count(engine::LogType::Exception), 0u);
    EXPECT_TRUE(te->log().ContainsSubstring("AudioMgr: stored volumes: the settings store cannot be read: settings store "));
    EXPECT_TRUE(te->log().ContainsSubstring("GameConfig: TOP_SIZE: the settings store cannot be read: "));
    ASSERT_NE(UI::Out::UIStartWindow::GetInst(false), nullptr);
    EXPECT_TRUE(UI::Out::UIStartWindow::GetInst(false)->isShowing());
    EXPECT_TRUE(engine::SceneObject::Find("back"));
    EXPECT_FLOAT_EQ(gui::Root::Inst().defaults().buttonSoundVolumeScale, 1.0f);  // full volume stands in
    EXPECT_EQ((*te)->device().targetFrameRate, 60);                             // the start-up ran to its end
    te->Frames(3);
    EXPECT_EQ(te->log().Count(engine::LogType::Exception), 0u);
}

// "a-b-c" is split into table "a" and key "b-c". The second item has the same id, so T2 replaces
// T1; its missing elementId makes no difference. "nodash" can't be split and is left out.
TEST(TranslationTableTest, ItemsSplitAtTheFirstDashAndLaterItemsWin) {
    TestEngine te;
    // An entry from an earlier load: it must be gone afterwards, since a load replaces the table
    // and doesn't merge into it.
    TranslationTable::strings()["old"]["x"] = "gone";
    TranslationTable::LoadFromJson(R"([{"id": "a-b-c", "elementId": "x", "text": "T1"},
                                       {"id": "a-b-c", "text": "T2"},
                                       {"id": "nodash", "text": "T3"}])");
    gui::TextTable expected{{"a", {{"b-c", "T2"}}}};
    EXPECT_EQ(TranslationTable::strings(), expected);
    EXPECT_THROW(TranslationTable::LoadFromJson("[{"), std::exception);
    // The old strings are dropped even when parsing fails, so after an error the table is empty
    // and does not hold the previous translation.
    EXPECT_TRUE(TranslationTable::strings().empty());
}

TEST(CameraViewportAdapterTest, ViewportFitsTheDesignAspect) {
    struct Case {
        int w, h;
        float x, y, width, height;
    } cases[] = {
        {1080, 2400, 0, 0, 1, 1},
        {1536, 2048, 0.1604f, 0, 0.6792f, 1},
        {1080, 3000, 0, 0.03334f, 1, 0.93332f},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        engine::DeviceInfo d;
        d.screenWidth = c.w;
        d.screenHeight = c.h;
        TestEngine te(d);
        EXPECT_EQ(Setting::targetMaxHeight(), 2160);  // each engine starts from the initial height
        auto cam = engine::SceneObject::Create("cam");
        auto* camera = cam->AddComponent<engine::Camera>();
        cam->AddComponent<CameraViewportAdapter>();
        EXPECT_EQ(Setting::targetMaxHeight(), 2800);
        EXPECT_NEAR(camera->rect.x, c.x, 1e-3);
        EXPECT_NEAR(camera->rect.y, c.y, 1e-4);
        EXPECT_NEAR(camera->rect.width, c.width, 1e-3);
        EXPECT_NEAR(camera->rect.height, c.height, 1e-5);
    }
    TestEngine te;
    EXPECT_EQ(CameraViewportAdapter::GetDesignSize(1536, 2048), (std::pair<int, int>{1536, 3015}));
}

// The aspect taken at 1080x2400 is 0.45. At 1200x2400 the screen's aspect is 0.5, so the view gets
// 0.45/0.5 = 0.9 of the width and starts at 0.05.
TEST(CameraViewportAdapterTest, ARectangleChangeRefitsWithTheAspectOfTheAwakeStep) {
    engine::DeviceInfo d;
    d.screenWidth = 1080;
    d.screenHeight = 2400;
    TestEngine te(d);
    auto cam = engine::SceneObject::Create("cam");
    auto* camera = cam->AddComponent<engine::Camera>();
    auto* adapter = cam->AddComponent<CameraViewportAdapter>();
    // Saved before the resize, to show that the refit uses the stored aspect and doesn't work out
    // a new one.
    float aspect = adapter->targetAspect;
    te->SetScreenSize(1200, 2400);  // wider: pillarbox
    EXPECT_EQ(adapter->targetAspect, aspect);
    EXPECT_NEAR(camera->rect.width, 0.9f, 1e-4);
    EXPECT_NEAR(camera->rect.x, 0.05f, 1e-4);
}

class AudioMgrTest : public ::testing::Test {
protected:
    TestEngine te;
    void SetUp() override { testing_support::CopyDemoResources(te); }
    float MusicDb() {
        auto mixer = te->resources().Load<engine::AudioMixer>("Audio/SoundMixer");
        // A value no case expects: if the mixer doesn't fill it in, the comparison in the caller
        // fails too. EXPECT is used because a gtest ASSERT can't stand in a function that returns
        // a value.
        float v = 12345;
        EXPECT_TRUE(mixer->GetFloat("BackgroundEffectVolume", v));
        return v;
    }
};

TEST_F(AudioMgrTest, StoredVolumesBecomeMixerDecibelsAndTheUiSoundVolume) {
    struct Case {
        std::optional<float> bgm, effect;
        float db, uiVolume;
    } cases[] = {{std::nullopt, std::nullopt, 0, 1}, {0.25f, 0.3f, -30, 0.3f}, {0.5f, -1, -20, 0},
                 {0, 0, -999, 0},                    {2, 1, 40, 1}};
    for (auto& c : cases) {
        // Clears what the case before stored; an absent value in a case then really means that
        // nothing is stored.
        te->settings().DeleteAll();
        if (c.bgm) te->settings().SetFloat("Bgm", *c.bgm);
        if (c.effect) te->settings().SetFloat("SoundEffect", *c.effect);
        AudioMgr::InitBgm();
        EXPECT_FLOAT_EQ(MusicDb(), c.db);
        EXPECT_FLOAT_EQ(gui::Root::Inst().defaults().buttonSoundVolumeScale, c.uiVolume);
    }
}

TEST_F(AudioMgrTest, ObjectsSurviveSceneLoadsAndTheMusicIsRoutedAndPlayedLooping) {
    AudioMgr::PlayLoginBgm();  // no "back" yet: nothing happens
    AudioMgr::InitBgm();
    auto listener = engine::SceneObject::Find("listener");
    auto back = engine::SceneObject::Find("back");
    ASSERT_TRUE(listener && back);
    EXPECT_TRUE(listener->persistent());
    EXPECT_TRUE(back->persistent());
    EXPECT_NE(listener->GetComponent<engine::AudioListener>(), nullptr);
    auto* source = back->GetComponent<engine::AudioSource>();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->outputAudioMixerGroup);
    EXPECT_EQ(source->outputAudioMixerGroup->name(), "BackgroundMusic");
    // InitBgm prepares the source and its mixer group but picks no music; the clip arrives with
    // PlayLoginBgm.
    EXPECT_FALSE(source->clip);
    AudioMgr::PlayLoginBgm();
    ASSERT_TRUE(source->clip);
    EXPECT_EQ(source->clip->name(), "BGM_land");
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(source->loop);
}

TEST(OrderSettingTest, ActiveMeshesFollowTheFirstRendererOfTheFollowedObjectWithTheOffset) {
    TestEngine te;
    auto lead = engine::SceneObject::Create("lead");
    auto leadChild = engine::SceneObject::Create("leadChild");
    leadChild->SetParent(lead.get());
    leadChild->AddComponent<engine::MeshRenderer>()->sortingOrder = 7;
    // Added after the child's renderer, yet it must be the one that counts. Expected is 3 + 2 = 5;
    // following the child would give 7 + 2 = 9.
    lead->AddComponent<engine::MeshRenderer>()->sortingOrder = 3;  // first in the engine's order: on lead itself

    auto self = engine::SceneObject::Create("self");
    auto* mine = self->AddComponent<engine::MeshRenderer>();
    auto on = engine::SceneObject::Create("on");
    on->SetParent(self.get());
    auto* childOn = on->AddComponent<engine::MeshRenderer>();
    auto off = engine::SceneObject::Create("off");
    off->SetParent(self.get());
    auto* childOff = off->AddComponent<engine::MeshRenderer>();
    // An inactive child is passed over, so its renderer must still have order 0 at the end.
    off->SetActive(false);
    auto* order = self->AddComponent<OrderSetting>();
    order->follow = lead;
    order->offset = 2;
    // The follow target and the offset are set before this frame, since the orders checked below
    // are applied while it runs.
    te.Frames(1);
    EXPECT_EQ(mine->sortingOrder, 5);
    EXPECT_EQ(childOn->sortingOrder, 5);
    EXPECT_EQ(childOff->sortingOrder, 0);
}

}  // namespace
