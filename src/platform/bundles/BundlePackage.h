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
// Web play mode: the bundles of the active manifest are fetched when a load needs them. An
// asynchronous load (asset, raw file or scene) whose bundle, or a bundle that one depends on, is not
// in the web cache fetches it first through the package's remote services (BundleFetch.h: the main
// URL, then the fallback URL; size and SHA-256 checked before the file enters the cache), then reads
// it as from the cache. A fetch holds the cache's writer lock (PackageCache.h), shared with the
// package's update operations; while another process holds it the fetch waits as they do, and past
// the bound it fails. A fetch that fails fails the load with the fetch's error text, and the next
// load that needs the bundle tries again. Loads that need a bundle while it is being fetched wait for
// that one fetch. A synchronous load never fetches, since it would hold the main thread on the
// network: when a bundle it needs is not in the web cache it fails at once, with an error saying that
// the asset must be loaded asynchronously first; once an asynchronous load has brought the bundle,
// synchronous loads of every asset in it succeed.
//
// Updates from the resource servers (version request, manifest update, downloader): see
// UpdateOperations.h for their contract. When a manifest update makes another manifest active, every
// later load resolves against it. A loaded asset or raw file whose address the new manifest keeps in
// the same files (same bundle names, sizes and SHA-256, dependencies alike) stays loaded as it is;
// every other record (and every failed one) is let go: the handles that hold it keep its content
// until they are released, and the next load of that address reads it from the new manifest's files.
//
// Threads: every member is a main-thread call.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Status.h"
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

class PackageHost;

enum class LocalPhysicsMode { None };

enum class BundleLocation { Missing, Builtin, Cache, Editor };

// Where each bundle of a manifest is, by its position in the manifest's bundles.
using BundleLocations = std::vector<BundleLocation>;

// Where each bundle of `active` is: the cache (right size; others are removed), else the built-in copy
// when it holds the same file, else missing. Answers a warning line when the scan had to check the
// cached files' digests (PackageCache::Scan), else nothing.
std::optional<std::string> LocateBundles(const Manifest& active, const PackageCache& cache, const Manifest* builtin,
                                         BundleLocations& locations);

class BundlePackage {
public:
    BundlePackage(PackageHost& host, std::string name);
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
    // The file of a bundle of the active manifest where LocationOf says it is; empty when missing.
    std::filesystem::path PathOfBundle(const std::string& bundleName) const;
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
    // The writer lock when this package holds it already, else one try to take it without a log
    // line (none while another holder has it). Raises like TakeCacheWriter, but for the bound.
    std::shared_ptr<CacheWriterLock> TryCacheWriter();
    // The writer lock, waiting for it as TakeCacheWriter says (one try at each frame): the lock, or
    // none with `status` saying why not (the package went away, or TakeCacheWriter raised).
    struct CacheWriterTaken {
        std::shared_ptr<CacheWriterLock> lock;
        engine::Status status;
        bool waited = false;  // another holder had it first
    };
    tasks::Task<CacheWriterTaken> AwaitCacheWriter();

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

    // Seconds without a byte after which a web play mode fetch fails (BundleFetch.h).
    static constexpr int kFetchTimeoutSeconds = 60;

private:
    struct Job;
    struct JobResult;
    struct Fetch;
    using PendingFetches = std::vector<std::pair<std::shared_ptr<BundleRecord>, std::shared_ptr<Fetch>>>;
    // A load's record, or why there is none (package not initialised, address not in it).
    struct Lookup {
        std::shared_ptr<LoadRecord> record;
        engine::Status status;
    };
    // The manifest's entry of `address`, or why a load of it fails.
    struct Loadable {
        const ManifestAsset* asset = nullptr;
        engine::Status status;
    };
    Loadable FindLoadable(const std::string& address) const;
    Lookup RecordFor(const std::string& address, bool raw);
    // The asset's bundle and the bundles it depends on, dependencies first, each counted once more.
    void AttachBundles(LoadRecord& record, const ManifestAsset& asset);
    // Reads the record's asset on the calling thread unless it is loaded already (synchronous loads).
    void LoadNow(const std::shared_ptr<LoadRecord>& record);
    std::shared_ptr<Job> MakeJob(const LoadRecord& record) const;
    static JobResult RunJob(const Job& job);
    void Complete(const std::shared_ptr<LoadRecord>& record, uint64_t generation, JobResult result);
    void FinishHandle(HandleBase& handle, const LoadRecord& record);
    void StartAsync(const std::shared_ptr<LoadRecord>& record, int priority);
    // A handle's load: failed with the lookup's status when there is no record, else loaded on this
    // thread (CompleteNow) or finished at once when loaded, else queued on the record's read
    // (CompleteLater).
    void CompleteNow(HandleBase& handle, const Lookup& lookup);
    void CompleteLater(const std::shared_ptr<HandleBase>& handle, const Lookup& lookup, int priority);
    void ApplyInit(struct InitResult result);
    std::shared_ptr<BundleRecord> BundleFor(const ManifestBundle& bundle);
    // Reads the record on a worker and hands the result to `done` on the main loop; in the web play
    // mode the bundles it needs that are not in the web cache are fetched first.
    void ReadWhenLocal(const std::shared_ptr<LoadRecord>& record, int priority, std::function<void(JobResult)> done);
    void ReadOnWorker(const std::shared_ptr<LoadRecord>& record, int priority, std::function<void(JobResult)> done);
    tasks::Task<void> ReadAfterFetches(std::shared_ptr<bool> alive, std::shared_ptr<LoadRecord> record, PendingFetches fetches,
                                       int priority, std::function<void(JobResult)> done);
    // Web play mode with remote services: bundles not in the cache are fetched by the loads.
    bool FetchesOnDemand() const;
    // The fetch of `bundle` in flight, or a new one.
    std::shared_ptr<Fetch> FetchOf(const ManifestBundle& bundle);
    tasks::Task<void> RunFetch(std::shared_ptr<bool> alive, std::shared_ptr<Fetch> fetch, ManifestBundle bundle);
    // The bundle's position in the active manifest (SIZE_MAX when it has none), and its location set.
    size_t PositionOf(const std::string& bundleName) const;
    void SetLocation(const std::string& bundleName, BundleLocation where);
    // Makes `manifest` active: bundles located again, records that it resolves otherwise let go.
    void ActivateManifest(std::shared_ptr<const Manifest> manifest);
    // The record's address resolves to the same open bundles in the active manifest.
    bool StillResolves(const LoadRecord& record) const;

    // --- what the update operations reach back into (PackageUpdateSite.h)
    PackageUpdateSite UpdateSite();
    // Makes `active` (written to the cache) the manifest, with its log line.
    void ActivateUpdated(std::shared_ptr<const Manifest> active);
    // A bundle of the active manifest was verified into the cache.
    void NoteCached(const std::string& bundleName);

    PackageHost& host_;
    std::string name_;
    int failedVersionRequests_ = 0;
    OperationStatus initStatus_ = OperationStatus::None;
    std::string initError_;
    std::optional<tasks::Task<void>> initTask_;
    std::optional<InitializeParameters> parameters_;
    std::shared_ptr<const Manifest> manifest_;
    std::optional<PackageCache> cache_;
    // Holds the cache, the built-in copy and the package folders (the manager's cache options, else
    // the engine's file system); read by load jobs on workers.
    files::FileSystem* files_ = &files::Disk();
    std::shared_ptr<const Manifest> builtin_;  // host mode: the built-in copy's manifest, when usable
    std::filesystem::path builtinRoot_;
    // Where each bundle of the active manifest is, by position; its file's path follows from that
    // (PathOfBundle), so that neither a path nor a name per bundle is kept.
    BundleLocations locations_;
    std::filesystem::path folder_;  // the package folder of the editor simulation and offline modes
    std::map<std::string, std::shared_ptr<LoadRecord>> assets_;
    std::map<std::string, std::shared_ptr<LoadRecord>> rawFiles_;
    std::map<std::string, std::shared_ptr<BundleRecord>> openBundles_;
    std::map<std::string, std::shared_ptr<Fetch>> fetches_;  // web play mode: bundles being fetched
    // True until the destructor runs (main thread). Work that may end after the package (coroutines,
    // worker results handed back to the main loop) holds a copy and reads it on the main thread before
    // it touches the package; nothing reads it on another thread.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    struct WriterHold {
        std::shared_ptr<CacheWriterLock> lock;  // set once an operation has taken the lock
    };
    std::weak_ptr<CacheWriterLock> writer_;
    std::weak_ptr<WriterHold> writerHold_;
};

}  // namespace bundles
