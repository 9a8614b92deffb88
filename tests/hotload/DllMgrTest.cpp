#include <gtest/gtest.h>

#include "hotload/CryptoMgr.h"
#include "hotload/DllMgr.h"
#include "hotload/HotloadTestUtil.h"

using namespace Halcyra::Core;
using namespace hotload_test;

TEST(DllMgrTest, PathHelpers) {
    struct Case {
        std::string (*fn)(std::string);
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {DllMgr::GetDllInRuntimePath, "HotUpdate.dll", "Assets/HotUpdateResources/Main/Dll/HotUpdate.dll.bytes"},
        {DllMgr::GetDllInRuntimePath, "HotUpdate.dll.bytes", "Assets/HotUpdateResources/Main/Dll/HotUpdate.dll.bytes"},
        {DllMgr::GetDllInEditorPath, "HotUpdate", "HotCodeBuild/HotUpdateDlls/Android/HotUpdate.dll"},
        {DllMgr::GetDllInEditorPath, "HotUpdate.dll", "HotCodeBuild/HotUpdateDlls/Android/HotUpdate.dll"},
        {DllMgr::GetPdbInRuntimePath, "HotUpdateScripts", "Assets/HotUpdateResources/Main/Dll/HotUpdateScripts.pdb.bytes"},
        {DllMgr::GetPdbInRuntimePath, "HotUpdateScripts.pdb", "Assets/HotUpdateResources/Main/Dll/HotUpdateScripts.pdb.bytes"},
        // Each suffix is ensured in turn, so a name ending in ".pdb.bytes" gains both again.
        {DllMgr::GetPdbInRuntimePath, "X.pdb.bytes", "Assets/HotUpdateResources/Main/Dll/X.pdb.bytes.pdb.bytes"},
        {DllMgr::GetPdbInEditorPath, "HotUpdateScripts", "Assets/HotUpdateResources/Main/Dll/Hidden~/HotUpdateScripts.pdb"},
        // An absolute name replaces the folder.
        {DllMgr::GetDllInEditorPath, "/opt/build/Game", "/opt/build/Game.dll"},
        {DllMgr::GetDllInRuntimePath, "/abs/HotUpdate.dll", "/abs/HotUpdate.dll.bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.name), c.expected) << c.name;
}

TEST(DllMgrTest, SimulateEncryptionStoresTheModuleForm) {
    const std::string key = "0123456789abcdef";
    for (size_t len : {0u, 1u, 15u, 16u, 100u, 4096u}) {
        SCOPED_TRACE(len);
        auto plain = Pattern(len, 3);
        auto bytes = plain;
        DllMgr::SimulateEncryption(bytes, key);
        EXPECT_EQ(bytes.size(), (len / 16 + 1) * 16);
        EXPECT_EQ(bytes, ReferenceEcb(plain, Bytes(key), true, true));
    }
}

TEST(DllMgrTest, SimulateEncryptionRejectsKeysNotOfSixteenCharacters) {
    for (const std::string key : {"0123456789abcdefg", "0123456789abcde", "", "0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(key);
        auto bytes = Pattern(32);
        try {
            DllMgr::SimulateEncryption(bytes, key);
            ADD_FAILURE() << "no error";
        } catch (const engine::InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), "key to encrypt has to be length of 16");
        }
        EXPECT_EQ(bytes, Pattern(32));
    }
}
