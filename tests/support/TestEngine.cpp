/*
 * Supplies what tests need around an engine: throwaway folders, file helpers and a fixture that
 * prepares the clock, log handler and options before it builds the engine. Frames advance only
 * when a test asks for them, and RunUntil alternates them with short real pauses. Teardown runs
 * the other way round: the engine goes first, then the earlier log handler returns, and the
 * folders are removed last, as members.
 */
#include "support/TestEngine.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "assets/AssetsLayer.h"
#include "core/CoreLayer.h"
#include "hotload/HotloadLayer.h"
#include "ui/UiLayer.h"

namespace testing_support {

void RegisterLayers() {
    Halcyra::Core::RegisterCoreLayer();
    Halcyra::Core::RegisterAssetsLayer();
    Halcyra::Core::RegisterHotloadLayer();
    UI::Out::RegisterUiLayer();
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("halcyra-test-" + std::to_string(rd()) + std::to_string(rd()));
        // create_directory returns false when the folder exists already, so a name clash draws a
        // new name and two fixtures never share a folder.
        if (std::filesystem::create_directory(p)) {
            path_ = p;
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::string& rel, const std::string& text) const {
    auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    // Binary mode keeps line ends and encodings byte for byte, which tests that compare whole
    // files need.
    std::ofstream out(p, std::ios::binary);
    out << text;
    return p;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TestEngine::TestEngine(engine::DeviceInfo device, bool captureLog, const std::function<void(engine::EngineOptions&)>& configure) {
    RegisterLayers();
    clock_ = std::make_shared<engine::ManualClock>();
    log_ = std::make_shared<engine::CapturingLogHandler>();
    // Read before the capturing handler goes in; the destructor puts this one back even when
    // captureLog is false.
    previousHandler_ = engine::Debug::logHandler();
    if (captureLog) engine::Debug::SetLogHandler(log_);
    engine::EngineOptions opt;
    opt.contentFolder = content_.path();
    opt.dataFolder = data_.path();
    opt.clock = clock_;
    opt.device = std::move(device);
    // Runs after the defaults are set, so a test can override each of them.
    if (configure) configure(opt);
    engine_ = std::make_unique<engine::Engine>(std::move(opt));
}

TestEngine::~TestEngine() {
    // With capturing on, the handler is still installed while the engine shuts down, so lines
    // logged then do not reach the earlier handler.
    engine_.reset();
    engine::Debug::SetLogHandler(previousHandler_);
}

bool TestEngine::RunUntil(const std::function<bool()>& done, int maxMillis) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMillis);
    while (!done()) {
        // Tested after done(), so a condition that already holds succeeds even with maxMillis 0.
        if (std::chrono::steady_clock::now() > until) return false;
        Frames(1);
        if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

std::filesystem::path TestEngine::WriteResource(const std::string& rel, const std::string& text) const {
    return content_.Write("Resources/" + rel, text);
}

std::filesystem::path TestEngine::WriteStreamingAsset(const std::string& rel, const std::string& text) const {
    return content_.Write("StreamingAssets/" + rel, text);
}

}  // namespace testing_support
