/*
 * Checks that a file system on disk and one held in memory keep the same contract, so that code
 * tested over memory meets the same answers on disk. A bool parameter picks the subject; the
 * shared cases reach it through fs() and build their paths with P(), below one temporary folder.
 * What only one side offers sits in plain tests: symbolic links on disk, injected faults and a
 * free-space limit in memory. Open files and flushes report through error codes, where
 * EXPECT_FALSE means success, while calls such as Write, Rename and OpenForReading throw.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/base/Exception.h"
#include "platform/files/DiskFileSystem.h"
#include "platform/files/MemoryFileSystem.h"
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

// True selects the disk and false selects memory. Both subjects are members, and googletest makes
// a new fixture for each test, so a case never sees the memory files of the one before it.
class FileSystemContractTest : public ::testing::TestWithParam<bool> {
protected:
    TempDir dir;
    files::DiskFileSystem diskFs;
    files::MemoryFileSystem memFs;
    // The cast gives both arms of the conditional a common type. The two classes do not convert to
    // each other, so without it the expression would not compile.
    files::FileSystem& fs() { return GetParam() ? static_cast<files::FileSystem&>(diskFs) : memFs; }
    Path P(const std::string& rel) { return dir.path() / rel; }
    // The memory file system knows nothing of the folder TempDir made, and a write needs its
    // parent folder to exist. On disk the folder is already there, which CreateFolders has to
    // accept.
    void SetUp() override { fs().CreateFolders(dir.path()); }
};

}  // namespace

TEST_P(FileSystemContractTest, WritesReadsListsRenamesAndRemoves) {
    fs().CreateFolders(P("a/b"));
    fs().Write(P("a/b/one.txt"), "first");
    // The length 3 is needed: built from the literal alone, the string would stop at the leading
    // zero byte and be empty.
    fs().WriteAtomically(P("a/b/two.bin"), std::string("\0\x01\xff", 3));
    fs().Write(P("a/b/one.txt"), "replaced");
    EXPECT_EQ(fs().ReadText(P("a/b/one.txt")), "replaced");
    EXPECT_EQ(fs().ReadAll(P("a/b/two.bin")), (std::vector<uint8_t>{0, 1, 255}));
    EXPECT_TRUE(fs().Exists(P("a/b/one.txt")));
    EXPECT_FALSE(fs().Exists(P("a/b")));  // a folder is not a file
    // List answers whole paths and ListNames bare names. Comparing vectors pins the order as well
    // as the content.
    EXPECT_EQ(fs().List(P("a/b")), (std::vector<Path>{P("a/b/one.txt"), P("a/b/two.bin")}));
    EXPECT_EQ(fs().ListNames(P("a/b")), (std::vector<std::string>{"one.txt", "two.bin"}));
    EXPECT_TRUE(fs().ListNames(P("missing")).empty());
    EXPECT_TRUE(fs().List(P("missing")).empty());

    // Renaming onto an existing file replaces it: one.txt now holds the 3 bytes of two.bin instead
    // of the 8 of "replaced".
    fs().Rename(P("a/b/two.bin"), P("a/b/one.txt"));
    EXPECT_EQ(fs().ReadAll(P("a/b/one.txt")).size(), 3u);
    EXPECT_FALSE(fs().Exists(P("a/b/two.bin")));
    EXPECT_TRUE(fs().Remove(P("a/b/one.txt")));
    EXPECT_FALSE(fs().Remove(P("a/b/one.txt")));
    // The path names a file that does not exist yet, so a caller can ask for room before creating
    // it.
    EXPECT_GT(fs().FreeSpace(P("a/b/new-file")), 0u);

    // The first Append creates the file and the second adds to its end; a missing parent folder is
    // still refused.
    fs().Append(P("a/log.txt"), "one\n");
    fs().Append(P("a/log.txt"), "two\n");
    EXPECT_EQ(fs().ReadText(P("a/log.txt")), "one\ntwo\n");
    EXPECT_THROW(fs().Append(P("no-folder/log.txt"), "x"), engine::IOException);
}

// The neighbours share the prefix "tree" with the folder. A removal that matched paths by their
// text alone would take tree-sibling and treefile along.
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
    // The folder itself is gone, not just emptied, so a second removal finds nothing and answers
    // false.
    EXPECT_FALSE(fs().RemoveFolder(P("tree")));
    EXPECT_THROW(fs().Write(P("tree/sub/new.txt"), "x"), engine::IOException) << "the folders went too";
}

// A removal that walked through folder-link would delete keep.txt in the other folder; links have
// to go as plain entries of the tree.
TEST(DiskFileSystemTest, RemoveFolderRemovesLinksInsideWithoutFollowingThem) {
    TempDir dir, outside;
    files::DiskFileSystem fs;
    fs.Write(outside.path() / "keep.txt", "keep");
    fs.CreateFolders(dir.path() / "tree");
    std::filesystem::create_symlink(outside.path(), dir.path() / "tree" / "folder-link");
    std::filesystem::create_symlink(outside.path() / "keep.txt", dir.path() / "tree" / "file-link");
    EXPECT_TRUE(fs.RemoveFolder(dir.path() / "tree"));
    // symlink_status looks at the path itself, where a plain exists() would follow a link and
    // report a dangling one as absent.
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
        // The scope ends without a Commit, so destroying the writer has to drop the piece and
        // leave t.bin alone.
        auto abandoned = fs().WriteInPieces(P("t.bin"));
        abandoned->Write("lost");
    }
    auto fresh = fs().WriteInPieces(P("fresh.bin"));
    fresh->Commit();  // no piece: an empty file
    EXPECT_EQ(fs().ReadText(P("fresh.bin")), "");
    EXPECT_EQ(fs().ReadText(P("t.bin")), "new content");
    // t.bin was written first but fresh.bin comes first, so the list is in name order, not in
    // order of creation.
    EXPECT_EQ(fs().List(dir.path()), (std::vector<Path>{P("fresh.bin"), P("t.bin")}));  // no temporary file left
    EXPECT_THROW(fs().WriteInPieces(P("no-folder/x.bin")), engine::IOException);
}

TEST_P(FileSystemContractTest, FailuresRaiseAndNameThePath) {
    try {
        // Caught by hand rather than with EXPECT_THROW, because the message is examined too.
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

namespace {

// Views the characters without copying them, so the text must outlive the span. The string
// literals passed in these tests do.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The bytes of `file` from `offset`, read through an open file, at most `max` of them.
std::string ReadAtText(const files::ReadableFile& file, uint64_t offset, size_t max) {
    std::string out(max, '\0');
    // ReadAt has to set this itself, also to 0 past the end. A leftover 99 would make the result
    // 99 characters long and fail the caller's comparison.
    size_t got = 99;
    EXPECT_FALSE(file.ReadAt(offset, std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), max), got));
    out.resize(got);
    return out;
}

}  // namespace

// Open files behave as descriptors do: appends are read back at once through another handle, an
// open file follows its file through a rename, emptying starts it over; a closed file refuses.
TEST_P(FileSystemContractTest, OpenFilesReadAndAppendAsTheFileGrows) {
    using Type = files::Entry::Type;
    // Asking about a missing path does not throw: the entry comes back with type None and its
    // error set.
    EXPECT_EQ(fs().EntryAt(P("grow.part")).type, Type::None);
    EXPECT_TRUE(fs().EntryAt(P("grow.part")).error);
    EXPECT_EQ(fs().EntryAt(dir.path()).type, Type::Folder);

    // The second argument says whether to empty the file on opening. Either way a missing file is
    // created, but not a missing folder.
    auto out = fs().OpenForAppending(P("grow.part"), false);
    ASSERT_FALSE(out->Append(Bytes("hello ")));
    auto in = fs().OpenForReading(P("grow.part"));
    EXPECT_EQ(in->size(), 6u);
    ASSERT_FALSE(out->Append(Bytes("world")));
    // The reader was opened when the file held 6 bytes, yet it gets all 11, so a read must go by
    // the present end and not by the size at opening.
    EXPECT_EQ(ReadAtText(*in, 0, 64), "hello world") << "read up to the end as it stands";
    EXPECT_EQ(ReadAtText(*in, 6, 3), "wor");
    EXPECT_EQ(ReadAtText(*in, 11, 4), "") << "past the end: nothing";
    const auto entry = fs().EntryAt(P("grow.part"));
    EXPECT_EQ(entry.type, Type::File);
    EXPECT_EQ(entry.size, 11u);

    fs().Rename(P("grow.part"), P("grown"));
    ASSERT_FALSE(out->Append(Bytes("!")));
    EXPECT_EQ(fs().ReadText(P("grown")), "hello world!") << "the open file followed the rename";
    // The next append has to land at offset 0. Had the position stayed at 12, "again" would follow
    // twelve zero bytes.
    ASSERT_FALSE(out->Truncate());
    ASSERT_FALSE(out->Append(Bytes("again")));
    EXPECT_EQ(fs().ReadText(P("grown")), "again");
    EXPECT_FALSE(out->Close());
    EXPECT_TRUE(out->Close()) << "closed once only";
    EXPECT_TRUE(out->Append(Bytes("x")));
    EXPECT_EQ(fs().ReadText(P("grown")), "again");

    auto resumed = fs().OpenForAppending(P("grown"), false);
    ASSERT_FALSE(resumed->Append(Bytes(" and again")));
    EXPECT_EQ(fs().ReadText(P("grown")), "again and again") << "appending keeps what is there";
    auto emptied = fs().OpenForAppending(P("grown"), true);
    EXPECT_EQ(fs().ReadText(P("grown")), "") << "emptied when asked";

    EXPECT_THROW(fs().OpenForReading(P("nope")), engine::FileNotFoundException);
    EXPECT_THROW(fs().OpenForReading(dir.path()), engine::IOException);
    EXPECT_THROW(fs().OpenForAppending(P("no-folder/x.part"), true), engine::IOException);
    EXPECT_THROW(fs().OpenForAppending(dir.path(), false), engine::IOException);

    EXPECT_TRUE(files::RemoveQuietly(fs(), P("grown")));
    EXPECT_FALSE(files::RemoveQuietly(fs(), P("grown")));
}

TEST_P(FileSystemContractTest, FlushesAnswerAndAFolderLockHasOneHolder) {
    EXPECT_FALSE(fs().FlushAll(dir.path()));
    EXPECT_TRUE(fs().FlushAll(P("missing")));

    fs().CreateFolders(P("cache"));
    // The lock lasts as long as the returned holder. The unnamed holders in the checks below give
    // theirs up at the end of their statement.
    auto first = fs().TryLockFolder(P("cache"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(fs().TryLockFolder(P("cache"))) << "held";
    EXPECT_TRUE(fs().TryLockFolder(dir.path())) << "another folder's lock is another lock";
    first.reset();
    EXPECT_TRUE(fs().TryLockFolder(P("cache"))) << "released with its holder";
    // An empty answer already means that someone holds the lock, so a missing folder has to throw
    // to be told apart.
    EXPECT_THROW(fs().TryLockFolder(P("missing")), engine::IOException);
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, FileSystemContractTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("Disk") : std::string("Memory"); });

TEST(MemoryFileSystemTest, InjectedFaultsAndFreeSpace) {
    files::MemoryFileSystem fs;
    fs.CreateFolders("/d");
    fs.SetFreeSpace(10);
    fs.Write("/d/a", "123456");
    // The limit of 10 less the 6 bytes written leaves 4, so the 5 bytes for /d/b do not fit.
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
    // The 3 bytes were refused whole: the log keeps its 8 and does not gain the 2 that would have
    // fitted.
    EXPECT_EQ(fs.ReadText("/d/log"), "12345678");
    fs.Remove("/d/log");

    fs.Write("/d/r", "x");
    fs.FailReads("/d/r");
    fs.FailWrites("/d/w");
    EXPECT_THROW(fs.ReadAll("/d/r"), engine::IOException);
    EXPECT_THROW(fs.Write("/d/w", "x"), engine::IOException);
    // The write fault sits on the target, and a rename counts as a write to it.
    EXPECT_THROW(fs.Rename("/d/r", "/d/w"), engine::IOException);
    EXPECT_TRUE(fs.Exists("/d/r"));  // a refused rename keeps the source
}

// Faults strike open files at their next call, so that a test can fail a file mid-way and let the
// disk work again.
TEST(MemoryFileSystemTest, InjectedFaultsReachOpenFiles) {
    files::MemoryFileSystem fs;
    fs.CreateFolders("/d");
    EXPECT_EQ(fs.EntryAt("/").type, files::Entry::Type::Folder) << "the root holds /d";
    auto out = fs.OpenForAppending("/d/p", true);
    ASSERT_FALSE(out->Append(Bytes("1234")));
    auto in = fs.OpenForReading("/d/p");
    // Both handles were opened before the faults were set, so they have to look for faults at each
    // call and not only on opening.
    fs.FailWrites("/d/p");
    fs.FailReads("/d/p");
    EXPECT_EQ(out->Append(Bytes("5")), std::errc::io_error);
    size_t got = 0;
    uint8_t buffer[4];
    EXPECT_EQ(in->ReadAt(0, buffer, got), std::errc::io_error);
    fs.FailWrites("/d");
    EXPECT_TRUE(fs.FlushAll("/d"));
    fs.ClearFaults();
    EXPECT_FALSE(out->Append(Bytes("5")));
    EXPECT_FALSE(in->ReadAt(0, buffer, got));
    EXPECT_EQ(got, 4u);
    EXPECT_FALSE(fs.FlushAll("/d"));

    // Sets what is left from now on, whatever is stored already. The file holds 5 bytes: 3 more
    // are refused whole, then 2 fit and bring the free space to 0.
    fs.SetFreeSpace(2);
    EXPECT_EQ(out->Append(Bytes("678")), std::errc::no_space_on_device);
    EXPECT_FALSE(out->Append(Bytes("67")));
    EXPECT_EQ(fs.FreeSpace("/d"), 0u);
    EXPECT_EQ(fs.ReadText("/d/p"), "1234567");
}

TEST(DiskFileSystemTest, EntryAtDoesNotFollowLinks) {
    TempDir dir;
    dir.Write("target.bin", "12345");
    std::filesystem::create_symlink(dir.path() / "target.bin", dir.path() / "link.bin");
    // The link leads to a plain file and still answers Other, since the entry describes the link
    // itself.
    EXPECT_EQ(files::Disk().EntryAt(dir.path() / "link.bin").type, files::Entry::Type::Other);
    EXPECT_EQ(files::Disk().EntryAt(dir.path() / "target.bin").size, 5u);
}
