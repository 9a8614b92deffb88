#pragma once
// What a package (BundlePackage.h), its update operations (UpdateOperations.h) and its on-demand
// fetches (BundleFetch.h) need of the manager that owns them: the engine, the default folders, the
// options of caches and downloads, the simulated build, the scene loader, the worker queue, the
// manager's steppers and its log. BundleManager (BundleManager.h) is the host; the package side
// includes only this, so that it does not depend on the manager that holds it.
//
// Threads: main thread, except workers(), whose queue any thread may use (BundleWorkers.h).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/bundles/BundleWorkers.h"
#include "platform/bundles/PackageCache.h"
#include "platform/bundles/UpdateOperations.h"
#include "platform/engine/Engine.h"

namespace bundles {

class PackageHost {
public:
    // Builds a scene from a scene file's bytes (name without ".scene"); raises when it cannot.
    using SceneLoader = std::function<engine::Scene(const std::string& name, std::span<const uint8_t> bytes, engine::LoadSceneMode mode)>;

    virtual engine::Engine& engine() = 0;
    virtual std::filesystem::path DefaultBuiltinRoot() const = 0;
    virtual std::filesystem::path DefaultCacheRoot() const = 0;
    virtual const CacheOptions& cacheOptions() const = 0;
    virtual const DownloadOptions& downloadOptions() const = 0;
    // Builds the package's sources for the editor simulation and returns the package folder.
    virtual std::filesystem::path SimulateBuild(const std::string& package) = 0;
    virtual const SceneLoader& sceneLoader() const = 0;
    // Runs `job` on a worker (higher priority first); the function it returns runs on the main thread
    // at the host's next step.
    virtual void RunOnWorker(int priority, std::function<std::function<void()>()> job) = 0;
    virtual const std::shared_ptr<BundleWorkers>& workers() const = 0;
    // Runs `step` at every step of the host, on the main thread, until it answers false.
    virtual void AddStepper(std::function<bool()> step) = 0;
    // Lines of the host's log.
    virtual void Log(const std::string& message) = 0;
    virtual void LogWarning(const std::string& message) = 0;
    virtual void LogError(const std::string& message) = 0;

protected:
    ~PackageHost() = default;
};

}  // namespace bundles
