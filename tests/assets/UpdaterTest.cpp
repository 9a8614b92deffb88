#include <gtest/gtest.h>

#include "assets/AssetMgr.h"
#include "assets/AssetsSettings.h"
#include "assets/Updater.h"
#include "assets/AssetsTestUtil.h"
#include "core/MessageBox.h"
#include "support/DemoContent.h"

using namespace assets_test;
using Halcyra::Core::MessageBox;
using Mode = Updater::UpdateMode;

TEST(UpdaterTest, ConstructorDefaultsAndTheDefaultResourceServer) {
    TestEngine t;
    Updater u;
    EXPECT_EQ(std::string(HALCYRA_DEFAULT_RESOURCE_URL), "http://127.0.0.1:7888");
    EXPECT_EQ(u.resourceUrl, HALCYRA_DEFAULT_RESOURCE_URL);
    EXPECT_EQ(u.fallbackUrl, HALCYRA_DEFAULT_RESOURCE_URL);
    EXPECT_EQ(u.editorUrl, HALCYRA_DEFAULT_RESOURCE_URL);
    EXPECT_EQ(u.gameScene, "Assets/HotUpdateResources/Main/Scene/Game.scene");
    EXPECT_EQ(u.mainPackageName, "Main");
    EXPECT_EQ(u.developMode, Mode::Simulate);
    EXPECT_EQ(u.releaseMode, Mode::Remote);
    // The mode enum must stay one byte wide; changing its underlying type fails here.
    EXPECT_EQ(sizeof(Mode), 1u);
}

TEST(UpdaterTest, SceneFieldsSetEverySettingAndModesByNameOrNumber) {
    TestEngine t;
    // The two modes are given in different forms on purpose: developMode as the number 3, which
    // must become WebPlayMode, and releaseMode as a name.
    LoadUpdaterScene(t, R"("resourceUrl":"http://a/zq_client/b1","fallbackUrl":"http://b/","editorUrl":"e",
        "gameScene":"G.scene","mainPackageName":"Other","developMode":3,"releaseMode":"Standalone")");
    ASSERT_NE(Updater::Instance(), nullptr);
    EXPECT_EQ(Updater::ResourceUrl(), "http://a/zq_client/b1");
    EXPECT_EQ(Updater::FallbackUrl(), "http://b/");
    EXPECT_EQ(Updater::Instance()->editorUrl, "e");
    EXPECT_EQ(Updater::GameScene(), "G.scene");
    EXPECT_EQ(Updater::MainPackageName(), "Other");
    EXPECT_EQ(Updater::Instance()->developMode, Mode::WebPlayMode);
    // The static Mode() follows releaseMode here: it gives Standalone, although developMode is
    // WebPlayMode.
    EXPECT_EQ(Updater::Mode(), Mode::Standalone);
}

TEST(UpdaterTest, MalformedFieldsRefuseTheSceneNamingTheField) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("releaseMode":"Hosted")", "'releaseMode': must be Simulate, Standalone, Remote or WebPlayMode (or 0 to 3), found a string \"Hosted\""},
        {R"("releaseMode":4)", "'releaseMode': must be Simulate, Standalone, Remote or WebPlayMode (or 0 to 3), found an integer 4"},
        {R"("developMode":-1)", "'developMode': must be "},
        {R"("developMode":[2])", "'developMode': must be "},
        {R"("resourceUrl":7)", "'resourceUrl': expected a string, found an integer"},
        {R"("mainPackageName":null)", "'mainPackageName': expected a string, found null"},
    };
    for (const auto& [fields, message] : cases) {
        SCOPED_TRACE(fields);
        TestEngine t;
        try {
            LoadUpdaterScene(t, fields);
            ADD_FAILURE() << "accepted";
        } catch (const engine::FormatException& e) {
            EXPECT_NE(e.Message().find(std::string("fields of Updater on 'Updater': ") + message), std::string::npos) << e.Message();
        }
        EXPECT_EQ(Updater::Instance(), nullptr);
    }
}

TEST(UpdaterTest, StaticPropertiesNeedAnAwakeUpdater) {
    TestEngine t;
    EXPECT_EQ(Updater::Instance(), nullptr);
    EXPECT_THROW(Updater::Mode(), engine::NullReferenceException);
    EXPECT_THROW(Updater::MainPackageName(), engine::NullReferenceException);
    // RuntimeMode fails the same way as the accessors, so callers need a loaded Updater before
    // they ask for it.
    EXPECT_THROW(AssetMgr::RuntimeMode(), engine::NullReferenceException);
}

TEST(UpdaterTest, ASecondUpdaterRemovesItselfAndDisposesTheMessageBoxes) {
    TestEngine t;
    testing_support::CopyDemoResources(t);
    LoadUpdaterScene(t, R"("resourceUrl":"http://first","releaseMode":"Standalone")");
    Updater* first = Updater::Instance();
    ASSERT_NE(first, nullptr);
    // An open box gives the second Updater something to dispose; without it the empty lists below
    // would prove nothing.
    auto box = MessageBox::Show("t", "c", "ok", "no");
    ASSERT_EQ(MessageBox::showed().size(), 1u);

    // A later scene (single load) brings another Updater: the first survives the load.
    LoadUpdaterScene(t, R"("resourceUrl":"http://second","releaseMode":"Simulate")", "Later");
    EXPECT_EQ(Updater::Instance(), first);
    EXPECT_EQ(Updater::ResourceUrl(), "http://first");
    EXPECT_EQ(Updater::Mode(), Mode::Standalone);
    int updaters = 0;  // the duplicate's object is gone at once
    // Each comparison adds 0 or 1 to the count. The destroyed check leaves out an object that is
    // still listed but already gone.
    for (auto& root : t->rootObjects()) updaters += !root->destroyed() && root->GetComponent<Updater>() != nullptr;
    EXPECT_EQ(updaters, 1);
    EXPECT_TRUE(MessageBox::showed().empty());
    EXPECT_TRUE(MessageBox::hidden().empty());
    // The test still holds its handle, so disposal must have emptied the handle's box object as
    // well as the two lists.
    EXPECT_FALSE(box->boxObject());
}

TEST(UpdaterTest, RuntimeModePlatformAndQuit) {
    const struct {
        const char* mode;
        // Simulate is the one mode that does not count as runtime.
        bool runtime;
    } cases[] = {{"Simulate", false}, {"Standalone", true}, {"Remote", true}, {"WebPlayMode", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TestEngine t;
        // The pieces join to a single field such as "releaseMode":"Remote".
        LoadUpdaterScene(t, std::string(R"("releaseMode":")") + c.mode + "\"");
        EXPECT_EQ(AssetMgr::RuntimeMode(), c.runtime);
        EXPECT_EQ(Updater::UpdateModeName(Updater::Mode()), std::string(c.mode));
    }
    TestEngine t;
    EXPECT_EQ(AssetMgr::GetPlatform(), "Android");
    EXPECT_FALSE(t->device().quitRequested);
    Updater::Quit();
    EXPECT_TRUE(t->device().quitRequested);
}

TEST(UpdaterTest, HotVersionIsTheApplicationVersionUntilAnUpdateReportsOne) {
    engine::DeviceInfo device;
    device.appVersion = "3.2.1";
    TestEngine t(device);
    EXPECT_EQ(AssetMgr::hotVersion(), "3.2.1");
    t->device().appVersion = "9.9.9";  // stored on the first read
    EXPECT_EQ(AssetMgr::hotVersion(), "3.2.1");
}

TEST(UpdaterTest, TheDemoStartSceneHoldsAnUpdater) {
    auto text = testing_support::ReadFile(std::filesystem::path(HALCYRA_DEMO_CONTENT) / "Scenes/Start.scene.json");
    EXPECT_NE(text.find("\"type\": \"Updater\""), std::string::npos);
}
