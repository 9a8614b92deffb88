/*
 * Drives the texture record manager through its static functions and checks both what it answers
 * and what it leaves in TextureProcessRecords.json. The fixture gives each test its own engine and
 * data folder, and tests put text into the file before the first manager call, because that call
 * may load it. After a load the manager answers from a cache, so a test that wants the file's
 * content read again calls LoadRecords. The last test swaps in an in-memory file system to show
 * that records, backup and faults all pass through the engine.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "platform/files/MemoryFileSystem.h"
#include "platform/json/Json.h"
#include "support/TestEngine.h"
#include "tools/TextureProcessRecordManager.h"

namespace {

using M = TextureProcessRecordManager;

// "yyyy-MM-dd HH:mm:ss"
bool IsTimestamp(const std::string& t) {
    // Each 'd' stands for one digit and every other character for itself. Only the shape counts,
    // so "2000-99-99 99:99:99" would pass too.
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    // Equal lengths keep shape[i] in range in the loop below.
    if (t.size() != shape.size()) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i]) return false;
    }
    return true;
}

class TextureRecordTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return engine_.data().path() / "TextureProcessRecords.json"; }
    void WriteFile(const std::string& text) { engine_.data().Write("TextureProcessRecords.json", text); }
    std::string ReadFile() const { return testing_support::ReadFile(file()); }
    // Parses the file anew on each call, so a result taken before a manager call does not show
    // what that call saved.
    json::Json Stored() const { return json::Json::parse(ReadFile()); }

    testing_support::TestEngine engine_;
};

// The first two entries share path and platform but differ in flag and time, which shows which one
// was read or changed. The third leaves out two members.
const char* kTwoForOnePath = R"({"records": [
  {"texturePath": "a.png", "platform": "Android", "isProcessed": false, "lastProcessTime": "2000-01-01 00:00:00"},
  {"texturePath": "a.png", "platform": "Android", "isProcessed": true,  "lastProcessTime": "2000-01-02 00:00:00"},
  {"texturePath": "b.png", "platform": "Android"}
]})";

TEST_F(TextureRecordTest, NoFileMeansNothingProcessedAndNoFileCreated) {
    EXPECT_FALSE(M::IsTextureProcessed("a.png", "Android"));
    EXPECT_EQ(M::GetRecordCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_TRUE(engine_.Lines().empty());
}

TEST_F(TextureRecordTest, RoundTripKeepsFieldsInOrderAndReloads) {
    M::MarkTextureAsProcessed("Assets/T/a.png", "Android");
    M::MarkTextureAsProcessed("Assets/T/a.png", "iOS");
    // Differs from the first path only in the case of one letter; the three records expected below
    // show that paths compare case-sensitively.
    M::MarkTextureAsProcessed("Assets/T/A.png", "Android");
    auto stored = Stored();
    ASSERT_EQ(stored["records"].size(), 3u);
    std::vector<std::string> keys;
    for (auto& [k, v] : stored["records"][0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"texturePath", "platform", "isProcessed", "lastProcessTime"}));
    EXPECT_EQ(stored["records"][1]["platform"], "iOS");
    EXPECT_TRUE(IsTimestamp(stored["records"][0]["lastProcessTime"].get<std::string>()))
        << stored["records"][0]["lastProcessTime"];
    EXPECT_NE(ReadFile().find('\n'), std::string::npos) << "pretty-printed";

    M::LoadRecords();  // read back from the file
    EXPECT_EQ(M::GetRecordCount(), 3);
    EXPECT_TRUE(M::IsTextureProcessed("Assets/T/a.png", "iOS"));
    EXPECT_TRUE(M::IsTextureProcessed("Assets/T/A.png", "Android"));
    // A.png was marked for Android alone, so a match needs both path and platform.
    EXPECT_FALSE(M::IsTextureProcessed("Assets/T/A.png", "iOS"));
}

TEST_F(TextureRecordTest, DuplicateRecordsReadAndUpdateTheFirstAndRemoveAll) {
    WriteFile(kTwoForOnePath);
    EXPECT_FALSE(M::IsTextureProcessed("a.png", "Android")) << "the first record decides";
    EXPECT_FALSE(M::IsTextureProcessed("b.png", "Android")) << "missing members keep defaults";

    M::MarkTextureAsProcessed("a.png", "Android");
    auto stored = Stored();
    // Still three: marking changed the matching record in place and appended nothing.
    ASSERT_EQ(stored["records"].size(), 3u);
    EXPECT_TRUE(stored["records"][0]["isProcessed"].get<bool>());
    EXPECT_NE(stored["records"][0]["lastProcessTime"], "2000-01-01 00:00:00");
    // The second duplicate keeps its old time, so the update stopped at the first match.
    EXPECT_EQ(stored["records"][1]["lastProcessTime"], "2000-01-02 00:00:00");

    M::RemoveRecord("a.png", "Android");
    stored = Stored();
    // Both a.png entries go, 3 - 2 = 1.
    ASSERT_EQ(stored["records"].size(), 1u);
    EXPECT_EQ(stored["records"][0]["texturePath"], "b.png");
}

TEST_F(TextureRecordTest, RemoveWithoutMatchRewritesAndClearLeavesEmptyList) {
    // Written on a single line, so a line break found later can only come from the manager's own
    // save.
    WriteFile(R"({"records":[{"texturePath":"a.png","platform":"Android","isProcessed":true,"lastProcessTime":"x"}]})");
    M::RemoveRecord("zzz.png", "Android");
    EXPECT_NE(ReadFile().find("\n"), std::string::npos) << "rewritten pretty-printed";
    EXPECT_EQ(Stored()["records"].size(), 1u);
    M::ClearAllRecords();
    // An emptied file must still hold a list, since a "records" member of another type is refused
    // on load.
    EXPECT_TRUE(Stored()["records"].is_array());
    EXPECT_TRUE(Stored()["records"].empty());
    EXPECT_EQ(M::GetRecordCount(), 0);
}

TEST_F(TextureRecordTest, ListedRecordsAreTheCachedOnes) {
    M::MarkTextureAsProcessed("a.png", "Android");
    auto all = M::GetAllRecords();
    ASSERT_EQ(all.size(), 1u);
    // The returned list points at the cached records, so this edit shows in the next query without
    // a save.
    all[0]->isProcessed = false;
    EXPECT_FALSE(M::IsTextureProcessed("a.png", "Android"));
    // Empties just the caller's list; the cache keeps its record.
    all.clear();
    EXPECT_EQ(M::GetRecordCount(), 1);
}

TEST_F(TextureRecordTest, SaveBeforeAnyLoadKeepsStoredRecords) {
    WriteFile(kTwoForOnePath);
    const std::string before = ReadFile();
    M::SaveRecords();
    // The text is not laid out as the manager would print it, so equality shows that the save
    // wrote nothing of its own over it.
    EXPECT_EQ(ReadFile(), before);
    EXPECT_EQ(M::GetRecordCount(), 3);
}

TEST_F(TextureRecordTest, UnparsableFileIsLoggedAndKeptAsBackupOnNextSave) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"truncated", R"({"records": [{"texturePath": "a.png")"},
        {"wrong type", R"({"records": {"texturePath": "a.png"}})"},
        {"top-level array", R"([{"texturePath": "a.png"}])"},
    };
    for (const auto& c : cases) {
        // Drops the previous case's backup, so the one found below belongs to this case.
        std::filesystem::remove(file().string() + ".bak");
        WriteFile(c.text);
        engine_.log().Clear();
        M::LoadRecords();
        EXPECT_EQ(M::GetRecordCount(), 0) << c.name;
        ASSERT_EQ(engine_.Lines().size(), 1u) << c.name;
        // rfind with position 0 matches at the start of the line and nowhere else, a starts-with
        // test. The error's own text follows the prefix.
        EXPECT_EQ(engine_.Lines()[0].rfind("加载纹理处理记录失败: ", 0), 0u) << engine_.Lines()[0];
        EXPECT_EQ(ReadFile(), c.text) << c.name << ": a load alone changes nothing";

        M::MarkTextureAsProcessed("n.png", "Android");
        EXPECT_EQ(testing_support::ReadFile(file().string() + ".bak"), c.text) << c.name;
        // The new file starts from the empty cache and holds n.png alone; the old text survives
        // only in the backup.
        EXPECT_EQ(Stored()["records"].size(), 1u) << c.name;

        // Only the unreadable file is kept: later saves leave the backup alone.
        M::MarkTextureAsProcessed("m.png", "Android");
        EXPECT_EQ(testing_support::ReadFile(file().string() + ".bak"), c.text) << c.name;
    }
}

TEST_F(TextureRecordTest, EmptyFileGivesEmptyListWithoutError) {
    // A file of zero length counts as having no records, not as a parse error, so there is neither
    // a log line nor a backup.
    WriteFile("");
    EXPECT_EQ(M::GetRecordCount(), 0);
    EXPECT_TRUE(engine_.Lines().empty());
    M::MarkTextureAsProcessed("a.png", "Android");
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".bak"));
}

TEST_F(TextureRecordTest, FailedSaveKeepsTheCacheAndTheFile) {
    // Loading before the folder is made leaves the save as the only step that can fail here.
    M::LoadRecords();
    std::filesystem::create_directories(file());  // a folder where the file should go
    M::MarkTextureAsProcessed("a.png", "Android");
    EXPECT_TRUE(M::IsTextureProcessed("a.png", "Android"));
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    EXPECT_TRUE(engine_.log().ContainsSubstring("保存纹理处理记录失败: "));
    // A failed save must not leave a temporary file behind in the data folder.
    for (auto& e : std::filesystem::directory_iterator(engine_.data().path())) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// The records, and the backup of an unreadable file, live in the engine's file system.
TEST(TextureRecordFilesTest, RecordsAndTheirBackupGoThroughTheEnginesFileSystem) {
    auto memory = std::make_shared<files::MemoryFileSystem>();
    testing_support::TestEngine t({}, true, [&](engine::EngineOptions& o) { o.fileSystem = memory; });
    const auto path = engine::Current().persistentDataPath() / "TextureProcessRecords.json";
    // The parent folder is made in the memory file system first, so that the write has a place to
    // go.
    memory->CreateFolders(path.parent_path());
    memory->Write(path, "not json");
    M::LoadRecords();
    EXPECT_TRUE(t.log().ContainsSubstring("加载纹理处理记录失败: "));
    M::MarkTextureAsProcessed("a.png", "Android");
    EXPECT_EQ(memory->ReadText(path.string() + ".bak"), "not json");
    EXPECT_EQ(json::Json::parse(memory->ReadText(path))["records"].size(), 1u);
    // Asks the real disk, where nothing may have been written.
    EXPECT_FALSE(std::filesystem::exists(path));

    // Faults of that file system are the tool's errors.
    memory->FailReads(path);
    t.log().Clear();
    M::LoadRecords();
    EXPECT_TRUE(t.log().ContainsSubstring("Could not read"));
    memory->FailWrites(path);
    t.log().Clear();
    // With writes to the path failing, the save is reported in the log and raises nothing to the
    // caller.
    M::MarkTextureAsProcessed("b.png", "Android");
    EXPECT_TRUE(t.log().ContainsSubstring("保存纹理处理记录失败: "));
}

}  // namespace
