#pragma once
// Fixtures of the asset-service tests: an engine with an Updater from a scene file and a package
// "Main" built by the package builder (built-in copy for Standalone and Remote, source folder for the
// editor simulation), and the framework log lines without their stamp.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "assets/AssetMgr.h"
#include "assets/Updater.h"
#include "platform/bundles/BundleManager.h"
#include "platform/bundles/BundlePackage.h"
#include "platform/bundles/PackageBuilder.h"
#include "support/TestEngine.h"

namespace assets_test {

using Halcyra::Core::AssetMgr;
using Halcyra::Core::AssetTypeOf;
using Halcyra::Core::Updater;
using testing_support::TempDir;
using testing_support::TestEngine;

inline const char* kRules = R"(raw Assets/HotUpdateResources/Main/Dll
bundle scene Assets/HotUpdateResources/Main/Scene
bundle ui Assets/HotUpdateResources/Main/UIRes
bundle common Assets/HotUpdateResources/Main/Config
depends scene common
)";
inline const std::string kMain = "Assets/HotUpdateResources/Main/";

inline void WriteSource(const TempDir& dir, const std::filesystem::path& root) {
    auto w = [&](const std::string& rel, const std::string& text) { dir.Write((root / rel).string(), text); };
    w(kMain + "Scene/Game.scene", R"({"objects":[{"name":"FromBundle"}]})");
    w(kMain + "Scene/Extra.scene", R"({"objects":[{"name":"ExtraObject"}]})");
    w(kMain + "Config/a.json", R"({"a":1})");
    w(kMain + "Config/b.txt", "bee");
    w(kMain + "Config/d.asset", R"({"rows":[1,2,3]})");
    w(kMain + "Config/Box.template", R"({"name":"Box","components":[{"type":"TextLabel"}]})");
    w(kMain + "Config/Hot_Art_Pet_atlas0", "atlas bytes");
    w(kMain + "Dll/HotUpdate.dll.bytes", "encrypted module");
    w(kMain + "Dll/HotUpdate.pdb.bytes", "symbols");
}

// Messages of the framework log (stamp removed), warnings and errors included, in order.
inline std::vector<std::string> Messages(const TestEngine& t) {
    std::vector<std::string> out;
    for (const std::string& line : const_cast<TestEngine&>(t).Lines()) {
        for (const char* tag : {"[Halcyra Warnning", "[Halcyra Error", "[Halcyra"}) {
            auto at = line.find(tag);
            if (at == std::string::npos) continue;
            auto close = line.find(']', at);
            std::string rest = line.substr(close + 1);
            if (rest.rfind("</color> ", 0) == 0) rest = rest.substr(9);
            out.push_back(rest);
            break;
        }
    }
    return out;
}

inline size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (auto& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

inline bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) { return CountPrefix(lines, prefix) > 0; }

inline int IndexOfPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

// Worker threads read the bundles: frames run (TestEngine::RunUntil) until the task has completed.
template <class T>
void RunUntil(TestEngine& t, const tasks::Task<T>& task) {
    ASSERT_TRUE(t.RunUntil(task));
}

inline void RunWhile(TestEngine& t, const std::function<bool()>& busy) {
    ASSERT_TRUE(t.RunUntil([&] { return !busy(); }));
}

// Loads a scene holding an Updater with these fields (a JSON object's members).
inline void LoadUpdaterScene(TestEngine& t, const std::string& fields, const std::string& sceneName = "Start") {
    t->LoadSceneFromBytes(sceneName,
                          R"({"objects":[{"name":"Updater","components":[{"type":"Updater","fields":{)" + fields + "}}]}]}");
}

// An engine with an Updater in `mode` and the package "Main" built: its built-in copy under
// StreamingAssets, and its source folder for the editor simulation.
struct PackageFixture {
    TestEngine t;
    TempDir src;
    TempDir out;
    bundles::BundleManager& mgr = t->GetService<bundles::BundleManager>();

    // `moreSources` may add files to the package's source folder (under src/Main) before it is built.
    explicit PackageFixture(const std::string& mode = "Standalone", const std::string& moreFields = "",
                            const std::function<void(const TempDir& src)>& moreSources = {}) {
        WriteSource(src, "Main");
        if (moreSources) moreSources(src);
        bundles::BuildOptions o;
        o.sourceFolder = src.path() / "Main";
        o.package = "Main";
        o.version = "1.0.0";
        o.rules = bundles::GroupingRules::Parse(kRules, "rules");
        o.outputRoot = out.path();
        o.builtinRoot = t->streamingFolder() / "Bundles";
        bundles::BuildPackage(o);
        mgr.set_simulateSourceRoot(src.path());
        LoadUpdaterScene(t, R"("releaseMode":")" + mode + "\"" + moreFields);
    }

    // Sets the package up and runs frames until that has ended.
    void SetUp(const std::string& name = "Main") {
        auto task = AssetMgr::SetUpPackage(name);
        RunUntil(t, task);
    }

    template <class T>
    T Await(const tasks::Task<T>& task) {
        RunUntil(t, task);
        return task.GetResult();
    }
};

// The package "Main" in Standalone mode, set up, with the set-up's log lines cleared.
struct LoadedPackage : PackageFixture {
    LoadedPackage() : PackageFixture("Standalone") {
        SetUp();
        t.log().Clear();
    }
    bundles::BundlePackage& pkg() { return *mgr.FindPackage("Main"); }
};

}  // namespace assets_test
