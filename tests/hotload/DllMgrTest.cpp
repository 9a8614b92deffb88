/*
 * Checks the path helpers and the in-place encryption that turns a plain module into its stored
 * form. The path cases are a plain table of name and expected path. The encryption cases give
 * SimulateEncryption a copy of known bytes and compare the result with ReferenceEcb, which
 * computes the same cipher through libcrypto. A key passes two rules in turn: it must have sixteen
 * characters, and those characters must take 16, 24 or 32 bytes in UTF-8. Breaking either one
 * raises InvalidOperationException with its own message and leaves the caller's bytes untouched.
 */
#include <gtest/gtest.h>

#include "hotload/CryptoMgr.h"
#include "hotload/DllMgr.h"
#include "hotload/HotloadTestUtil.h"

using namespace Halcyra::Core;
using namespace hotload_test;

TEST(DllMgrTest, PathHelpers) {
    struct Case {
        // The helpers share one signature, so a plain function pointer lets a single table cover
        // them all.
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
    // PKCS7 adds at least one byte, so a length that is already a multiple of 16 grows by a whole
    // block: 0 becomes 16 and 16 becomes 32, while 15 only fills up to 16.
    for (size_t len : {0u, 1u, 15u, 16u, 100u, 4096u}) {
        SCOPED_TRACE(len);
        auto plain = Pattern(len, 3);
        auto bytes = plain;
        DllMgr::SimulateEncryption(bytes, key);
        EXPECT_EQ(bytes.size(), (len / 16 + 1) * 16);
        EXPECT_EQ(bytes, ReferenceEcb(plain, Bytes(key), true, true));
    }
}

TEST(DllMgrTest, SimulateEncryptionTakesSixteenCharacterKeysOnlyOfAnAesSize) {
    // Sixteen characters each: ASCII (1 byte), "é" (2 bytes), "中" (3 bytes), "😀" (4 bytes, two
    // UTF-16 units, so 8 of them make 16 characters).
    struct Case {
        std::string key;
        size_t bytes;
        bool works;
    };
    std::string e2, c3, mixed24, emoji;
    for (int i = 0; i < 16; ++i) e2 += "\xC3\xA9";  // 32 bytes
    for (int i = 0; i < 15; ++i) c3 += "\xE4\xB8\xAD";  // 45 bytes ...
    c3 += "a";  // ... + 1
    mixed24 = std::string(8, 'k');
    for (int i = 0; i < 8; ++i) mixed24 += "\xC3\xA9";  // 8 + 16 bytes
    for (int i = 0; i < 8; ++i) emoji += "\xF0\x9F\x98\x80";  // 32 bytes
    std::string odd31 = "a";
    for (int i = 0; i < 15; ++i) odd31 += "\xC3\xA9";  // 1 + 30 bytes
    const Case cases[] = {
        {"0123456789abcdef", 16, true}, {mixed24, 24, true}, {e2, 32, true},    {emoji, 32, true},
        {odd31, 31, false},             {c3, 46, false},     {std::string(15, 'z') + "\xC3\xA9", 17, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Guards the table itself: a key built with the wrong number of bytes would test another
        // case than its row states.
        ASSERT_EQ(c.key.size(), c.bytes);
        auto plain = Pattern(40, 9);
        auto bytes = plain;
        if (c.works) {
            DllMgr::SimulateEncryption(bytes, c.key);
            EXPECT_EQ(bytes, ReferenceEcb(plain, Bytes(c.key), true, true));
            continue;
        }
        // The message is checked as well as the type, so the call sits in a try block, and
        // returning normally has to be reported by hand.
        try {
            DllMgr::SimulateEncryption(bytes, c.key);
            ADD_FAILURE() << "no error";
        } catch (const engine::InvalidOperationException& e) {
            EXPECT_NE(std::string(e.what()).find("16, 24 or 32 bytes"), std::string::npos) << e.what();
        }
        EXPECT_EQ(bytes, plain);  // the caller's bytes stay as they were
    }
}

TEST(DllMgrTest, SimulateEncryptionRejectsKeysNotOfSixteenCharacters) {
    // The last key has 32 bytes, a valid AES size, and is still refused because the first rule
    // counts characters.
    for (const std::string key : {"0123456789abcdefg", "0123456789abcde", "", "0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(key);
        auto bytes = Pattern(32);
        try {
            DllMgr::SimulateEncryption(bytes, key);
            ADD_FAILURE() << "no error";
        } catch (const engine::InvalidOperationException& e) {
            EXPECT_STREQ(e.what(), "key to encrypt has to be length of 16");
        }
        // Pattern gives the same bytes for the same arguments, so a second call stands in for a
        // saved copy.
        EXPECT_EQ(bytes, Pattern(32));
    }
}
