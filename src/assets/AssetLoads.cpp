// The load operations of AssetMgr: synchronous and asynchronous asset loads, raw files, scenes and
// the unloading calls.
#include "assets/AssetMgr.h"
#include "assets/AssetMgrState.h"
#include "core/Log.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/engine/Engine.h"

namespace Halcyra::Core {

// --- synchronous asset loads

AssetMgr::AssetPtr AssetMgr::Load(const std::string& path, const bundles::AssetType& type) {
    Handle dropped;
    return Load(path, std::nullopt, type, dropped);
}

AssetMgr::AssetPtr AssetMgr::Load(const std::string& path, const bundles::AssetType& type, Handle& handle) {
    return Load(path, std::nullopt, type, handle);
}

AssetMgr::AssetPtr AssetMgr::Load(const std::string& path, const PackageName& package, const bundles::AssetType& type) {
    Handle dropped;
    return Load(path, package, type, dropped);
}

AssetMgr::AssetPtr AssetMgr::Load(const std::string& path, const PackageName& package, const bundles::AssetType& type,
                                  Handle& handle) {
    // RequirePackage throws before the assignment, so with an unknown package the caller's handle
    // keeps its old value. A handle already held there is overwritten without a Release call.
    handle = RequirePackage(package).LoadAssetSync(path, type);
    return handle->AssetObject();
}

// --- asynchronous asset loads

tasks::Task<AssetMgr::AssetPtr> AssetMgr::LoadWhitelistedOrQueued(Path path, PackageName package, bundles::AssetType type) {
    // In a coroutine this throw fails the returned task instead of reaching the call site. It has
    // to come before the path is dereferenced.
    if (!path) throw engine::ArgumentNullException("Value cannot be null. (Parameter 'key')");
    if (Handle hit = WhitelistHit(*path)) co_return hit->AssetObject();
    // LoadAsync repeats the null and whitelist tests, so the overloads that call it directly give
    // the same answers.
    co_return co_await LoadAsync(std::move(path), std::move(package), std::move(type));
}

tasks::Task<AssetMgr::AssetPtr> AssetMgr::LoadAsync(Path path) {
    return LoadWhitelistedOrQueued(std::move(path), std::nullopt, bundles::AssetType::Any());
}

tasks::Task<AssetMgr::AssetPtr> AssetMgr::LoadAsync(Path path, bundles::AssetType type) {
    return LoadAsync(std::move(path), std::nullopt, std::move(type));
}

tasks::Task<AssetMgr::WithHandle<engine::Asset>> AssetMgr::LoadAsyncWithHandle(Path path, bundles::AssetType type) {
    return LoadAsyncWithHandle(std::move(path), std::nullopt, std::move(type));
}

tasks::Task<AssetMgr::WithHandle<engine::Asset>> AssetMgr::LoadAsyncWithHandle(Path path, PackageName package,
                                                                                bundles::AssetType type) {
    if (!path) throw engine::ArgumentNullException("Value cannot be null. (Parameter 'key')");
    if (Handle hit = WhitelistHit(*path)) co_return WithHandle<engine::Asset>(hit->AssetObject(), hit);
    // Copied first because the path is moved into LoadAsync and its content is unspecified
    // afterwards.
    const std::string key = *path;
    AssetPtr object = co_await LoadAsync(std::move(path), std::move(package), std::move(type));
    // The consumer caches the handle before it completes the request, so this lookup can find the
    // one just loaded. The cache key is the path alone, without the package. If nothing was ever
    // cached for it, as after a first load from an unknown package, both halves of the pair are
    // null.
    co_return WithHandle<engine::Asset>(object, GetAssetHandle(key));
}

// --- raw files

std::shared_ptr<bundles::RawFileHandle> AssetMgr::LoadRaw(const std::string& path) { return LoadRaw(path, std::nullopt); }

std::shared_ptr<bundles::RawFileHandle> AssetMgr::LoadRaw(const std::string& path, const PackageName& package) {
    return RequirePackage(package).LoadRawFileSync(path);
}

tasks::Task<std::shared_ptr<bundles::RawFileHandle>> AssetMgr::LoadRawAsync(std::string path) {
    return LoadRawAsync(std::move(path), std::nullopt);
}

tasks::Task<std::shared_ptr<bundles::RawFileHandle>> AssetMgr::LoadRawAsync(std::string path, PackageName package) {
    auto handle = RequirePackage(package).LoadRawFileAsync(path, 0);
    // The local handle keeps the operation alive over the wait, and the caller receives it only
    // after the load has ended.
    co_await handle->Task();
    co_return handle;
}

// --- scenes

namespace {
engine::LoadSceneMode SceneMode(bool additive) { return additive ? engine::LoadSceneMode::Additive : engine::LoadSceneMode::Single; }
}  // namespace

void AssetMgr::LoadScene(const std::string& path, bool additive, const PackageName& package) {
    auto handle = RequirePackage(package).LoadSceneAsync(path, SceneMode(additive), bundles::LocalPhysicsMode::None, false, 0);
    // The unloading pass runs on the main loop after the load has ended, never inside this call. The
    // step holds the handle until then: a load whose handle is gone is never finished.
    engine::Engine* owner = &state().engine;
    // The callback holds a bare engine pointer and compares it with the current engine before
    // using it, so an engine that has been replaced is not dereferenced. The posted step tests
    // again because the engine can change between Post and the moment the step runs.
    handle->Task().OnCompleted([owner, handle] {
        if (engine::Engine::CurrentOrNull() != owner) return;
        owner->Post([owner] {
            if (engine::Engine::CurrentOrNull() == owner) RemoveUnusedAssets(std::nullopt);
        });
    });
    Log::PrintWarning("LoadScene will not wait for scene loading complete. Use LoadSceneAsync instead.");
}

tasks::Task<void> AssetMgr::LoadSceneAsync(std::string path, bool additive, PackageName package) {
    auto handle = RequirePackage(package).LoadSceneAsync(path, SceneMode(additive), bundles::LocalPhysicsMode::None, false, 0);
    co_await handle->Task();
    // std::nullopt selects the main package for this pass, whichever package the scene came from.
    RemoveUnusedAssets(std::nullopt);
}

// --- unloading

void AssetMgr::UnloadAsset(const std::string& path, const PackageName& packageName) {
    auto* package = GetPackage(packageName);
    // The release comes first: while the cached handle still counts as a reference, the package
    // would keep the asset. It also happens when the package is missing; only the unload is
    // skipped then.
    ReleaseAssetHandle(path);
    if (package) package->TryUnloadUnusedAsset(path);
}

void AssetMgr::RemoveUnusedAssets(const PackageName& package) {
    // An unknown package makes this a no-op, whereas the loads that go through RequirePackage
    // throw.
    if (auto* p = GetPackage(package)) p->UnloadUnusedAssets(20);
}

}  // namespace Halcyra::Core
