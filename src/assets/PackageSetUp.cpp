// Package set-up per play mode and the resource servers' URL rules.
#include "assets/AssetMgr.h"
#include "assets/AssetMgrState.h"
#include "assets/Updater.h"
#include "core/Log.h"
#include "platform/bundles/BundleManager.h"
#include "platform/bundles/MiniGameHost.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/engine/Engine.h"
#include "platform/base/Guarded.h"
#include "platform/base/LogEscape.h"

namespace Halcyra::Core {
namespace {

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    size_t start = 0;
    for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out += to;
    }
    out.append(text, start, std::string::npos);
    return out;
}

// Replaces every match of the pattern `folder` + "[a-zA-Z0-9]+/" (ASCII letters and digits), leftmost
// first and without overlap, with `folder` + "public/": a hand-written form of that regular
// expression (the standard library's regex cannot be built warning-free in every configuration).
std::string ReplaceFolderSegment(const std::string& url, const std::string& folder) {
    auto isAlnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    std::string out;
    size_t pos = 0;
    while (pos < url.size()) {
        size_t at = url.find(folder, pos);
        if (at == std::string::npos) break;
        size_t end = at + folder.size();
        while (end < url.size() && isAlnum(url[end])) ++end;
        if (end > at + folder.size() && end < url.size() && url[end] == '/') {
            out.append(url, pos, at - pos);
            out += folder + "public/";
            pos = end + 1;
        } else {
            out.append(url, pos, at + 1 - pos);
            pos = at + 1;
        }
    }
    out.append(url, pos, std::string::npos);
    return out;
}

}  // namespace

// --- URL rules

std::string AssetMgr::RemoteServices::PublicFolderRewrite(const std::string& url) {
    if (url.find("zq_client_world") != std::string::npos) return ReplaceFolderSegment(url, "zq_client_world/");
    if (url.find("zq_client") != std::string::npos) return ReplaceFolderSegment(url, "zq_client/");
    return url;
}

std::string AssetMgr::RemoteServices::VersionFolderRewrite(const std::string& url) {
    if (url.find("zq_client_world") != std::string::npos)
        return ReplaceAll(url, "/zq_client_world/", "/version/zq_client_world/");
    if (url.find("zq_client") != std::string::npos) return ReplaceAll(url, "/zq_client/", "/version/zq_client/");
    return url;
}

std::string AssetMgr::RemoteServices::GetRemoteMainURL(const std::string& fileName) {
    return PublicFolderRewrite(_defaultHostServer + "/" + fileName);
}

std::string AssetMgr::RemoteServices::GetRemoteFallbackURL(const std::string& fileName) {
    return PublicFolderRewrite(_fallbackHostServer + "/" + fileName);
}

std::string AssetMgr::RemoteServices::GetRemoteVersionURL(const std::string& fileName) {
    return VersionFolderRewrite(_defaultHostServer + "/" + fileName);
}

std::string AssetMgr::RemoteServices::GetRemoteFallbackVersionURL(const std::string& fileName) {
    return VersionFolderRewrite(_fallbackHostServer + "/" + fileName);
}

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
