#pragma once
// The asset service: package set-up per play mode and the resource servers' URL rules, the resource
// update, the single-consumer loading queue with its handle cache and whitelist, the load operations
// and preloading, over the bundle layer (BundleManager of the current engine).
//
// State: static facade, state per engine (an engine-owned service made on first use, which also makes
// the engine's BundleManager and gives it a scene loader when it has none). The public collections
// (assetInfoDict, assetWhitelist, preloadFirst, preloadList) are that state: whoever changes them is
// seen by every operation at once. Package names: std::nullopt is the main package
// (Updater::MainPackageName()); any string, the empty one too, goes to the bundle manager as it is.
//
// Queued load (LoadAsync with path, package and type; every asynchronous asset load ends there):
//   1. whitelist hit: the path is whitelisted exactly and cached with a handle that did not fail:
//      the cached object, nothing queued, nothing logged;
//   2. a path in flight that is cached (with a handle whose load ended): that handle's object;
//   3. else a request is queued and the consumer started; the result is what the consumer gives it.
//   The consumer takes one request at a time in queue order, logs "Load asset in queue: <path> <type>",
//   loads with priority 0, caches the finished handle (replacing, not releasing, an earlier one),
//   logs "Load asset in queue end: <path>" and completes the request with the object (none when the
//   load failed). An error (no such package) logs "Load asset error: <message> <stack>" and completes
//   with none; the queue goes on. A null path fails the returned task (ArgumentNullException).
// Cached handles belong to the cache until ReleaseAssetHandle, which ignores whitelisted names.
//
// Errors: the synchronous loads (Load, LoadRaw) let errors through (no package of that name raises
// engine::NullReferenceException); asynchronous loads follow the rules above. In the web play mode
// the asynchronous loads fetch what the web cache lacks, and a synchronous load finds only what is
// there already (BundlePackage.h).
//
// Threads: every operation is a main-thread call; tasks resume on the main loop.
//
// Behind the facade: RemoteServices.h (the URL rules), LoadingQueue.h (the queue, its in-flight set
// and its consumer), AssetMgrState.h (the per-engine state); the operations live in PackageSetUp.cpp,
// UpdatePackage.cpp, AssetMgr.cpp (queued load, cache, whitelist), AssetLoads.cpp and Preload.cpp.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assets/AssetTypes.h"
#include "assets/InsertionOrderedSet.h"
#include "assets/IUpdater.h"
#include "assets/RemoteServices.h"
#include "platform/bundles/Handles.h"
#include "platform/bundles/PlayModes.h"
#include "platform/tasks/Task.h"

namespace bundles {
class BundlePackage;
}

namespace Halcyra::Core {

class MessageBoxMgrBase;
struct LoadingRequest;

class AssetMgr {
public:
    // The resource servers' URL rules (RemoteServices.h), nested here as the package set-up names them.
    using RemoteServices = ::Halcyra::Core::RemoteServices;
    using Path = std::optional<std::string>;
    using PackageName = std::optional<std::string>;
    using AssetPtr = std::shared_ptr<engine::Asset>;
    using Handle = std::shared_ptr<bundles::AssetHandle>;
    template <class T>
    using WithHandle = std::pair<std::shared_ptr<T>, Handle>;

    static constexpr int MSG_DOWNLOADING = 4;
    static constexpr int MSG_DOWNLOAD_COMPLETE = 5;
    static constexpr int MSG_DOWNLOAD_ERROR = 6;

    AssetMgr() = delete;

    // --- update settings
    // True unless Updater::Mode() is Simulate.
    static bool RuntimeMode();
    // Always "Android".
    static std::string GetPlatform();
    // The package version of the last successful update; the application version until then.
    static std::string hotVersion();

    // --- package set-up and URL rules
    // `root` and `name` joined with "/" (an empty root gives the name; a root ending in "/" gets it
    // appended directly).
    static std::string JoinRoot(const std::string& root, const std::string& name);
    // The four parameter kinds of the play modes (roots from Updater's URLs at the time of the call).
    static bundles::InitializeParameters initEditorSimulateModeParameters(const std::string& packageName);
    static bundles::InitializeParameters initOfflinePlayModeParameters(const std::string& packageName);
    static bundles::InitializeParameters initHostPlayModeParameters(const std::string& packageName);
    static bundles::InitializeParameters initWebPlayModeParameters(const std::string& packageName);

    // Creates the package when needed, makes the main package the default one and initialises the
    // package for Updater::Mode() (switching Remote to WebPlayMode when the mini-game host is present
    // with a user-data path); an initialised package is left as it is. Never fails: an initialisation
    // error is logged ("UpdatePackage: package.InitializeAsync: <message> <stack>").
    static tasks::Task<void> SetUpPackage(std::string packageName);

    // --- resource update
    // Sets the package up, requests its version, updates its manifest and (Remote mode) downloads what
    // the cache lacks, reporting through `updater` (may be null); failures open an error dialog
    // through `msgBox` (null: the framework's MessageBoxMgr). See IUpdater.h for the call order.
    static tasks::Task<void> UpdatePackage(std::string packageName, std::shared_ptr<IUpdater> updater, MessageBoxMgrBase* msgBox);
    // The progress value of `done` of `total` bytes: the quotient in double precision rounded to two
    // decimals (ties to even), as a float. With total 0, the share of files finished (`doneFiles` of
    // `totalFiles`, rounded alike; 1 when there are no files).
    static float ProgressValue(int64_t doneBytes, int64_t totalBytes, int doneFiles, int totalFiles);

    // --- shared state (the engine's)
    static std::map<std::string, Handle>& assetInfoDict();
    static InsertionOrderedSet& assetWhitelist();
    static InsertionOrderedSet& preloadFirst();
    static InsertionOrderedSet& preloadList();

    // --- loading queue, cache and whitelist
    static tasks::Task<AssetPtr> LoadAsync(Path path, PackageName package, bundles::AssetType type);
    static Handle GetAssetHandle(const std::string& path);
    static void ReleaseAssetHandle(const std::string& path);
    static void AddToWhitelist(const std::string& path);
    static void RemoveFromWhitelist(const std::string& path);
    // True when `path` contains a whitelist entry.
    static bool IsInWhitelist(const std::string& path);

    // True when an Updater is awake and the package is registered (no log line, never raises).
    static bool HasPackage(const PackageName& package);

    // --- synchronous loads (no cache; the handle goes to the caller or is dropped unreleased)
    static AssetPtr Load(const std::string& path, const bundles::AssetType& type);
    static AssetPtr Load(const std::string& path, const bundles::AssetType& type, Handle& handle);
    static AssetPtr Load(const std::string& path, const PackageName& package, const bundles::AssetType& type);
    static AssetPtr Load(const std::string& path, const PackageName& package, const bundles::AssetType& type, Handle& handle);
    template <class T>
    static std::shared_ptr<T> Load(const std::string& path) {
        return std::dynamic_pointer_cast<T>(Load(path, std::nullopt, AssetTypeOf<T>()));
    }
    template <class T>
    static std::shared_ptr<T> Load(const std::string& path, Handle& handle) {
        return std::dynamic_pointer_cast<T>(Load(path, std::nullopt, AssetTypeOf<T>(), handle));
    }
    template <class T>
    static std::shared_ptr<T> Load(const std::string& path, const PackageName& package) {
        return std::dynamic_pointer_cast<T>(Load(path, package, AssetTypeOf<T>()));
    }
    template <class T>
    static std::shared_ptr<T> Load(const std::string& path, const PackageName& package, Handle& handle) {
        return std::dynamic_pointer_cast<T>(Load(path, package, AssetTypeOf<T>(), handle));
    }

    // --- asynchronous loads (the queue above)
    template <class T>
    static tasks::Task<std::shared_ptr<T>> LoadAsync(Path path) {
        return LoadAsync<T>(std::move(path), std::nullopt);
    }
    template <class T>
    static tasks::Task<std::shared_ptr<T>> LoadAsync(Path path, PackageName package) {
        co_return std::dynamic_pointer_cast<T>(co_await LoadWhitelistedOrQueued(std::move(path), std::move(package), AssetTypeOf<T>()));
    }
    static tasks::Task<AssetPtr> LoadAsync(Path path);
    static tasks::Task<AssetPtr> LoadAsync(Path path, bundles::AssetType type);
    template <class T>
    static tasks::Task<WithHandle<T>> LoadAsyncWithHandle(Path path) {
        return LoadAsyncWithHandle<T>(std::move(path), std::nullopt);
    }
    template <class T>
    static tasks::Task<WithHandle<T>> LoadAsyncWithHandle(Path path, PackageName package) {
        auto [object, handle] = co_await LoadAsyncWithHandle(std::move(path), std::move(package), AssetTypeOf<T>());
        co_return WithHandle<T>(std::dynamic_pointer_cast<T>(object), handle);
    }
    static tasks::Task<WithHandle<engine::Asset>> LoadAsyncWithHandle(Path path, bundles::AssetType type);
    static tasks::Task<WithHandle<engine::Asset>> LoadAsyncWithHandle(Path path, PackageName package, bundles::AssetType type);

    // --- scenes, raw files, unloading
    // Starts the scene load, logs "LoadScene will not wait for scene loading complete. Use
    // LoadSceneAsync instead." and returns; the unloading pass runs on the main loop once it ended.
    static void LoadScene(const std::string& path, bool additive = false, const PackageName& package = std::nullopt);
    // Completes when the scene load has ended (whatever its outcome) and the unloading pass ran.
    static tasks::Task<void> LoadSceneAsync(std::string path, bool additive = false, PackageName package = std::nullopt);
    static std::shared_ptr<bundles::RawFileHandle> LoadRaw(const std::string& path);
    static std::shared_ptr<bundles::RawFileHandle> LoadRaw(const std::string& path, const PackageName& package);
    static tasks::Task<std::shared_ptr<bundles::RawFileHandle>> LoadRawAsync(std::string path);
    static tasks::Task<std::shared_ptr<bundles::RawFileHandle>> LoadRawAsync(std::string path, PackageName package);
    // Releases the cached handle of a path that is not whitelisted (as ReleaseAssetHandle) and unloads
    // the asset from the package when nothing references it any more.
    static void UnloadAsset(const std::string& path, const PackageName& packageName);
    // Starts the package's unloading of assets no handle references (20 rounds); the cache is kept.
    static void RemoveUnusedAssets(const PackageName& package = std::nullopt);

    // --- preloading
    // Loads the entries one after the other (type from the ending), one frame apart, logging each.
    static tasks::Task<void> PreloadAssets(std::optional<std::vector<std::optional<std::string>>> preloadList);
    static tasks::Task<void> PreloadAssets(const std::optional<std::vector<std::string>>& preloadList);

private:
    struct State;
    static State& state();
    static bundles::BundlePackage* GetPackage(const PackageName& packageName);
    static bundles::BundlePackage& RequirePackage(const PackageName& packageName);
    // The loading queue's load step: logs, finds the package, loads, caches the finished handle.
    static tasks::Task<AssetPtr> LoadInQueue(std::shared_ptr<LoadingRequest> request);
    // A whitelisted path cached with a handle that did not fail.
    static Handle WhitelistHit(const std::string& path);
    static tasks::Task<AssetPtr> LoadWhitelistedOrQueued(Path path, PackageName package, bundles::AssetType type);
};

}  // namespace Halcyra::Core
