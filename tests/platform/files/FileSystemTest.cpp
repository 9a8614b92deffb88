#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/base/Exception.h"
#include "platform/files/FileSystem.h"
#include "support/TestEngine.h"

using files::Path;
using testing_support::TempDir;

namespace {

// The same contract over the disk (in a temporary folder) and over memory.
struct Subject {
    std::string name;
    std::function<std::unique_ptr<files::FileSystem>()> make;
    bool disk;
};

class FileSystemContractTest : public ::testing::TestWithParam<bool> {
protected:
    TempDir dir;
    files::DiskFileSystem diskFs;
    files::MemoryFileSystem memFs;
    files::FileSystem& fs() { return GetParam() ? static_cast<files::FileSystem&>(diskFs) : memFs; }
    Path P(const std::string& rel) { return dir.path() / rel; }
    void SetUp() override { fs().CreateFolders(dir.path()); }
};

}  // namespace

TEST_P(FileSystemContractTest, WritesReadsListsRenamesAndRemoves) {
    fs().CreateFolders(P("a/b"));
    fs().Write(P("a/b/one.txt"), "first");
    fs().WriteAtomically(P("a/b/two.bin"), std::string("\0\x01\xff", 3));
    fs().Write(P("a/b/one.txt"), "replaced");
    EXPECT_EQ(fs().ReadText(P("a/b/one.txt")), "replaced");
    EXPECT_EQ(fs().ReadAll(P("a/b/two.bin")), (std::vector<uint8_t>{0, 1, 255}));
    EXPECT_TRUE(fs().Exists(P("a/b/one.txt")));
    EXPECT_FALSE(fs().Exists(P("a/b")));  // a folder is not a file
    EXPECT_EQ(fs().List(P("a/b")), (std::vector<Path>{P("a/b/one.txt"), P("a/b/two.bin")}));
    EXPECT_TRUE(fs().List(P("missing")).empty());

    fs().Rename(P("a/b/two.bin"), P("a/b/one.txt"));
    EXPECT_EQ(fs().ReadAll(P("a/b/one.txt")).size(), 3u);
    EXPECT_FALSE(fs().Exists(P("a/b/two.bin")));
    EXPECT_TRUE(fs().Remove(P("a/b/one.txt")));
    EXPECT_FALSE(fs().Remove(P("a/b/one.txt")));
    EXPECT_GT(fs().FreeSpace(P("a/b/new-file")), 0u);

    fs().Append(P("a/log.txt"), "one\n");
    fs().Append(P("a/log.txt"), "two\n");
    EXPECT_EQ(fs().ReadText(P("a/log.txt")), "one\ntwo\n");
    EXPECT_THROW(fs().Append(P("no-folder/log.txt"), "x"), engine::IOException);
}

TEST_P(FileSystemContractTest, RemoveFolderTakesTheWholeTreeAndNothingBesideIt) {
    fs().CreateFolders(P("tree/sub/empty"));
    fs().Write(P("tree/a.txt"), "a");
    fs().Write(P("tree/sub/b.txt"), "b");
    fs().CreateFolders(P("tree-sibling"));
    fs().Write(P("tree-sibling/c.txt"), "c");
    fs().Write(P("treefile"), "d");

    EXPECT_FALSE(fs().RemoveFolder(P("treefile"))) << "a file is no folder";
    EXPECT_TRUE(fs().Exists(P("treefile")));
    EXPECT_TRUE(fs().RemoveFolder(P("tree")));
    EXPECT_FALSE(fs().Exists(P("tree/a.txt")));
    EXPECT_FALSE(fs().Exists(P("tree/sub/b.txt")));
    EXPECT_TRUE(fs().List(P("tree/sub")).empty());
    EXPECT_EQ(fs().ReadText(P("tree-sibling/c.txt")), "c");
    EXPECT_EQ(fs().ReadText(P("treefile")), "d");
    EXPECT_FALSE(fs().RemoveFolder(P("tree")));
    EXPECT_THROW(fs().Write(P("tree/sub/new.txt"), "x"), engine::IOException) << "the folders went too";
}

TEST(DiskFileSystemTest, RemoveFolderRemovesLinksInsideWithoutFollowingThem) {
    TempDir dir, outside;
    files::DiskFileSystem fs;
    fs.Write(outside.path() / "keep.txt", "keep");
    fs.CreateFolders(dir.path() / "tree");
    std::filesystem::create_symlink(outside.path(), dir.path() / "tree" / "folder-link");
    std::filesystem::create_symlink(outside.path() / "keep.txt", dir.path() / "tree" / "file-link");
    EXPECT_TRUE(fs.RemoveFolder(dir.path() / "tree"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "tree")));
    EXPECT_EQ(fs.ReadText(outside.path() / "keep.txt"), "keep");
}

TEST_P(FileSystemContractTest, PiecesTakeTheTargetsNameWholeOnCommitAndNothingOtherwise) {
    fs().Write(P("t.bin"), "old");
    {
        auto writer = fs().WriteInPieces(P("t.bin"));
        writer->Write("new ");
        writer->Write("content");
        EXPECT_EQ(fs().ReadText(P("t.bin")), "old");  // nothing shows before the commit
        writer->Commit();
        EXPECT_THROW(writer->Write("more"), engine::IOException);  // a committed writer is spent
    }
    EXPECT_EQ(fs().ReadText(P("t.bin")), "new content");
    {
        auto abandoned = fs().WriteInPieces(P("t.bin"));
        abandoned->Write("lost");
    }
    auto fresh = fs().WriteInPieces(P("fresh.bin"));
    fresh->Commit();  // no piece: an empty file
    EXPECT_EQ(fs().ReadText(P("fresh.bin")), "");
    EXPECT_EQ(fs().ReadText(P("t.bin")), "new content");
    EXPECT_EQ(fs().List(dir.path()), (std::vector<Path>{P("fresh.bin"), P("t.bin")}));  // no temporary file left
    EXPECT_THROW(fs().WriteInPieces(P("no-folder/x.bin")), engine::IOException);
}

TEST_P(FileSystemContractTest, FailuresRaiseAndNameThePath) {
    try {
        fs().ReadAll(P("nope.txt"));
        FAIL() << "a missing file was read";
    } catch (const engine::FileNotFoundException& e) {
        EXPECT_NE(e.Message().find("nope.txt"), std::string::npos);
    }
    EXPECT_THROW(fs().Write(P("no-folder/x.txt"), "x"), engine::IOException);
    EXPECT_THROW(fs().Rename(P("nope.txt"), P("other.txt")), engine::IOException);
    // A failed atomic write leaves the target as it was.
    fs().Write(P("keep.txt"), "old");
    EXPECT_THROW(fs().WriteAtomically(P("no-folder/keep.txt"), "new"), engine::IOException);
    EXPECT_EQ(fs().ReadText(P("keep.txt")), "old");
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, FileSystemContractTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("Disk") : std::string("Memory"); });

TEST(MemoryFileSystemTest, InjectedFaultsAndFreeSpace) {
    files::MemoryFileSystem fs;
    fs.CreateFolders("/d");
    fs.SetFreeSpace(10);
    fs.Write("/d/a", "123456");
    EXPECT_EQ(fs.FreeSpace("/d"), 4u);
    EXPECT_THROW(fs.Write("/d/b", "12345"), engine::IOException);  // no space left
    fs.Write("/d/a", "1234567890");                                // replacing frees the old bytes
    EXPECT_EQ(fs.FreeSpace("/d"), 0u);
    fs.Remove("/d/a");
    EXPECT_EQ(fs.FreeSpace("/d"), 10u);
    fs.Append("/d/log", "1234");
    fs.Append("/d/log", "5678");
    EXPECT_EQ(fs.FreeSpace("/d"), 2u);                               // appending takes only what it adds
    EXPECT_THROW(fs.Append("/d/log", "abc"), engine::IOException);  // no space left
    EXPECT_EQ(fs.ReadText("/d/log"), "12345678");
    fs.Remove("/d/log");

    fs.Write("/d/r", "x");
    fs.FailReads("/d/r");
    fs.FailWrites("/d/w");
    EXPECT_THROW(fs.ReadAll("/d/r"), engine::IOException);
    EXPECT_THROW(fs.Write("/d/w", "x"), engine::IOException);
    EXPECT_THROW(fs.Rename("/d/r", "/d/w"), engine::IOException);
    EXPECT_TRUE(fs.Exists("/d/r"));  // a refused rename keeps the source
}
