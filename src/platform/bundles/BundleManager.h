#pragma once
// The asset-bundle manager of one engine: the registry of named packages, the worker queue of their
// loads, the simulated build of the editor play mode and the manager's own log.
//
// Engine-owned service (Engine::GetService<BundleManager>()). Its per-frame step runs in the engine's
// continuation phase (Engine.h, frame order): work finished on worker threads completes there, on the
// main thread, in the order it finished.
//
// Folders (defaults of the play-mode parameters, PlayModes.h):
//   built-in root   <content>/StreamingAssets/Bundles   (the built-in copy: <root>/<Package>/)
//   cache root      <persistent data>/Bundles            (PackageCache.h: <root>/<Package>/)
//   simulated build <persistent data>/SimulatedBuild     built from <simulate source root>/<Package>/
//                   with the rules file <simulate source root>/<Package>.rules when present
// The web play mode's cache root is "<user data>/__GAME_FILE_CACHE/" + kCacheFolderName.
//
// The manager's log lines go to the engine log with the prefix "[bundles] "; a look-up of a missing
// package writes "[bundles] GetPackage: no package named \"<name>\"" as a warning.
//
// The manager is its packages' host (PackageHost.h): what a package needs of it, it reaches through
// that interface, so that the package side does not include this header.
//
// Threads: every member is a main-thread call, except that RunOnWorker's jobs run on the engine's
// workers (tasks::WorkersOf: the options' workers, else the process's thread pool) and the Workers
// handle (BundleWorkers.h) may be used on any thread. The destructor waits for jobs in flight; their
// completions are dropped.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bundles/BundlePackage.h"
#include "platform/bundles/BundleWorkers.h"
#include "platform/bundles/PackageHost.h"
#include "platform/bundles/UpdateOperations.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Service.h"

namespace bundles {

class BundleManager : public engine::Service, public PackageHost {
public:
    static constexpr const char* kCacheFolderName = "Bundles";
    static constexpr const char* kSimulatedVersion = "Simulate";

    explicit BundleManager(engine::Engine& engine);
    ~BundleManager() override;

    engine::Engine& engine() override { return engine_; }

    // The package, or none (writing the manager's log line).
    BundlePackage* GetPackage(const std::string& name);
    // The package, or none, without a log line.
    BundlePackage* FindPackage(const std::string& name) const;
    // Raises engine::InvalidOperationException when a package of that name exists, and
    // PackageFormatException when the name is not a plain file name.
    BundlePackage& CreatePackage(const std::string& name);
    void SetDefaultPackage(BundlePackage& package) { default_ = &package; }
    BundlePackage* GetDefaultPackage() const { return default_; }

    std::filesystem::path DefaultBuiltinRoot() const override;
    std::filesystem::path DefaultCacheRoot() const override;
    // The folder of package sources that the editor simulation builds packages from (<root>/<package>/
    // and the rules <root>/<package>.rules); none by default: the host sets it, and a simulated build
    // without one raises engine::InvalidOperationException.
    const std::filesystem::path& simulateSourceRoot() const { return simulateSourceRoot_; }
    void set_simulateSourceRoot(std::filesystem::path root) { simulateSourceRoot_ = std::move(root); }
    // Options of the caches that packages make when they initialise (tests: a pretended free space).
    // A package reads and writes its files through their file system, the engine's when none is set.
    const CacheOptions& cacheOptions() const override { return cacheOptions_; }
    void set_cacheOptions(CacheOptions options) { cacheOptions_ = std::move(options); }
    // Runs `step` at every manager step, on the main thread, until it answers false.
    void AddStepper(std::function<bool()> step) override { steppers_.push_back(std::move(step)); }

    // Builds <simulate source root>/<package>/ into the simulated-build folder (version "Simulate")
    // and returns the package folder. Raises like BuildPackage (PackageBuilder.h).
    std::filesystem::path SimulateBuild(const std::string& package) override;

    // The scene loader (PackageHost::SceneLoader); default: Engine::LoadSceneFromBytes.
    void SetSceneLoader(SceneLoader loader) { sceneLoader_ = std::move(loader); }
    const SceneLoader& sceneLoader() const override { return sceneLoader_; }

    // Runs `job` on a pool thread (higher priority first); the function it returns runs on the main
    // thread at the next step.
    void RunOnWorker(int priority, std::function<std::function<void()>()> job) override;

    // The manager's worker queue (BundleWorkers.h) as a handle that other threads may keep and use.
    using Workers = BundleWorkers;
    const std::shared_ptr<Workers>& workers() const override { return work_; }

    // Options of the downloaders made afterwards (UpdateOperations.h).
    const DownloadOptions& downloadOptions() const override { return downloadOptions_; }
    void set_downloadOptions(DownloadOptions options) { downloadOptions_ = options; }
    // The per-frame step.
    void Step();
    // Jobs queued or running plus completions not yet run.
    size_t pendingWork() const;

    void Log(const std::string& message) override;
    void LogWarning(const std::string& message) override;
    void LogError(const std::string& message) override;

private:
    engine::Engine& engine_;
    std::map<std::string, std::unique_ptr<BundlePackage>> packages_;
    BundlePackage* default_ = nullptr;
    std::filesystem::path simulateSourceRoot_;
    SceneLoader sceneLoader_;
    CacheOptions cacheOptions_;
    std::vector<std::function<bool()>> steppers_;
    DownloadOptions downloadOptions_;
    std::shared_ptr<Workers> work_;
};

}  // namespace bundles
