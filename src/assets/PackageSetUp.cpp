// Package set-up per play mode (the resource servers' URL rules are RemoteServices.h).
#include "assets/AssetMgr.h"
#include "assets/AssetMgrState.h"
#include "assets/RemoteServices.h"
#include "assets/Updater.h"
#include "core/Log.h"
#include "platform/bundles/BundleManager.h"
#include "platform/bundles/MiniGameHost.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/engine/Engine.h"
#include "platform/base/Guarded.h"
#include "platform/base/LogEscape.h"

namespace Halcyra::Core {

// Joins with a single slash: "a" and "b" give "a/b", and so do "a/" and "b". An empty root gives
// the bare name without a leading slash.
std::string AssetMgr::JoinRoot(const std::string& root, const std::string& name) {
    if (root.empty()) return name;
    if (root.back() == '/') return root + name;
    return root + "/" + name;
}

// --- parameters of the play modes

bundles::InitializeParameters AssetMgr::initEditorSimulateModeParameters(const std::string& packageName) {
    auto& manager = state().engine.GetService<bundles::BundleManager>();
    return bundles::EditorSimulateModeParameters{manager.SimulateBuild(packageName)};
}

bundles::InitializeParameters AssetMgr::initOfflinePlayModeParameters(const std::string&) {
    return bundles::OfflinePlayModeParameters{};
}

bundles::InitializeParameters AssetMgr::initHostPlayModeParameters(const std::string& packageName) {
    std::string defaultHostServer = JoinRoot(Updater::ResourceUrl(), packageName);
    Log::Print("###asset load initHostPlayModeParameters: resourceUrl: " + engine::EscapeForLog(defaultHostServer));
    std::string fallbackHostServer = JoinRoot(Updater::FallbackUrl(), packageName);
    bundles::HostPlayModeParameters p;
    p.remoteServices = std::make_shared<RemoteServices>(std::move(defaultHostServer), std::move(fallbackHostServer));
    return p;
}

bundles::InitializeParameters AssetMgr::initWebPlayModeParameters(const std::string& packageName) {
    std::string defaultHostServer = JoinRoot(Updater::ResourceUrl(), packageName);
    std::string fallbackHostServer = JoinRoot(Updater::FallbackUrl(), packageName);
    auto& host = state().engine.GetService<bundles::MiniGameHost>();
    bundles::WebPlayModeParameters p;
    // Unlike the host mode above, this mode names its cache folder itself, below the user data
    // path that the mini game host reports.
    p.cacheRoot = host.UserDataPath().string() + "/__GAME_FILE_CACHE/" + bundles::BundleManager::kCacheFolderName;
    p.remoteServices = std::make_shared<RemoteServices>(std::move(defaultHostServer), std::move(fallbackHostServer));
    return p;
}

// --- set-up

tasks::Task<void> AssetMgr::SetUpPackage(std::string packageName) {
    auto& s = state();
    auto& manager = s.engine.GetService<bundles::BundleManager>();
    bundles::BundlePackage* package = manager.FindPackage(packageName);
    if (!package) package = &manager.CreatePackage(packageName);
    if (packageName == Updater::MainPackageName()) manager.SetDefaultPackage(*package);
    if (package->InitializeStatus() == bundles::OperationStatus::Succeeded) co_return;

    if (Updater::Mode() == Updater::UpdateMode::Remote) {
        auto& host = s.engine.GetService<bundles::MiniGameHost>();
        if (host.IsPresent() && !host.UserDataPath().empty()) {
            Updater& updater = *Updater::Instance();
            updater.developMode = Updater::UpdateMode::WebPlayMode;
            updater.releaseMode = Updater::UpdateMode::WebPlayMode;
        }
    }

    // Building the parameters is guarded too (the simulated build reads and writes files): whatever
    // fails here shows afterwards as a package that did not initialise.
    try {
        bundles::InitializeParameters parameters;
        switch (Updater::Mode()) {
            case Updater::UpdateMode::Simulate: parameters = initEditorSimulateModeParameters(packageName); break;
            case Updater::UpdateMode::Standalone: parameters = initOfflinePlayModeParameters(packageName); break;
            case Updater::UpdateMode::Remote: parameters = initHostPlayModeParameters(packageName); break;
            case Updater::UpdateMode::WebPlayMode: parameters = initWebPlayModeParameters(packageName); break;
        }
        Log::Print(std::string("UpdatePackage: initParameters: ") + bundles::ParametersName(parameters));
        co_await package->InitializeAsync(std::move(parameters));
    } catch (...) {
        Log::PrintError("UpdatePackage: package.InitializeAsync: " + engine::DescribeCurrent());
    }
    Log::Print(std::string("UpdatePackage: package.InitializeAsync: ") + bundles::StatusName(package->InitializeStatus()));
}

}  // namespace Halcyra::Core
