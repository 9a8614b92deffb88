/*
 * Runs the command-line encryptor as a separate process and judges it by its exit status and the
 * file it writes. Status 0 comes with output equal to what SimulateEncryption makes of the same
 * bytes, 1 means a refused key or an unreadable file, and 2 means a malformed argument list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "hotload/DllMgr.h"
#include "hotload/HotloadTestUtil.h"

using namespace hotload_test;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// The arguments reach the shell unquoted, so paths in them must not contain spaces. A process that
// did not exit normally gives -1, which no expected status equals.
int RunTool(const std::string& args) {
    std::string cmd = std::string(HALCYRA_BIN_DIR) + "/hotload-encrypt " + args + " 2>/dev/null";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace

TEST(EncryptToolTest, EncryptsLikeTheModuleIsStored) {
    TempDir dir;
    auto plain = Pattern(1000, 4);
    auto in = dir.Write("HotUpdate.dll", std::string(plain.begin(), plain.end()));
    // With its newline the file holds 17 characters, so the tool has to drop the line end to
    // arrive at the 16-character key expected below.
    auto keyFile = dir.Write("key.txt", "KeyFromFile16ch!\n");
    auto expected = [&](const std::string& key) {
        auto bytes = plain;
        Halcyra::Core::DllMgr::SimulateEncryption(bytes, key);
        return std::string(bytes.begin(), bytes.end());
    };
    auto out = dir.path() / "out.bytes";
    ASSERT_EQ(RunTool("--key 0123456789abcdef " + in.string() + " " + out.string()), 0);
    EXPECT_EQ(ReadFile(out), expected("0123456789abcdef"));
    ASSERT_EQ(RunTool("--key-file " + keyFile.string() + " " + in.string() + " " + out.string()), 0);
    EXPECT_EQ(ReadFile(out), expected("KeyFromFile16ch!"));
}

TEST(EncryptToolTest, RefusesBadKeysAndArguments) {
    TempDir dir;
    auto in = dir.Write("in.bin", "payload");
    auto out = dir.path() / "out.bin";
    EXPECT_EQ(RunTool("--key short " + in.string() + " " + out.string()), 1);
    EXPECT_EQ(RunTool("--key 0123456789abcdefg " + in.string() + " " + out.string()), 1);
    EXPECT_EQ(RunTool("--key-file " + (dir.path() / "missing").string() + " " + in.string() + " " + out.string()), 1);
    EXPECT_EQ(RunTool("--key 0123456789abcdef " + (dir.path() / "missing").string() + " " + out.string()), 1);
    // One check covers the four refused runs above, since they all name the same output path.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(RunTool(in.string() + " " + out.string()), 2);
    EXPECT_EQ(RunTool("--key 0123456789abcdef " + in.string()), 2);
    EXPECT_EQ(RunTool("--key 0123456789abcdef --key 0123456789abcdef " + in.string() + " " + out.string()), 2);
}
