/*
 * Keeps the asset state of each engine and runs the queued load over the bundle packages. A
 * request goes from LoadAsync through the loading queue to LoadInQueue, which caches the finished
 * handle under its path for WhitelistHit, GetAssetHandle and ReleaseAssetHandle to find. The state
 * is fetched from the current engine at each use, so one must be current. Cache lookups go by path
 * alone; package and type play no part in them.
 */
#include "assets/AssetMgr.h"

#include "assets/AssetMgrState.h"
#include "assets/Updater.h"
#include "core/Log.h"
#include "platform/bundles/BundleManager.h"
#include "platform/engine/Engine.h"
#include "platform/base/Guarded.h"
#include "platform/base/LogEscape.h"

namespace Halcyra::Core {
namespace {

const char* kUiRes = "Assets/HotUpdateResources/Main/UIRes/";
const char* kAnim = "Assets/HotUpdateResources/Main/Anim/";

InsertionOrderedSet PreloadFirstPaths() {
    InsertionOrderedSet set;
    for (const char* name :
         {"Hot_Mix_Comic_atlas5_1.png", "Hot_Mix_Comic_atlas5.png", "Hot_Mix_Comic_atlas6.png", "Hot_ArtRes_Player_atlas1.png",
          "Hot_Art_Common_atlas7.png", "Hot_Art_Main_atlas5_2.png", "Hot_Art_Main_atlas0_1.png", "Hot_Art_Main_atlas0.png",
          "Hot_Art_Equip_atlas0.png", "Hot_Art_Common_atlas0.png", "Hot_Art_Main_atlas0_2.png", "Hot_Art_Main_atlas5_3.png",
          "Hot_Art_Text_atlas1.png", "Hot_Art_Stage_atlas0.png", "Hot_ArtRes_Item_atlas1.png"})
        set.Add(std::string(kUiRes) + name);
    return set;
}

// The seven atlas paths here are also in PreloadFirstPaths; the four skeleton assets are in this
// list alone. The set enumerates in the order written here.
InsertionOrderedSet PreloadListPaths() {
    InsertionOrderedSet set;
    const std::pair<const char*, const char*> entries[] = {
        {kUiRes, "Hot_Art_Main_atlas5_2.png"},
        {kUiRes, "Hot_Art_Main_atlas0_1.png"},
        {kAnim, "vy_dh_zhujiemiancj_SkeletonData.asset"},
        {kAnim, "vy_dh_zjmnanzhu_SkeletonData.asset"},
        {kAnim, "vy_dh_zjmnvzhujie_SkeletonData.asset"},
        {kAnim, "vy_dh_zhujiemianbeijing_SkeletonData.asset"},
        {kUiRes, "Hot_Art_Main_atlas0.png"},
        {kUiRes, "Hot_Art_Equip_atlas0.png"},
        {kUiRes, "Hot_Art_Common_atlas0.png"},
        {kUiRes, "Hot_Art_Main_atlas0_2.png"},
        {kUiRes, "Hot_Art_Main_atlas5_3.png"},
    };
    for (auto& [folder, name] : entries) set.Add(std::string(folder) + name);
    return set;
}

}  // namespace

AssetMgr::State::State(engine::Engine& e)
    : queue([](std::shared_ptr<LoadingRequest> request) { return LoadInQueue(std::move(request)); }),
      assetWhitelist{"Hot_Art_Common_atlas_94fe9a030", "Hot_Art_Common_atlas_jxah11amg5u", "Hot_Art_Common_atlas_aish11amg3g",
                     "Hot_Art_Common_atlas_on6011amg7i", "Hot_Art_Equip_atlas0", "Hot_ArtRes_Card_atlas0", "Hot_Art_Card_atlas0",
                     "Hot_Art_Text_atlas0", "Hot_Art_Pet_atlas0", "Hot_Art_Common_atlas1"},
      preloadFirst(PreloadFirstPaths()),
      preloadList(PreloadListPaths()),
      engine(e) {
    // Last: the bundle manager. Scenes from packages are built by this engine unless a loader is set.
    auto& manager = e.GetService<bundles::BundleManager>();
    // A loader that is already set stays in place. The default one holds the engine by reference,
    // so it must not be called once the engine is gone.
    if (!manager.sceneLoader()) {
        manager.SetSceneLoader([&e](const std::string& name, std::span<const uint8_t> bytes, engine::LoadSceneMode mode) {
            return e.LoadSceneFromBytes(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mode);
        });
    }
}

AssetMgr::State& AssetMgr::state() { return engine::Current().GetService<State>(); }

// --- update settings

bool AssetMgr::RuntimeMode() { return Updater::Mode() != Updater::UpdateMode::Simulate; }

std::string AssetMgr::GetPlatform() { return "Android"; }

std::string AssetMgr::hotVersion() {
    auto& s = state();
    // The first call without a version stores the application version, so later calls return that
    // stored text until mVersion is changed.
    if (s.mVersion.empty()) s.mVersion = s.engine.device().appVersion;
    return s.mVersion;
}

// --- shared state

std::map<std::string, AssetMgr::Handle>& AssetMgr::assetInfoDict() { return state().assetInfoDict; }
InsertionOrderedSet& AssetMgr::assetWhitelist() { return state().assetWhitelist; }
InsertionOrderedSet& AssetMgr::preloadFirst() { return state().preloadFirst; }
InsertionOrderedSet& AssetMgr::preloadList() { return state().preloadList; }

// --- packages

bundles::BundlePackage* AssetMgr::GetPackage(const PackageName& packageName) {
    const std::string name = packageName ? *packageName : Updater::MainPackageName();
    return state().engine.GetService<bundles::BundleManager>().GetPackage(name);
}

bool AssetMgr::HasPackage(const PackageName& package) {
    if (!Updater::Instance()) return false;
    const std::string name = package ? *package : Updater::MainPackageName();
    return state().engine.GetService<bundles::BundleManager>().FindPackage(name) != nullptr;
}

// Turns a null package into an exception, so LoadInQueue can use the reference unchecked. From
// there the exception reaches the queue's consumer, which logs it and completes the request with
// no object.
bundles::BundlePackage& AssetMgr::RequirePackage(const PackageName& packageName) {
    auto* package = GetPackage(packageName);
    if (!package)
        throw engine::NullReferenceException("No package named \"" + (packageName ? *packageName : Updater::MainPackageName()) +
                                             "\" is set up");
    return *package;
}

// --- the loading queue

AssetMgr::Handle AssetMgr::WhitelistHit(const std::string& path) {
    auto& s = state();
    // Compares the whole string, unlike IsInWhitelist: the entry "Hot_Art_Equip_atlas0" gives a
    // hit only for a load that asked for exactly that name.
    if (!s.assetWhitelist.Contains(path)) return nullptr;
    auto it = s.assetInfoDict.find(path);
    if (it == s.assetInfoDict.end() || !it->second) return nullptr;
    // A load that failed (a bundle not fetched yet, a damaged cache file) is tried again rather than
    // answering none for the rest of the run.
    if (it->second->Status() == bundles::OperationStatus::Failed) return nullptr;
    return it->second;
}

tasks::Task<AssetMgr::AssetPtr> AssetMgr::LoadAsync(Path path, PackageName package, bundles::AssetType type) {
    if (!path) throw engine::ArgumentNullException("Value cannot be null. (Parameter 'key')");
    auto& s = state();
    if (Handle hit = WhitelistHit(*path)) co_return hit->AssetObject();
    // LoadInQueue caches a handle only after its load, so a handle found for a path in flight
    // comes from an earlier load. While a path loads for the first time there is none, and a
    // second request for it falls through to the queue.
    if (s.queue.InFlight(*path)) {
        auto it = s.assetInfoDict.find(*path);
        if (it != s.assetInfoDict.end() && it->second) {
            // The copy keeps the handle alive across the await, during which ReleaseAssetHandle
            // may erase the entry and invalidate the iterator.
            Handle earlier = it->second;
            co_await earlier->Task();
            co_return earlier->AssetObject();
        }
    }
    try {
        auto request = std::make_shared<LoadingRequest>();
        request->Path = *path;
        request->Package = std::move(package);
        request->AssetType = std::move(type);
        // The consumer catches a load's error and completes the request with null, so the catch
        // below is for errors in creating or queueing the request.
        co_return co_await s.queue.Enqueue(std::move(request));
    } catch (...) {
        Log::PrintError("###load asset error: " + engine::DescribeCurrent());
    }
    co_return nullptr;
}

tasks::Task<AssetMgr::AssetPtr> AssetMgr::LoadInQueue(std::shared_ptr<LoadingRequest> request) {
    Log::Print("Load asset in queue: " + engine::EscapeForLog(request->Path) + " " + request->AssetType.fullName);
    // A missing package throws here, before the cache is touched, so an earlier handle for the
    // path stays.
    auto& package = RequirePackage(request->Package);
    Handle handle = package.LoadAssetAsync(request->Path, request->AssetType, 0);
    co_await handle->Task();
    state().assetInfoDict[request->Path] = handle;
    Log::Print("Load asset in queue end: " + engine::EscapeForLog(request->Path));
    co_return handle->AssetObject();
}

// --- cache and whitelist

AssetMgr::Handle AssetMgr::GetAssetHandle(const std::string& path) {
    auto& dict = state().assetInfoDict;
    auto it = dict.find(path);
    return it == dict.end() ? nullptr : it->second;
}

void AssetMgr::ReleaseAssetHandle(const std::string& path) {
    auto& s = state();
    if (s.assetWhitelist.Contains(path)) return;
    auto it = s.assetInfoDict.find(path);
    if (it == s.assetInfoDict.end()) return;
    Log::PrintWarning("###unload release asset handle: " + engine::EscapeForLog(path));
    // Released before the erase, which drops the map's reference and invalidates the iterator. An
    // entry with a null handle is just erased.
    if (it->second) it->second->Release();
    s.assetInfoDict.erase(it);
}

void AssetMgr::AddToWhitelist(const std::string& path) { state().assetWhitelist.Add(path); }

void AssetMgr::RemoveFromWhitelist(const std::string& path) { state().assetWhitelist.Remove(path); }

bool AssetMgr::IsInWhitelist(const std::string& path) {
    // Matches by substring: "Assets/HotUpdateResources/Main/UIRes/Hot_Art_Equip_atlas0.png"
    // contains the entry "Hot_Art_Equip_atlas0", so the result is true although Contains on the
    // full path is false. An empty entry would match every path.
    for (const auto& entry : state().assetWhitelist)
        if (path.find(entry) != std::string::npos) return true;
    return false;
}

}  // namespace Halcyra::Core
