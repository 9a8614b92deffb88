#pragma once
// A headless engine for benchmarks over a scratch folder (content below it, data in it), removed with
// the object. By default on a manual clock, frames stepped back to back; with a real clock,
// RunPaced runs frames at the desktop host's pacing (Engine::Run: the device's target frame rate, 60
// frames a second by default, sleeping until each frame is due), so that work bound to frames shows in what a benchmark measures.
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/engine/Clock.h"
#include "platform/engine/Engine.h"

struct BenchEngine {
    enum class Clock { Manual, Real };

    std::filesystem::path folder;
    std::unique_ptr<engine::Engine> engine;
    explicit BenchEngine(Clock clock = Clock::Manual) {
        std::random_device rd;
        folder = std::filesystem::temp_directory_path() / ("halcyra-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(folder);
        engine::EngineOptions opt;
        opt.contentFolder = folder / "content";
        opt.dataFolder = folder;
        if (clock == Clock::Manual) opt.clock = std::make_shared<engine::ManualClock>();
        engine = std::make_unique<engine::Engine>(std::move(opt));
    }
    ~BenchEngine() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    BenchEngine(const BenchEngine&) = delete;
    BenchEngine& operator=(const BenchEngine&) = delete;

    // Frames back to back until `done()` (at most `maxFrames`).
    template <class Done>
    void RunUntil(Done done, long maxFrames = 100000000) {
        for (long i = 0; i < maxFrames && !done(); ++i) {
            if (engine->manualClock())
                engine->Step(1.0 / 60.0);
            else
                engine->RunFrame();
        }
    }

    // Frames at the host's pacing until `done()` (tested after each frame) or `limit` has passed;
    // the number of frames run. Needs the real clock.
    template <class Done>
    long RunPaced(Done done, std::chrono::seconds limit = std::chrono::seconds(600)) {
        const int fps = engine->device().targetFrameRate > 0 ? engine->device().targetFrameRate : 60;
        const auto frame = std::chrono::nanoseconds(1'000'000'000LL / fps);
        const auto end = std::chrono::steady_clock::now() + limit;
        auto next = std::chrono::steady_clock::now();
        long frames = 0;
        while (std::chrono::steady_clock::now() < end) {
            engine->RunFrame();
            ++frames;
            if (done()) break;
            next += frame;
            auto now = std::chrono::steady_clock::now();
            if (next > now)
                std::this_thread::sleep_until(next);
            else
                next = now;
        }
        return frames;
    }
};
