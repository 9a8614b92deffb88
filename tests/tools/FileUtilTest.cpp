/*
 * Exercises the QXFileUtil helpers and files::WriteFileAtomically on real files in a project
 * folder. Relative paths given to the helpers name the same files as Write, Read and root(), so a
 * test sets up files, calls a helper and inspects the disk. Failing calls are also checked for
 * what they leave behind: old content, old permissions and no extra entries.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/files/AtomicFile.h"
#include "tools/ToolsTestSupport.h"
#include "tools/Util/QXFileUtil.h"

using Quorvex::Editor::Core::Android::Util::QXFileUtil;

namespace {

class FileUtilTest : public tools_tests::ProjectFolderTest {};

TEST_F(FileUtilTest, CopyFileCreatesFoldersAndHonoursOverwrite) {
    Write("src.txt", "one");
    // Neither a nor a/b exists yet, so the copy has to create both levels.
    QXFileUtil::CopyFile("src.txt", "a/b/c.txt", false);
    EXPECT_EQ(Read("a/b/c.txt"), "one");
    // The source now differs from the copy, so an overwrite done before the throw would show up as
    // "two".
    Write("src.txt", "two");
    EXPECT_THROW(QXFileUtil::CopyFile("src.txt", "a/b/c.txt", false), engine::IOException);
    EXPECT_EQ(Read("a/b/c.txt"), "one");
    QXFileUtil::CopyFile("src.txt", "a/b/c.txt", true);
    EXPECT_EQ(Read("a/b/c.txt"), "two");
    // The source exists and overwriting is allowed, so the thing refused here is a destination
    // without a folder part.
    EXPECT_THROW(QXFileUtil::CopyFile("src.txt", "c.txt", true), engine::ArgumentException);
    EXPECT_THROW(QXFileUtil::CopyFile("missing.txt", "d/c.txt", true), engine::FileNotFoundException);
}

TEST_F(FileUtilTest, CreateDirIfNoExistsLeavesFilesAlone) {
    Write("file", "x");
    QXFileUtil::CreateDirIfNoExists("file");
    EXPECT_TRUE(std::filesystem::is_regular_file(root() / "file"));
    QXFileUtil::CreateDirIfNoExists("p/q/r");
    EXPECT_TRUE(std::filesystem::is_directory(root() / "p/q/r"));
    EXPECT_TRUE(QXFileUtil::FileExist("file"));
    EXPECT_FALSE(QXFileUtil::FileExist("p/q"));
}

TEST_F(FileUtilTest, GetAllFilePathListsMatchingNamesRecursively) {
    Write("blocks/a.application.xml", "");
    Write("blocks/sub/b.application.xml", "");
    // This entry and the next two are near misses: another suffix, a name that lacks the leading
    // dot and ".xml", and a folder whose name does end in ".application.xml".
    Write("blocks/sub/c.manifest.xml", "");
    Write("blocks/application.txt", "");
    std::filesystem::create_directories(root() / "blocks/dir.application.xml");
    // The result is compared without sorting, so its order and the "blocks/" prefix taken from the
    // argument both matter.
    const std::vector<std::string> expected = {"blocks/a.application.xml", "blocks/sub/b.application.xml"};
    EXPECT_EQ(QXFileUtil::GetAllFilePath("blocks", ".application.xml"), expected);
    EXPECT_TRUE(QXFileUtil::GetAllFilePath("nowhere", ".xml").empty());
}

TEST_F(FileUtilTest, GetXmlDocumentLogsWhyItFailed) {
    Write("bad.xml", "<a><b></a>");
    EXPECT_EQ(QXFileUtil::GetXmlDocument("bad.xml"), nullptr);
    EXPECT_EQ(QXFileUtil::GetXmlDocument("missing.xml"), nullptr);
    auto lines = engine_.Lines();
    // Stops the test unless each failed call logged one line, because lines[1] is read below.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines) EXPECT_EQ(l.rfind("XML Exception: ", 0), 0u) << l;
    EXPECT_NE(lines[1].find("missing.xml"), std::string::npos);
    Write("good.xml", "<a/>");
    EXPECT_NE(QXFileUtil::GetXmlDocument("good.xml"), nullptr);
}

TEST_F(FileUtilTest, AtomicWriteReplacesWholeOrNothing) {
    Write("f.txt", "old");
    files::WriteFileAtomically("f.txt", "new content");
    EXPECT_EQ(Read("f.txt"), "new content");

    std::filesystem::create_directories(root() / "dir");
    EXPECT_THROW(files::WriteFileAtomically("dir", "x"), engine::IOException);
    EXPECT_TRUE(std::filesystem::is_directory(root() / "dir"));
    // Unlike CopyFile, the atomic write does not create parent folders.
    EXPECT_THROW(files::WriteFileAtomically("no/such/folder/f.txt", "x"), engine::IOException);
    EXPECT_FALSE(Exists("no"));

    std::vector<std::string> names;
    // A temporary file left in the root would appear here as an extra name. The names are sorted
    // afterwards because directory_iterator promises no order.
    for (auto& e : std::filesystem::directory_iterator(root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "f.txt"}));
}

namespace fs = std::filesystem;

TEST_F(FileUtilTest, AtomicWriteThroughASymbolicLinkKeepsTheLink) {
    // A relative link is resolved from the folder that holds it: Values/ with
    // "../real/AndroidManifest.xml" gives real/AndroidManifest.xml.
    const struct {
        const char* name;
        const char* link;
        const char* pointsTo;  // as stored in the link
        const char* file;      // the file that gets the content
        bool fileExists;
    } cases[] = {
        {"relative link", "Values/AndroidManifest.xml", "../real/AndroidManifest.xml", "real/AndroidManifest.xml", true},
        {"link to a link", "two/hop.xml", "../one/hop.xml", "target/hop.xml", true},
        {"link to a missing file", "dangling/f.xml", "../made/f.xml", "made/f.xml", false},
    };
    for (const auto& c : cases) {
        // Made even when the file itself is left out, since the write would fail without its
        // folder.
        fs::create_directories(root() / fs::path(c.file).parent_path());
        if (c.fileExists) Write(c.file, "old");
        fs::create_directories(root() / fs::path(c.link).parent_path());
        fs::create_symlink(c.pointsTo, root() / c.link);
        // Adds the second hop, so the chain is two/hop.xml, one/hop.xml, target/hop.xml.
        if (std::string(c.name) == "link to a link") {
            fs::create_directories(root() / "one");
            fs::create_symlink("../target/hop.xml", root() / "one/hop.xml");
        }
        files::WriteFileAtomically(c.link, "new");
        EXPECT_TRUE(fs::is_symlink(root() / c.link)) << c.name;
        EXPECT_EQ(fs::read_symlink(root() / c.link).string(), c.pointsTo) << c.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root() / c.file))) << c.name;
        // Had the write replaced one/hop.xml instead of following it, target/hop.xml would still
        // hold "old".
        EXPECT_EQ(Read(c.file), "new") << c.name;
        EXPECT_EQ(Read(c.link), "new") << c.name;
    }
}

TEST_F(FileUtilTest, AtomicWriteRefusesReadOnlyFilesAndKeepsPermissions) {
    auto mode = [&](const char* rel) { return fs::status(root() / rel).permissions() & fs::perms::mask; };
    Write("ro.txt", "old");
    fs::permissions(root() / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    // Renaming over a file needs write permission on its folder, not on the file, so a replace by
    // rename would not fail here by itself.
    EXPECT_THROW(files::WriteFileAtomically("ro.txt", "new"), engine::IOException);
    EXPECT_EQ(Read("ro.txt"), "old");
    EXPECT_EQ(mode("ro.txt"), fs::perms::owner_read | fs::perms::group_read);

    // Through a link to a read-only file as well.
    fs::create_symlink("ro.txt", root() / "ro-link.txt");
    EXPECT_THROW(files::WriteFileAtomically("ro-link.txt", "new"), engine::IOException);
    EXPECT_EQ(Read("ro.txt"), "old");

    Write("private.txt", "old");
    // Owner-only access differs from what a new file gets under the common umask 022 (rw-r--r--),
    // so a replacement with default permissions is noticed.
    fs::permissions(root() / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
    files::WriteFileAtomically("private.txt", "new");
    EXPECT_EQ(Read("private.txt"), "new");
    EXPECT_EQ(mode("private.txt"), fs::perms::owner_read | fs::perms::owner_write);

    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // "ro-link.txt" sorts before "ro.txt" because '-' is less than '.'.
    EXPECT_EQ(names, (std::vector<std::string>{"private.txt", "ro-link.txt", "ro.txt"})) << "no temporary file left";
}

}  // namespace
