#include <gtest/gtest.h>

#include <fstream>

#include "assets/AssetsTestUtil.h"
#include "hotload/DllMgr.h"

using namespace assets_test;
using Halcyra::Core::DllMgr;

namespace {

using Loaded = LoadedPackage;

std::string Text(const std::optional<std::vector<uint8_t>>& b) { return b ? std::string(b->begin(), b->end()) : "<absent>"; }
// The message of the file-not-found error that the task ends with.
template <class T>
std::string NotFoundMessage(Loaded& f, const tasks::Task<T>& task) {
    RunUntil(f.t, task);
    try {
        task.GetResult();
    } catch (const engine::FileNotFoundException& e) {
        return e.Message();
    }
    return "<no error>";
}
std::optional<std::vector<uint8_t>> CopyOf(const std::shared_ptr<const std::vector<uint8_t>>& b) {
    return b ? std::optional<std::vector<uint8_t>>(*b) : std::nullopt;
}

}  // namespace

TEST(DllMgrBytesTest, PlayerReadsTheTextAssetsThroughTheQueue) {
    Loaded f;
    EXPECT_EQ(Text(f.Await(DllMgr::GetDllBytes("HotUpdate.dll", false))), "encrypted module");
    EXPECT_EQ(Text(f.Await(DllMgr::GetDllBytes("HotUpdate.dll.bytes", false))), "encrypted module");
    EXPECT_EQ(CountPrefix(Messages(f.t), "Load asset in queue: " + kMain + "Dll/HotUpdate.dll.bytes engine::TextAsset"), 2u);
    EXPECT_EQ(Text(f.Await(DllMgr::GetPdbBytes("HotUpdate", false))), "symbols");

    EXPECT_EQ(NotFoundMessage(f, DllMgr::GetDllBytes("Absent.dll", false)),
              "DLL not found in: " + kMain + "Dll/Absent.dll.bytes");
    EXPECT_EQ(NotFoundMessage(f, DllMgr::GetPdbBytes("Absent", false)),
              "Pdb not found in: " + kMain + "Dll/Absent.pdb.bytes");
}

TEST(DllMgrBytesTest, TheSharedBytesAreTheCachedAssetsOwnAndOutliveItsRelease) {
    Loaded f;
    const std::string path = kMain + "Dll/HotUpdate.dll.bytes";
    auto shared = f.Await(DllMgr::GetDllBuffer("HotUpdate.dll", false));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(std::string(shared->begin(), shared->end()), "encrypted module");
    auto handle = AssetMgr::GetAssetHandle(path);
    ASSERT_NE(handle, nullptr);
    auto cached = handle->GetAssetObject<engine::TextAsset>();
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(shared.get(), &cached->bytes());  // no copy of the module's bytes
    const std::weak_ptr<engine::TextAsset> asset = cached;
    cached.reset();
    handle.reset();
    // The caller's bytes stay readable after the cache lets the asset go and the package unloads it.
    AssetMgr::UnloadAsset(path, std::nullopt);
    AssetMgr::RemoveUnusedAssets();
    f.t.Frames(25);
    EXPECT_EQ(AssetMgr::GetAssetHandle(path), nullptr);
    EXPECT_EQ(std::string(shared->begin(), shared->end()), "encrypted module");
    EXPECT_FALSE(asset.expired());
    shared.reset();
    EXPECT_TRUE(asset.expired());  // only the caller's bytes kept the asset
    // Same address rules and errors as GetDllBytes.
    EXPECT_EQ(Text(CopyOf(f.Await(DllMgr::GetDllBuffer("HotUpdate.dll.bytes", false)))), "encrypted module");
    EXPECT_EQ(NotFoundMessage(f, DllMgr::GetDllBuffer("Absent.dll", false)),
              "DLL not found in: " + kMain + "Dll/Absent.dll.bytes");
}

TEST(DllMgrBytesTest, EditorReadsTheBuildFolders) {
    TestEngine t;
    TempDir cwd;
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    auto missing = DllMgr::GetDllBytes("HotUpdate.dll", true);
    ASSERT_TRUE(missing.IsCompleted());
    try {
        missing.GetResult();
        ADD_FAILURE() << "no error";
    } catch (const engine::FileNotFoundException& e) {
        EXPECT_EQ(e.Message(), "DLL not found in: HotCodeBuild/HotUpdateDlls/Android/HotUpdate.dll");
    }
    cwd.Write("HotCodeBuild/HotUpdateDlls/Android/HotUpdate.dll", "dll");
    cwd.Write("Assets/HotUpdateResources/Main/Dll/Hidden~/HotUpdate.pdb", "pdb");
    EXPECT_EQ(Text(DllMgr::GetDllBytes("HotUpdate", true).GetResult()), "dll");
    EXPECT_EQ(Text(CopyOf(DllMgr::GetDllBuffer("HotUpdate", true).GetResult())), "dll");
    EXPECT_THROW(DllMgr::GetDllBuffer("Absent", true).GetResult(), engine::FileNotFoundException);
    auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time("HotCodeBuild/HotUpdateDlls/Android/HotUpdate.dll", now);
    std::filesystem::last_write_time("Assets/HotUpdateResources/Main/Dll/Hidden~/HotUpdate.pdb", now - std::chrono::seconds(45));
    EXPECT_THROW(DllMgr::GetPdbBytes("HotUpdate", true).GetResult(), engine::InvalidOperationException);
    std::filesystem::last_write_time("Assets/HotUpdateResources/Main/Dll/Hidden~/HotUpdate.pdb", now - std::chrono::seconds(10));
    EXPECT_EQ(Text(DllMgr::GetPdbBytes("HotUpdate", true).GetResult()), "pdb");
    // Without its code file the symbol file has nothing to be compared with: it is read, whatever its
    // time; without the symbol file there is nothing to read.
    std::filesystem::remove("HotCodeBuild/HotUpdateDlls/Android/HotUpdate.dll");
    std::filesystem::last_write_time("Assets/HotUpdateResources/Main/Dll/Hidden~/HotUpdate.pdb", now - std::chrono::seconds(45));
    EXPECT_EQ(Text(DllMgr::GetPdbBytes("HotUpdate", true).GetResult()), "pdb");
    std::filesystem::remove("Assets/HotUpdateResources/Main/Dll/Hidden~/HotUpdate.pdb");
    try {
        DllMgr::GetPdbBytes("HotUpdate", true).GetResult();
        ADD_FAILURE() << "no error";
    } catch (const engine::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(), "Pdb is invalid");
    }
    std::filesystem::current_path(previous);
}

TEST(DllMgrBytesTest, TheSymbolFileRuleLooksAtTheSecondsComponent) {
    using namespace std::chrono;
    const struct {
        nanoseconds dllMinusPdb;
        bool valid;
    } cases[] = {
        {seconds(10), true},       {seconds(29) + milliseconds(999), true}, {seconds(30), false},
        {seconds(45), false},      {minutes(2) + seconds(10), true},        {minutes(1) + seconds(45), false},
        {seconds(-45), true},      {-hours(5), true},                       {seconds(0), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DllMgr::PdbIsValid(c.dllMinusPdb), c.valid) << duration_cast<milliseconds>(c.dllMinusPdb).count() << " ms";
}
