#pragma once
// Test fixture: an engine on a manual clock over fresh temporary content and data folders, with every
// engine log entry captured. Every piece of state of one engine lives in it, so a test's engine
// starts clean, whatever an earlier test left (only the log switches of core/Log.h are the
// process's).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/tasks/Task.h"

namespace testing_support {

// A temporary folder removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Writes `text` to path()/rel (parent folders created) and returns the full path.
    std::filesystem::path Write(const std::string& rel, const std::string& text) const;

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& file);

// Registers what every layer above the engine contributes to scenes, as the launcher does before its
// first scene; TestEngine calls it. Idempotent.
void RegisterLayers();

class TestEngine {
public:
    // `device` sets the device facts of the engine (screen, language, platform, ...); `captureLog`
    // false leaves the log handler as it is; `configure` may change the options last (a file system
    // or workers of the test's own).
    explicit TestEngine(engine::DeviceInfo device = {}, bool captureLog = true,
                        const std::function<void(engine::EngineOptions&)>& configure = {});
    ~TestEngine();

    engine::Engine& engine() { return *engine_; }
    engine::Engine* operator->() { return engine_.get(); }
    engine::ManualClock& clock() { return *clock_; }
    engine::CapturingLogHandler& log() { return *log_; }
    std::shared_ptr<engine::CapturingLogHandler> logHandler() { return log_; }
    const TempDir& content() const { return content_; }
    const TempDir& data() const { return data_; }

    // Writes a file under the content folder's Resources/ ("config.json").
    std::filesystem::path WriteResource(const std::string& rel, const std::string& text) const;
    std::filesystem::path WriteStreamingAsset(const std::string& rel, const std::string& text) const;
    // Runs `n` frames of `dt` seconds each.
    void Frames(int n, double dt = 1.0 / 60.0) { engine_->StepFrames(n, dt); }
    // Runs frames of 1/60 s, with a short real pause after each (worker, pool and loopback-server
    // threads get time), until `done()` holds or `maxMillis` of real time have passed; true when it
    // holds. The one wait of the tests for work that ends on a later frame.
    bool RunUntil(const std::function<bool()>& done, int maxMillis = 20000);
    template <class T>
    bool RunUntil(const tasks::Task<T>& task, int maxMillis = 20000) {
        return RunUntil([&] { return task.IsCompleted(); }, maxMillis);
    }
    std::vector<std::string> Lines() const { return log_->Lines(); }

private:
    TempDir content_;
    TempDir data_;
    std::shared_ptr<engine::ManualClock> clock_;
    std::shared_ptr<engine::CapturingLogHandler> log_;
    std::shared_ptr<engine::ILogHandler> previousHandler_;
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace testing_support
