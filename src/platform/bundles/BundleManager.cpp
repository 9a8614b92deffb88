/*
 * Keeps the named packages and connects them to the engine: default folders, scene building,
 * worker jobs, logging and a step per frame. A package hands a job to RunOnWorker, and the
 * function that the job returns runs on the main thread in a later Step. The constructor hooks
 * Step into the engine and the destructor unhooks it, so the engine has to outlive the manager.
 */
#include "platform/bundles/BundleManager.h"

#include "platform/bundles/AssetBundle.h"
#include "platform/bundles/PackageBuilder.h"
#include "platform/base/Debug.h"
#include "platform/base/Guarded.h"
#include "platform/base/LogEscape.h"
#include "platform/tasks/ThreadPool.h"

namespace bundles {

BundleManager::BundleManager(engine::Engine& engine)
    : engine_(engine), work_(std::make_shared<BundleWorkers>(tasks::WorkersOf(engine))) {
    RegisterDownloadLoader();
    // Scenes held in bundles are built by the engine from their bytes.
    sceneLoader_ = [&engine](const std::string& name, std::span<const uint8_t> bytes, engine::LoadSceneMode mode) {
        return engine.LoadSceneFromBytes(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mode);
    };
    engine_.SetFrameStep(engine::FrameStep::SecondContinuation, [this] { Step(); });
}

BundleManager::~BundleManager() {
    // The step is unhooked first, so no frame can call into a manager being destroyed. The queue
    // is closed while the packages still exist, because queued jobs may refer to them; the members
    // are destroyed only after this body.
    engine_.SetFrameStep(engine::FrameStep::SecondContinuation, {});
    work_->Close();
}

BundlePackage* BundleManager::FindPackage(const std::string& name) const {
    auto it = packages_.find(name);
    return it == packages_.end() ? nullptr : it->second.get();
}

BundlePackage* BundleManager::GetPackage(const std::string& name) {
    if (auto* p = FindPackage(name)) return p;
    LogWarning("GetPackage: no package named \"" + Printable(name) + "\"");
    return nullptr;
}

BundlePackage& BundleManager::CreatePackage(const std::string& name) {
    CheckPlainFileName(name, "package name");
    if (FindPackage(name)) throw engine::InvalidOperationException("Package " + name + " exists already");
    // The package is held by pointer, so the returned reference and the default package stay valid
    // while others are added to the map.
    auto& slot = packages_[name];
    slot = std::make_unique<BundlePackage>(*this, name);
    return *slot;
}

std::filesystem::path BundleManager::DefaultBuiltinRoot() const { return engine_.streamingFolder() / kCacheFolderName; }
std::filesystem::path BundleManager::DefaultCacheRoot() const { return engine_.persistentDataPath() / kCacheFolderName; }

std::filesystem::path BundleManager::SimulateBuild(const std::string& package) {
    // The name becomes part of a folder path and of the rules file's name below.
    CheckPlainFileName(package, "package name");
    if (simulateSourceRoot_.empty())
        throw engine::InvalidOperationException("Simulated build of " + package +
                                                ": no folder of package sources is set (BundleManager::set_simulateSourceRoot)");
    BuildOptions o;
    o.sourceFolder = simulateSourceRoot_ / package;
    o.package = package;
    o.version = kSimulatedVersion;
    auto rules = simulateSourceRoot_ / (package + ".rules");
    std::error_code ec;
    // A rules file whose presence cannot be determined counts as absent, because the error code
    // form does not raise.
    if (std::filesystem::exists(rules, ec)) o.rules = GroupingRules::ReadFile(rules);
    o.outputRoot = engine_.persistentDataPath() / "SimulatedBuild";
    o.level = 1;
    auto result = BuildPackage(o);
    Log("Simulated build of " + package + ": " + std::to_string(result.manifest.bundles.size()) + " bundles, " +
        std::to_string(result.manifest.assets.size()) + " assets in " + result.packageFolder.string());
    return result.packageFolder;
}

void BundleManager::RunOnWorker(int priority, std::function<std::function<void()>()> job) { work_->Run(priority, std::move(job)); }

// Completions run before the steppers, so a stepper sees the results of this frame's finished
// work.
void BundleManager::Step() {
    work_->RunCompletions();
    // Steppers added while these run wait for the next step.
    std::vector<std::function<bool()>> steppers;
    // A stepper may call AddStepper; swapping the list out keeps that from changing the vector
    // being walked. `again` starts as false, so a stepper stays only when it answers true, and it
    // then goes behind those added during the run.
    steppers.swap(steppers_);
    for (auto& s : steppers) {
        bool again = false;
        engine::Guarded([&] { again = s(); });
        if (again) steppers_.push_back(std::move(s));
    }
}

size_t BundleManager::pendingWork() const { return work_->pending(); }

void BundleManager::Log(const std::string& message) { engine::Debug::Log("[bundles] " + engine::EscapeForLog(message)); }
void BundleManager::LogWarning(const std::string& message) { engine::Debug::LogWarning("[bundles] " + engine::EscapeForLog(message)); }
void BundleManager::LogError(const std::string& message) { engine::Debug::LogError("[bundles] " + engine::EscapeForLog(message)); }

}  // namespace bundles
