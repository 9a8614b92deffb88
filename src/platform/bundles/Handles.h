#pragma once
// Handles of asset, raw-file and scene loads.
//
// A handle is returned at once by a load and finishes once: Succeeded with its content, or Failed
// with LastError (a missing asset, a damaged bundle, a wrong type). Task() completes when it has
// finished, in either outcome, on the main loop. While a handle is valid it holds one reference on
// its asset (and through it on the asset's bundle and that bundle's dependencies); Release gives the
// reference back (once; later calls do nothing) and makes the handle invalid. Dropping a handle
// without Release keeps the reference: the asset stays loaded until the package is destroyed (an
// asset of a manifest that an update has replaced since goes with the last handle that holds it).
//
// Threads: handles are main-thread objects.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/bundles/Status.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/tasks/Task.h"

namespace bundles {

// The asset type a load asks for: a name for log lines and a test of the built object. Any() (the
// engine's base asset type, full name "engine::Asset") accepts every object.
struct AssetType {
    std::string fullName;
    bool (*accepts)(const engine::Asset&) = nullptr;

    template <class T>
    static AssetType Of(std::string fullName) {
        return {std::move(fullName), [](const engine::Asset& a) {
                    if constexpr (std::is_same_v<T, engine::Asset>) {
                        return true;
                    } else {
                        return dynamic_cast<const T*>(&a) != nullptr;
                    }
                }};
    }
    static AssetType Any() { return Of<engine::Asset>("engine::Asset"); }
};

struct LoadRecord;

class HandleBase {
public:
    virtual ~HandleBase() = default;
    HandleBase(const HandleBase&) = delete;
    HandleBase& operator=(const HandleBase&) = delete;

    OperationStatus Status() const { return status_; }
    bool IsDone() const { return status_ == OperationStatus::Succeeded || status_ == OperationStatus::Failed; }
    const std::string& LastError() const { return error_; }
    bool IsValid() const { return record_ != nullptr; }
    // Completes when the handle has finished.
    tasks::Task<void> Task() const { return done_.task(); }
    void Release();

    // --- used by the package
    HandleBase(std::shared_ptr<LoadRecord> record);
    const std::shared_ptr<LoadRecord>& record() const { return record_; }
    void Finish(OperationStatus status, std::string error);

private:
    std::shared_ptr<LoadRecord> record_;
    OperationStatus status_ = OperationStatus::Processing;
    std::string error_;
    tasks::CompletionSource<void> done_;
};

class AssetHandle : public HandleBase {
public:
    AssetHandle(std::shared_ptr<LoadRecord> record, AssetType type) : HandleBase(std::move(record)), type_(std::move(type)) {}
    // The loaded object, of the asked type; none while loading, after a failure or after Release.
    std::shared_ptr<engine::Asset> AssetObject() const;
    template <class T>
    std::shared_ptr<T> GetAssetObject() const {
        return std::dynamic_pointer_cast<T>(AssetObject());
    }
    const AssetType& type() const { return type_; }

private:
    AssetType type_;
};

class RawFileHandle : public HandleBase {
public:
    using HandleBase::HandleBase;
    // The file's bytes (empty while loading, after a failure or after Release).
    std::span<const uint8_t> GetRawFileData() const;
    std::string GetRawFileText() const;
    // The file's path when it is stored as a file of its own (raw files), else empty.
    std::string GetRawFilePath() const;
};

class SceneHandle : public HandleBase {
public:
    using HandleBase::HandleBase;
    // The loaded scene (valid after success).
    const engine::Scene& SceneObject() const { return scene_; }
    void SetScene(engine::Scene s) { scene_ = std::move(s); }

private:
    engine::Scene scene_;
};

}  // namespace bundles
