/*
 * Checks composite formatting and number-to-text conversion, then a typed key/value store kept in
 * one file. The round-trip test writes through one store, destroys it and reads through a second
 * on the same path, so the values must have come from the file. The last test gives the store a
 * file that is not a database and expects errors that leave its bytes as they were.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/Format.h"
#include "platform/engine/SettingsStore.h"
#include "support/TestEngine.h"

using namespace engine;

TEST(FormatTest, CompositeFormatsAndNumberTexts) {
    EXPECT_EQ(Format("{0}: {1}", {"tag", 3}), "tag: 3");
    // The double nearest to 1.005 lies just below it, so two decimals give 1.00, not 1.01.
    EXPECT_EQ(Format("{0:F2}|{0:f2}|{1:F15}", {1.005, 0.1}), "1.00|1.00|0.100000000000000");
    EXPECT_EQ(Format("{{{0}}}", {true}), "{True}");
    EXPECT_EQ(Format("{0,5}|{0,-5}|", {"ab"}), "   ab|ab   |");
    EXPECT_THROW(Format("{1}", {"only one"}), FormatException);
    // The rows sit on both sides of the switch to exponent form: 0.0001 stays plain while 0.00001
    // becomes 1E-05, and fifteen digits stay plain while 1e15 does not.
    const std::pair<double, const char*> doubles[] = {
        {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"}, {1e15, "1E+15"}, {123456789012345.0, "123456789012345"},
        {0.0001, "0.0001"}, {0.00001, "1E-05"}, {-2.5, "-2.5"}, {16003365.0, "16003365"}};
    for (auto [v, text] : doubles) EXPECT_EQ(DoubleToString(v), text) << text;
    EXPECT_EQ(FloatToString(0.1f), "0.1");
    EXPECT_EQ(FormatArg(2.5f).ToString("F2"), "2.50");
    EXPECT_EQ(FormatArg(7).ToString("F2"), "7.00");
}

TEST(SettingsStoreTest, TypedValuesPersistAcrossReopen) {
    testing_support::TempDir dir;
    auto file = dir.path() / "s.sqlite";
    {
        // The block destroys this store before the second one opens the same file.
        SettingsStore s(file);
        EXPECT_FALSE(std::filesystem::exists(file));  // opened on first use only
        EXPECT_FALSE(s.HasKey("a"));
        s.SetInt("a", 5);
        s.SetFloat("f", 0.25f);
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
