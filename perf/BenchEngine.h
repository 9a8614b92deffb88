#pragma once
// A headless engine for benchmarks: a manual clock over a scratch folder (content below it, data in
// it), removed with the object.
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/engine/Clock.h"
#include "platform/engine/Engine.h"

struct BenchEngine {
    std::filesystem::path folder;
    std::unique_ptr<engine::Engine> engine;
    BenchEngine() {
        std::random_device rd;
        folder = std::filesystem::temp_directory_path() / ("halcyra-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(folder);
        engine::EngineOptions opt;
        opt.contentFolder = folder / "content";
        opt.dataFolder = folder;
        opt.clock = std::make_shared<engine::ManualClock>();
        engine = std::make_unique<engine::Engine>(std::move(opt));
    }
    ~BenchEngine() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    BenchEngine(const BenchEngine&) = delete;
    BenchEngine& operator=(const BenchEngine&) = delete;
};
