#pragma once
// Fixtures of the bundle tests that update and load real packages from a loopback server: versions of
// the package "Main" built by the package builder from a small source folder, their files served at
// /files/<root><name>, and remote services over a main and a fallback root of that server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/bundles/BundleManager.h"
#include "platform/bundles/PackageBuilder.h"
#include "support/TestEngine.h"
#include "support/TestHttpServer.h"

namespace bundles_test {

using namespace bundles;
using testing_support::TempDir;
using testing_support::TestEngine;
using testing_support::TestHttpServer;

inline const char* kServedRules = R"(raw Assets/Main/Dll
bundle scene Assets/Main/Scene
bundle config Assets/Main/Config
bundle extra Assets/Main/Extra
depends scene config
)";

// The files of one version: address (below the source folder) -> content. Every version holds the
// scene, so that scene loads can read it with its dependency.
inline std::map<std::string, std::string> SourceFiles(const std::string& text, const std::string& code, const std::string& extra) {
    return {{"Assets/Main/Scene/Game.scene", R"({"objects":[{"name":"FromBundle"}]})"},
            {"Assets/Main/Config/a.json", R"({"a":1})"},
            {"Assets/Main/Config/b.txt", text},
            {"Assets/Main/Extra/e.txt", extra},
            {"Assets/Main/Dll/Code.dll.bytes", code},
            {"Assets/Main/Dll/Same.dll.bytes", "unchanged in every version"}};
}

// Versions built into temporary folders, kept for the test's length.
struct Builds {
    std::vector<std::unique_ptr<TempDir>> folders;

    BuildResult Build(const std::string& version, const std::map<std::string, std::string>& files) {
        folders.push_back(std::make_unique<TempDir>());
        auto& src = *folders.back();
        for (auto& [address, content] : files) src.Write("src/" + address, content);
        BuildOptions o;
        o.sourceFolder = src.path() / "src";
        o.package = "Main";
        o.version = version;
        o.rules = GroupingRules::Parse(kServedRules, "rules");
        o.outputRoot = src.path() / "out";
        return BuildPackage(o);
    }
};

// The file name (bundle or raw file) that holds `address` in a build.
inline std::string FileOf(const BuildResult& build, const std::string& address) {
    auto* asset = build.manifest.FindAsset(address);
    EXPECT_NE(asset, nullptr) << address;
    return asset ? asset->bundle : std::string();
}

// Serves every file of a build at /files/<root><name>.
inline void Publish(TestHttpServer& server, const BuildResult& build, const std::string& root = "Main/") {
    for (auto& entry : std::filesystem::directory_iterator(build.packageFolder))
        server.Serve(root + entry.path().filename().string(), testing_support::ReadFile(entry.path()));
}

// Requests that reached the server for a path ending in "/" + fileName.
inline size_t RequestsFor(const TestHttpServer& server, const std::string& fileName) {
    size_t n = 0;
    for (auto& r : server.requests()) n += r.path.ends_with("/" + fileName);
    return n;
}

// Main root /files/Main, fallback root /files/fb/Main, for every kind of file.
class ServedRoots : public IRemoteServices {
public:
    explicit ServedRoots(TestHttpServer& server) : server_(server) {}
    std::string GetRemoteMainURL(const std::string& f) override { return server_.Url("/files/Main/" + f); }
    std::string GetRemoteFallbackURL(const std::string& f) override { return server_.Url("/files/fb/Main/" + f); }
    std::string GetRemoteVersionURL(const std::string& f) override { return GetRemoteMainURL(f); }
    std::string GetRemoteFallbackVersionURL(const std::string& f) override { return GetRemoteFallbackURL(f); }

private:
    TestHttpServer& server_;
};

// Worker threads and the loopback server answer in real time: frames run with a short real pause.
template <class Done>
void RunFramesUntil(TestEngine& t, Done done, int maxMs = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (!done() && std::chrono::steady_clock::now() < until) {
        t.Frames(1);
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done());
}

template <class Op>
void Await(TestEngine& t, const std::shared_ptr<Op>& op) {
    RunFramesUntil(t, [&] { return op->IsDone(); });
}

// The version request and the manifest update of what the server announces.
inline void UpdateManifest(TestEngine& t, BundlePackage& pkg) {
    auto v = pkg.RequestPackageVersion(true, 5);
    Await(t, v);
    ASSERT_EQ(v->Status(), OperationStatus::Succeeded) << v->Error();
    auto m = pkg.UpdatePackageManifest(v->PackageVersion(), 5);
    Await(t, m);
    ASSERT_EQ(m->Status(), OperationStatus::Succeeded) << m->Error();
}

inline void Initialise(TestEngine& t, BundlePackage& pkg, InitializeParameters parameters) {
    auto init = pkg.InitializeAsync(std::move(parameters));
    RunFramesUntil(t, [&] { return init.IsCompleted(); });
    ASSERT_EQ(pkg.InitializeStatus(), OperationStatus::Succeeded) << pkg.InitializeError();
}

inline AssetType TextType() { return AssetType::Of<engine::TextAsset>("engine::TextAsset"); }

inline std::string TextOf(const AssetHandle& h) {
    auto text = h.GetAssetObject<engine::TextAsset>();
    return text ? text->text() : std::string("<none: ") + h.LastError() + ">";
}

}  // namespace bundles_test
