// Cost of building the start window's view from its package and of the host's text view of it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "BuildSettings.h"
#include "platform/engine/Engine.h"
#include "platform/gui/Widgets.h"
#include "platform/gui/Package.h"
#include "platform/gui/Root.h"
#include "platform/gui/Window.h"

namespace {

// Both benchmarks share one engine over a temporary content folder holding a copy of one package
// file. They reach the package through static gui calls, not through `eng`, so the fixture must be
// built before either loop runs.
struct Fixture {
    std::filesystem::path content = std::filesystem::temp_directory_path() / "halcyra-bench-gui";
    std::unique_ptr<engine::Engine> eng;
    Fixture() {
        std::filesystem::create_directories(content / "Resources/UIRes");
        // The folder name is the same on every run, so an earlier copy may remain; without
        // overwrite_existing, copy_file would throw on it.
        std::filesystem::copy_file(std::filesystem::path(HALCYRA_SOURCE_DIR) / "demo/content/Resources/UIRes/Const_Com_Start.json",
                                   content / "Resources/UIRes/Const_Com_Start.json",
                                   std::filesystem::copy_options::overwrite_existing);
        engine::EngineOptions o;
        o.contentFolder = content;
        o.dataFolder = content / "data";
        o.clock = std::make_shared<engine::ManualClock>();
        eng = std::make_unique<engine::Engine>(std::move(o));
        gui::Package::AddPackage("UIRes/Const_Com_Start");
    }
};

// Built on the first call, which each benchmark makes before its loop to keep set-up untimed.
Fixture& F() {
    static Fixture f;
    return f;
}

void BM_CreateLoginWindow(benchmark::State& state) {
    F();
    // The result is a temporary, so its release is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(gui::Package::CreateObject("Const_Com_Start", "LoginWindow"));
}
BENCHMARK(BM_CreateLoginWindow);

void BM_DescribeView(benchmark::State& state) {
    F();
    auto w = std::make_shared<gui::Window>();
    w->set_contentPane(std::dynamic_pointer_cast<gui::Panel>(gui::Package::CreateObject("Const_Com_Start", "LoginWindow")));
    w->Show();
    for (auto _ : state) benchmark::DoNotOptimize(gui::Root::Inst().DescribeView());
    // The library may call this function repeatedly to settle the iteration count, so each call
    // hides its own window.
    w->HideImmediately();
}
BENCHMARK(BM_DescribeView);

}  // namespace

BENCHMARK_MAIN();
