#pragma once
// One named resource package: its initialisation in a play mode, its active manifest, where each of
// its bundles is (built-in copy, cache, simulated build), and its loads with their reference counts.
//
// Initialisation (InitializeAsync) reads on a worker thread and finishes on the main loop:
// - editor simulation and offline: the version file and manifest of the package folder (checked
//   against the hash file); every bundle must be there with its size;
// - host and web: the cache's active manifest when it passes its checks, else the built-in one (host
//   only); the cache is scanned (a cached file with the wrong size counts as missing and is removed)
//   and each bundle is taken from the cache, else from the built-in copy when that holds the same
//   file with the same size; the others are to be fetched (BundlesToFetch).
// It fails (status Failed, InitializeError) when a package folder's files are missing or malformed;
// in host and web mode a package with no manifest at all still initialises, with nothing to load.
//
// Loads, by address (the asset's path in the source folder):
// - LoadAssetSync finishes before it returns; LoadAssetAsync returns at once, reads and decompresses
//   on a worker thread in priority order (higher first) and finishes on the main loop at the manager's
//   step. The asset's bundle's dependencies are opened before the bundle. An address the manifest
//   does not know gives a finished handle without an object (Failed, "not in package ...").
// - Raw-file loads give the bytes (and the path for files stored on their own); raw files are checked
//   against the manifest's size and SHA-256 when read.
// - A bundle from the cache whose entry fails its checksum (or whose raw file fails its hash) is
//   removed from the cache and counts as missing; the load fails with an error naming the bundle.
// - Scene loads read the scene file and hand its bytes to the manager's scene loader on the main loop.
// - UnloadUnusedAssets drops every loaded asset that no valid handle references, then closes the
//   bundles no loaded asset needs, `loopCount` rounds at most; TryUnloadUnusedAsset does it for one.
//
// Updates from the resource servers (version request, manifest update, downloader): see
// UpdateOperations.h for their contract.
//
// Threads: every member is a main-thread call.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/bundles/CacheWriterLock.h"
#include "platform/bundles/Handles.h"
#include "platform/bundles/LoadRecord.h"
#include "platform/bundles/Manifest.h"
#include "platform/bundles/PackageCache.h"
#include "platform/bundles/PlayModes.h"
#include "platform/bundles/Status.h"
#include "platform/bundles/UpdateOperations.h"
#include "platform/engine/Engine.h"
#include "platform/tasks/Task.h"

namespace bundles {

class BundleManager;

enum class LocalPhysicsMode { None };

enum class BundleLocation { Missing, Builtin, Cache, Editor };

// Where each bundle of `active` is: the cache (right size; others are removed), else the built-in copy
// when it holds the same file, else missing.
void LocateBundles(const Manifest& active, const PackageCache& cache, const Manifest* builtin, const std::filesystem::path& builtinRoot,
                   std::map<std::string, BundleLocation>& locations, std::map<std::string, std::filesystem::path>& paths);

class BundlePackage {
public:
    BundlePackage(BundleManager& manager, std::string name);
    ~BundlePackage();
    BundlePackage(const BundlePackage&) = delete;
    BundlePackage& operator=(const BundlePackage&) = delete;

    const std::string& PackageName() const { return name_; }
    OperationStatus InitializeStatus() const { return initStatus_; }
    const std::string& InitializeError() const { return initError_; }
    // Starts the initialisation; the task completes when it has ended (see InitializeStatus).
    // A package that is initialising already answers the running initialisation's task.
    tasks::Task<void> InitializeAsync(InitializeParameters parameters);
    const std::optional<InitializeParameters>& parameters() const { return parameters_; }

    // The active manifest's version, or empty.
    std::string GetPackageVersion() const { return manifest_ ? manifest_->version : std::string(); }
    std::shared_ptr<const Manifest> ActiveManifest() const { return manifest_; }
    PackageCache* cache() { return cache_ ? &*cache_ : nullptr; }
    BundleLocation LocationOf(const std::string& bundleName) const;
    // Bundles of the active manifest that are neither cached nor built in.
    std::vector<ManifestBundle> BundlesToFetch() const;

    // --- updates (UpdateOperations.h)
    // Asks the resource servers for the package's current version; `timeout` in seconds.
    std::shared_ptr<RequestPackageVersionOperation> RequestPackageVersion(bool appendTimeTicks = true, int timeout = 60);
    // Makes the manifest of `packageVersion` active, fetching and verifying it when needed.
    std::shared_ptr<UpdatePackageManifestOperation> UpdatePackageManifest(const std::string& packageVersion, int timeout = 60);
    // A downloader of the bundles the active manifest needs and the device lacks (not started).
    std::shared_ptr<BundleDownloadOperation> CreateBundleDownloader(int downloadingMaxNumber, int failedTryAgain, int timeout);
    // --- the cache's writer lock (PackageCache.h: one writer per cache)
    // Keeps the writer lock, once an operation of this package has taken it, until the returned
    // handle (and every other one) has gone: an update run of several operations holds one handle from
    // its start to its end, so that no other process writes between its operations. Takes nothing by
    // itself: a run that writes nothing never waits.
    std::shared_ptr<void> HoldCacheWriter();
    // Where a wait for the writer lock stands (one per operation that waits).
    struct CacheWriterWait {
        std::optional<std::chrono::steady_clock::time_point> since;  // the first refused try
    };
    // The writer lock when this package holds it already, else one try to take it: none while another
    // process (or another open of the folder) holds it; the first refused try of `wait` writes one log
    // line. Raises engine::IOException once `wait` has waited longer than the cache options'
    // writerLockWait ("... is being updated by another process ..."), or when the package has no cache
    // or the folder cannot be locked.
    std::shared_ptr<CacheWriterLock> TakeCacheWriter(CacheWriterWait& wait);

    // --- used by the downloader
    BundleManager& manager() const { return manager_; }
    const std::shared_ptr<bool>& aliveFlag() const { return alive_; }
    // A bundle of the active manifest was verified into the cache.
    void NoteCached(const std::string& bundleName);
    // Version requests of this package that failed so far (chooses the version URL).
    int failedVersionRequests() const { return failedVersionRequests_; }
    bool CheckLocationValid(const std::string& address) const { return manifest_ && manifest_->FindAsset(address); }

    std::shared_ptr<AssetHandle> LoadAssetSync(const std::string& address, AssetType type = AssetType::Any());
    std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& address, AssetType type = AssetType::Any(), int priority = 0);
    std::shared_ptr<RawFileHandle> LoadRawFileSync(const std::string& address);
    std::shared_ptr<RawFileHandle> LoadRawFileAsync(const std::string& address, int priority = 0);
    std::shared_ptr<SceneHandle> LoadSceneAsync(const std::string& address, engine::LoadSceneMode mode = engine::LoadSceneMode::Single,
                                                LocalPhysicsMode physics = LocalPhysicsMode::None, bool suspendLoad = false,
                                                int priority = 0);

    // Returns the number of assets unloaded.
    int UnloadUnusedAssets(int loopCount);
    // Unloads the asset at `address` when no valid handle references it; true when it was unloaded.
    bool TryUnloadUnusedAsset(const std::string& address);

    // Loaded-state queries (tests, diagnostics).
    bool IsAssetLoaded(const std::string& address) const;
    bool IsBundleOpen(const std::string& bundleName) const;
    int AssetRefCount(const std::string& address) const;
    int BundleRefCount(const std::string& bundleName) const;

private:
    struct Job;
    struct JobResult;
    std::shared_ptr<LoadRecord> RecordFor(const std::string& address, bool raw, std::string& error);
    // The asset's bundle and the bundles it depends on, dependencies first, each counted once more.
    void AttachBundles(LoadRecord& record, const ManifestAsset& asset);
    // Reads the record's asset on the calling thread unless it is loaded already (synchronous loads).
    void LoadNow(const std::shared_ptr<LoadRecord>& record);
    std::shared_ptr<Job> MakeJob(const LoadRecord& record) const;
    static JobResult RunJob(const Job& job);
    void Complete(const std::shared_ptr<LoadRecord>& record, uint64_t generation, JobResult result);
    void FinishHandle(HandleBase& handle, const LoadRecord& record);
    void StartAsync(const std::shared_ptr<LoadRecord>& record, int priority);
    // A handle's load: failed with `error` when there is no record, else loaded on this thread
    // (CompleteNow) or finished at once when loaded, else queued on the record's read (CompleteLater).
    void CompleteNow(HandleBase& handle, const std::shared_ptr<LoadRecord>& record, std::string error);
    void CompleteLater(const std::shared_ptr<HandleBase>& handle, const std::shared_ptr<LoadRecord>& record,
                       std::string error, int priority);
    void ApplyInit(struct InitResult result);
    std::shared_ptr<BundleRecord> BundleFor(const ManifestBundle& bundle);

    friend struct PackageUpdater;

    BundleManager& manager_;
    std::string name_;
    int failedVersionRequests_ = 0;
    OperationStatus initStatus_ = OperationStatus::None;
    std::string initError_;
    std::optional<tasks::Task<void>> initTask_;
    std::optional<InitializeParameters> parameters_;
    std::shared_ptr<const Manifest> manifest_;
    std::optional<PackageCache> cache_;
    std::shared_ptr<const Manifest> builtin_;  // host mode: the built-in copy's manifest, when usable
    std::filesystem::path builtinRoot_;
    std::map<std::string, BundleLocation> locations_;
    std::map<std::string, std::filesystem::path> bundlePaths_;
    std::map<std::string, std::shared_ptr<LoadRecord>> assets_;
    std::map<std::string, std::shared_ptr<LoadRecord>> rawFiles_;
    std::map<std::string, std::shared_ptr<BundleRecord>> openBundles_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    struct WriterHold {
        std::shared_ptr<CacheWriterLock> lock;  // set once an operation has taken the lock
    };
    std::weak_ptr<CacheWriterLock> writer_;
    std::weak_ptr<WriterHold> writerHold_;
};

}  // namespace bundles
