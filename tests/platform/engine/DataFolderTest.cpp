/*
 * Tests CheckDataFolder, which answers nullopt for a folder that can serve as the data folder and
 * otherwise a text whose start names the reason. Each test builds its folders under a temporary
 * root, runs the check and then looks at the disk again, because the check must neither leave
 * probe files behind nor change what it refuses. Usable folders, unusable folders and a full disk
 * have a test each. The settings store is written before the check and read after it, so damage to
 * existing data would show.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/engine/DataFolder.h"
#include "platform/engine/SettingsStore.h"
#include "support/FullDisk.h"
#include "support/TestEngine.h"

using engine::CheckDataFolder;
using testing_support::TempDir;

namespace {

namespace fs = std::filesystem;

// Counts the direct children only: a folder with one subfolder counts as 1, whatever lies deeper.
// An unreadable or missing folder throws from the iterator and so fails the test.
size_t Entries(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(DataFolderTest, UsableFoldersPassAndTheCheckLeavesNothingBehind) {
    TempDir parent;
    // Missing folders (one or more levels) are made for the check and removed again.
    EXPECT_EQ(CheckDataFolder(parent.path() / "data"), std::nullopt);
    // Here three levels are missing, so removing only the last one would leave "a" behind and the
    // count below would be 1 instead of 0.
    EXPECT_EQ(CheckDataFolder(parent.path() / "a" / "b" / "data"), std::nullopt);
    EXPECT_EQ(Entries(parent.path()), 0u);
    // An empty folder, a link to one, and a folder holding a settings store.
    fs::create_directory(parent.path() / "empty");
    fs::create_directory_symlink(parent.path() / "empty", parent.path() / "link");
    fs::create_directory(parent.path() / "used");
    // The store is a temporary that ends with this statement, so no store object of this test is
    // alive when the check looks at the folder.
    engine::SettingsStore(parent.path() / "used" / engine::kSettingsFileName).SetInt("TOP_SIZE", 85);
    for (const char* name : {"empty", "link", "used"}) EXPECT_EQ(CheckDataFolder(parent.path() / name), std::nullopt) << name;
    EXPECT_EQ(Entries(parent.path() / "empty"), 0u);
    // The one entry is the settings file itself; a probe file left beside it would make this 2.
    EXPECT_EQ(Entries(parent.path() / "used"), 1u);
    EXPECT_EQ(engine::SettingsStore(parent.path() / "used" / engine::kSettingsFileName).GetInt("TOP_SIZE"), 85);
}

TEST(DataFolderTest, UnusableFoldersAreRefusedWithTheReasonAndLeftAsTheyWere) {
    TempDir parent;
    const auto file = parent.Write("file", "not a folder");
    const auto readOnly = parent.path() / "read-only";
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const auto corrupt = parent.path() / "corrupt";
    parent.Write("corrupt/settings.sqlite", "these bytes are no settings database, and they stay");
    const auto storeFolder = parent.path() / "store-folder";
    // A folder takes the place of the settings file, so the name exists but cannot be opened as a
    // database.
    fs::create_directories(storeFolder / engine::kSettingsFileName);
    const struct {
        fs::path folder;
        std::string reason;
    } cases[] = {
        {file, "it is not a folder"},
        {file / "data", "a part of its path is a file, not a folder"},
        {file / "a" / "b", "a part of its path is a file, not a folder"},
        {readOnly, "it is not writable (read-only)"},
        {corrupt, "its settings store " + (corrupt / "settings.sqlite").string() + " is not a usable settings database"},
        {storeFolder, "its settings store " + (storeFolder / "settings.sqlite").string() + ": cannot open"},
        {"", "no folder is named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        auto problem = CheckDataFolder(c.folder);
        ASSERT_TRUE(problem);
        // rfind with position 0 matches only at the start of the text, so a message may go on
        // after the reason, for example with details from the system.
        EXPECT_EQ(problem->rfind(c.reason, 0), 0u) << *problem;
    }
    EXPECT_EQ(testing_support::ReadFile(file), "not a folder");
    EXPECT_EQ(Entries(readOnly), 0u);
    EXPECT_EQ(testing_support::ReadFile(corrupt / "settings.sqlite"), "these bytes are no settings database, and they stay");
    EXPECT_EQ(Entries(corrupt), 1u);
    fs::permissions(readOnly, fs::perms::owner_all);
}

TEST(DataFolderTest, AFullDiskIsRefused) {
    // The callback hands its findings back as text, and they are compared only after a skip has
    // been ruled out.
    auto r = testing_support::OnFullDisk([](const fs::path& root) {
        std::string out;
        for (const fs::path& folder : {root, root / "data"}) {
            auto problem = CheckDataFolder(folder);
            out += (problem ? *problem : std::string("usable")) + "\n";
        }
        // Prints 0 when the folder named "data" does not exist after its check, so one made for a
        // failed check may not stay.
        out += std::to_string(fs::exists(root / "data")) + "\n";
        return out;
    });
    if (r.skipped) GTEST_SKIP() << "no full disk here: " << *r.skipped;
    EXPECT_EQ(r.output,
              "it cannot be written: No space left on device\n"
              "it cannot be written: No space left on device\n"
              "0\n");
}

}  // namespace
