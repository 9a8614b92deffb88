/*
 * Writes typed values through one store object and reads them back through a second one on the
 * same file, then checks that a file holding something else is reported and left alone. The first
 * store sits in an inner block so that it is destroyed before the file is opened again.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/engine/SettingsStore.h"
#include "support/TestEngine.h"

using namespace engine;

TEST(SettingsStoreTest, TypedValuesPersistAcrossReopen) {
    testing_support::TempDir dir;
    auto file = dir.path() / "s.sqlite";
    {
        SettingsStore s(file);
        EXPECT_FALSE(std::filesystem::exists(file));  // opened on first use only
        EXPECT_FALSE(s.HasKey("a"));
        s.SetInt("a", 5);
        s.SetFloat("f", 0.25f);
        // The quotes and the SQL in the value must come back as plain text.
        s.SetString("s", "text with 'quotes'; DROP TABLE settings;");
        EXPECT_EQ(s.GetInt("f", -1), -1);  // a float is not an int
    }
    SettingsStore s(file);
    EXPECT_EQ(s.GetInt("a"), 5);
    EXPECT_FLOAT_EQ(s.GetFloat("f"), 0.25f);
    EXPECT_EQ(s.GetString("s"), "text with 'quotes'; DROP TABLE settings;");
    EXPECT_EQ(s.GetString("missing", "dflt"), "dflt");
    s.DeleteKey("a");
    EXPECT_FALSE(s.HasKey("a"));
    EXPECT_TRUE(s.HasKey("f"));
}

TEST(SettingsStoreTest, UnusableFileRaisesNamingItAndIsLeftUntouched) {
    testing_support::TempDir dir;
    auto file = dir.Write("prefs.sqlite", "this is not a database, but somebody's data");
    // Construction succeeds even on a bad file; the error comes with the first read.
    SettingsStore s(file);
    try {
        s.GetInt("x");
        FAIL() << "expected an error";
    } catch (const IOException& e) {
        EXPECT_NE(e.Message().find(file.string()), std::string::npos) << e.Message();
    }
    EXPECT_THROW(s.SetInt("x", 1), IOException);
    EXPECT_EQ(testing_support::ReadFile(file), "this is not a database, but somebody's data");
}
