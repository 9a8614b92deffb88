// Two engines one after another in one process: everything the first one's run set (the published
// components, the start-up values, the loader's flag, the SDK facade and bridge, the tooling's paths
// and record cache, what the Java stand-ins recorded) stays with it, and the second starts clean.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "assets/AssetMgr.h"
#include "assets/AssetsTestUtil.h"
#include "assets/Updater.h"
#include "core/CameraViewportAdapter.h"
#include "core/FpsMonitor.h"
#include "core/LifeCycleMgr.h"
#include "core/RoutineMgr.h"
#include "core/ThreadMgr.h"
#include "core/WebRequestMgr.h"
#include "core/Setting.h"
#include "hotload/InitHalcyra.h"
#include "platform/android/AppRestartStandIn.h"
#include "platform/android/JavaBridge.h"
#include "platform/android/SdkHelperStandIn.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"
#include "sdk/QXNativeBridge.h"
#include "sdk/QXSDKHelper.h"
#include "support/TestEngine.h"
#include "tools/QXAndroidManifest.h"
#include "tools/QXProjectPathUtils.h"
#include "tools/TextureProcessRecordManager.h"

using namespace Halcyra::Core;
using Quorvex::Editor::Core::Android::QXAndroidManifest;
using Quorvex::Editor::Core::Android::QXProjectPathUtils;
using testing_support::TestEngine;

namespace {

const char* kEnvelope = R"({"callMethod":"sdkLogout","callParams":"","callbackMethod":""})";

// What one engine's run can leave behind, as the static facades show it.
struct Seen {
    bool settingPublished = false;
    bool preloadLists = false;
    int targetMaxHeight = 2160;
    bool updaterAwake = false;
    bool loaderAwake = false;
    bool loaderSucceeded = false;
    bool bridgeMade = false;
    std::string pluginsFolder = "Values/";
    std::string targetManifest = "Values//AndroidManifest.xml";
    int textureRecords = 0;
    size_t restartRequests = 0;
    size_t sdkRequests = 0;
    bool whitelisted = false;
    bool servicesStarted = false;
    int64_t framesCounted = 0;
    bool drawCallMonitor = false;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{setting " << s.settingPublished << ", preload lists " << s.preloadLists << ", max height "
        << s.targetMaxHeight << ", updater " << s.updaterAwake << ", loader " << s.loaderAwake << ", success "
        << s.loaderSucceeded << ", bridge " << s.bridgeMade << ", plugins " << s.pluginsFolder << ", manifest "
        << s.targetManifest << ", texture records " << s.textureRecords << ", restarts " << s.restartRequests
        << ", sdk requests " << s.sdkRequests << ", whitelisted " << s.whitelisted << ", services "
        << s.servicesStarted << ", frames " << s.framesCounted << ", draw-call monitor " << s.drawCallMonitor << "}";
}

// What a first scene's run below leaves: every value changed (else the second engine's check
// proves nothing), the target manifest excepted, which was fixed before the folder changed.
Seen Dirty() {
    Seen d;
    d.settingPublished = d.preloadLists = d.updaterAwake = d.loaderAwake = d.loaderSucceeded = d.bridgeMade = true;
    d.targetMaxHeight = 2800;
    d.pluginsFolder = "FirstRun/";
    d.textureRecords = 1;
    d.restartRequests = 2;
    d.sdkRequests = 1;
    d.whitelisted = d.servicesStarted = d.drawCallMonitor = true;
    d.framesCounted = 1;
    return d;
}

Seen Look(WebRequestMgr* webRequests = nullptr) {
    Seen s;
    s.settingPublished = Setting::Inst() != nullptr;
    s.preloadLists = Setting::preloadList().has_value() || Setting::preloadListHigh().has_value();
    s.targetMaxHeight = Setting::targetMaxHeight();
    s.updaterAwake = Updater::Instance() != nullptr;
    s.loaderAwake = InitHalcyra::Instance() != nullptr;
    s.loaderSucceeded = InitHalcyra::Success();
    s.bridgeMade = static_cast<bool>(QXSDK::QXNativeBridge::mInstance());
    s.pluginsFolder = QXProjectPathUtils::PluginsAndroidDir();
    s.targetManifest = QXAndroidManifest::TargetManifestFilePath();
    s.textureRecords = TextureProcessRecordManager::GetRecordCount();
    s.restartRequests = android::AppRestartStandIn::Requests().size();
    s.sdkRequests = android::SdkHelperStandIn::Requests().size();
    s.whitelisted = AssetMgr::IsInWhitelist("Assets/HotUpdateResources/Main/first-run-only");
    s.servicesStarted = LifeCycleMgr::Instance() || RoutineMgr::Instance() || WebRequestMgr::Instance() != webRequests;
    s.framesCounted = FpsMonitor::TotalFrames();
    s.drawCallMonitor = LifeCycleMgr::EnableDrawCallMonitor();
    return s;
}

// A first scene's run: every piece of per-engine state set.
void DirtyRun(TestEngine& t) {
    t.WriteResource("config.json", R"({"logs":[1,1,1,1]})");
    t->LoadSceneFromBytes("Start", R"({"objects":[
        {"name":"Setting","components":[{"type":"Setting"}]},
        {"name":"Updater","components":[{"type":"Updater"}]},
        {"name":"Loader","components":[{"type":"InitHalcyra"}]}]})");
    engine::SceneObject::Create("Camera")->AddComponent<engine::Camera>()->sceneObject()->AddComponent<CameraViewportAdapter>();
    Setting::preloadList() = std::vector<std::string>{"a"};
    Setting::preloadListHigh() = std::vector<std::string>{"b"};
    InitHalcyra::Success() = true;
    QXSDK::QXSDKHelper::GetInstance()->GetBridge();
    QXProjectPathUtils::PluginsAndroidDir() = "FirstRun/";
    TextureProcessRecordManager::MarkTextureAsProcessed("Assets/T/a.png", "Android");
    AssetMgr::AddToWhitelist("first-run-only");
    LifeCycleMgr::Initialize();
    RoutineMgr::Initialize();
    ThreadMgr::Initialize();
    FpsMonitor::Initialize();
    LifeCycleMgr::EnableDrawCallMonitor() = true;

    android::JavaClass restart(android::AppRestartStandIn::kClassName);
    restart.CallStatic("restartApp", {android::Player::currentActivity(), 500});
    // A restart asked for on the UI thread, as the logout does it, belongs to this engine too.
    android::JavaValue onUi = android::JavaRunnable([] {
        android::JavaClass(android::AppRestartStandIn::kClassName).CallStatic("restartApp", {android::Player::currentActivity(), 300});
    });
    android::Player::currentActivity()->Call("runOnUiThread", std::span<const android::JavaValue>(&onUi, 1));
    android::JavaRuntime::uiThread().WaitIdle();
    android::JavaClass(android::SdkHelperStandIn::kClassName).CallStatic("gameCallAndroid", {std::string(kEnvelope)});
    t.Frames(1);
}

}  // namespace

TEST(FreshEngineTest, TheSecondEngineStartsCleanWhateverTheFirstLeft) {
    android::AppRestartStandIn::SetHandler(nullptr);
    {
        TestEngine first;
        WebRequestMgr* webRequests = WebRequestMgr::Instance();  // made on first use: this engine's
        EXPECT_EQ(Look(webRequests), Seen{});
        DirtyRun(first);
        EXPECT_EQ(Look(), Dirty());
    }
    TestEngine second;
    WebRequestMgr* webRequests = WebRequestMgr::Instance();
    EXPECT_EQ(Look(webRequests), Seen{});  // the texture records: its own data folder, not the first's cache
    EXPECT_NE(QXSDK::QXSDKHelper::GetInstance(), nullptr);
}

TEST(FreshEngineTest, WithoutAnEngineTheFacadesHaveNoInstanceAndTheStandInsRecordNothing) {
    EXPECT_EQ(Setting::Inst(), nullptr);
    EXPECT_EQ(Updater::Instance(), nullptr);
    EXPECT_EQ(InitHalcyra::Instance(), nullptr);
    android::JavaClass(android::AppRestartStandIn::kClassName).CallStatic("restartApp", {android::Player::currentActivity(), 1});
    EXPECT_TRUE(android::AppRestartStandIn::Requests().empty());
}
