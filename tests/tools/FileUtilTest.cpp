#include <gtest/gtest.h>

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
    QXFileUtil::CopyFile("src.txt", "a/b/c.txt", false);
    EXPECT_EQ(Read("a/b/c.txt"), "one");
    Write("src.txt", "two");
    EXPECT_THROW(QXFileUtil::CopyFile("src.txt", "a/b/c.txt", false), engine::IOException);
    EXPECT_EQ(Read("a/b/c.txt"), "one");
    QXFileUtil::CopyFile("src.txt", "a/b/c.txt", true);
    EXPECT_EQ(Read("a/b/c.txt"), "two");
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
    Write("blocks/sub/c.manifest.xml", "");
    Write("blocks/application.txt", "");
    std::filesystem::create_directories(root() / "blocks/dir.application.xml");
    const std::vector<std::string> expected = {"blocks/a.application.xml", "blocks/sub/b.application.xml"};
    EXPECT_EQ(QXFileUtil::GetAllFilePath("blocks", ".application.xml"), expected);
    EXPECT_TRUE(QXFileUtil::GetAllFilePath("nowhere", ".xml").empty());
}

TEST_F(FileUtilTest, GetXmlDocumentLogsWhyItFailed) {
    Write("bad.xml", "<a><b></a>");
    EXPECT_EQ(QXFileUtil::GetXmlDocument("bad.xml"), nullptr);
    EXPECT_EQ(QXFileUtil::GetXmlDocument("missing.xml"), nullptr);
    auto lines = engine_.Lines();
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
    EXPECT_THROW(files::WriteFileAtomically("no/such/folder/f.txt", "x"), engine::IOException);
    EXPECT_FALSE(Exists("no"));

    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(root())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "f.txt"}));
}

}  // namespace
