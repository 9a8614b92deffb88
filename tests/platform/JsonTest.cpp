/*
 * Checks how JSON text is mapped onto structs with declared fields and back, and how a parsed tree
 * is queried and edited. The two structs below serve as targets: the outer one holds plain values,
 * optionals, a list, a nested struct and a raw JSON value, so one document exercises each kind of
 * field. Reading failures must raise an error whose message leads to the offending value.
 */
#include <gtest/gtest.h>

#include "platform/json/Json.h"

namespace {

struct Inner {
    std::string name;
    int64_t big = 0;
    JSON_FIELDS(name, big)
};

struct Record {
    // The non-zero default shows whether an absent key left the field alone; a zero could not be
    // told from a reset.
    int count = 7;
    bool flag = false;
    double ratio = 0;
    std::string text = "default";
    std::optional<std::string> maybe;
    std::optional<std::vector<int>> numbers;
    std::vector<Inner> items;
    Inner nested;
    json::Json raw;
    JSON_FIELDS(count, flag, ratio, text, maybe, numbers, items, nested, raw)
};

}  // namespace

TEST(JsonMapperTest, KeysAreFieldNamesAbsentKeepDefaultsUnknownSkipped) {
    auto r = json::Mapper::FromJson<Record>(
        R"({"flag":true,"ratio":0.5,"maybe":null,"numbers":[1,2],"items":[{"name":"a","big":5000000000}],
            "nested":{"name":"n"},"raw":{"x":[1]},"unknown":{"deep":1},"Count":99})");
    EXPECT_EQ(r.count, 7);  // "Count" is not "count"
    EXPECT_TRUE(r.flag);
    EXPECT_DOUBLE_EQ(r.ratio, 0.5);
    EXPECT_EQ(r.text, "default");
    // An explicit null leaves an optional empty, and 5000000000 below needs more than 32 bits.
    EXPECT_FALSE(r.maybe.has_value());
    EXPECT_EQ(r.numbers, (std::vector<int>{1, 2}));
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].big, 5000000000LL);
    EXPECT_EQ(r.nested.name, "n");
    EXPECT_EQ(r.raw.dump(), R"({"x":[1]})");
}

TEST(JsonMapperTest, ValuesThatDoNotFitRaiseWithThePath) {
    // Each row pairs a bad text with a fragment its error message must contain. A fraction is
    // refused for an int instead of being cut to 1, and an error inside a list names the element's
    // index and field.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"count":"x"})", "'count'"},
        {R"({"count":1.5})", "'count'"},
        {R"({"numbers":{"a":1}})", "'numbers'"},
        {R"({"items":[{"big":"no"}]})", "'items[0].big'"},
        {R"({"count": )", "malformed JSON"},
    };
    for (auto [text, where] : cases) {
        try {
            json::Mapper::FromJson<Record>(text);
            ADD_FAILURE() << text;
        } catch (const json::JsonException& e) {
            EXPECT_NE(e.Message().find(where), std::string::npos) << e.Message();
        }
    }
}

TEST(JsonMapperTest, WritesFieldsInDeclarationOrder) {
    Record r;
    r.items.push_back({"i", 1});
    // Empty optionals are written as null, not left out, and a double of zero keeps its decimal
    // point as 0.0.
    EXPECT_EQ(json::Mapper::ToJson(r),
              R"({"count":7,"flag":false,"ratio":0.0,"text":"default","maybe":null,"numbers":null,)"
              R"("items":[{"name":"i","big":1}],"nested":{"name":"","big":0},"raw":null})");
    auto back = json::Mapper::FromJson<Record>(json::Mapper::ToJson(r));
    EXPECT_EQ(back.items[0].name, "i");
}

TEST(JsonFieldUtilityTest, NullOrEmptyTextGivesNothingAndTopLevelMustBeObject) {
    EXPECT_FALSE(json::FieldUtility::FromJson<Inner>("").has_value());
    EXPECT_FALSE(json::FieldUtility::FromJson<Inner>("  ").has_value());
    EXPECT_FALSE(json::FieldUtility::FromJson<Inner>("null").has_value());
    EXPECT_THROW(json::FieldUtility::FromJson<Inner>("[1]"), json::JsonException);
    EXPECT_THROW(json::FieldUtility::FromJson<Inner>("{"), json::JsonException);
    EXPECT_EQ(json::FieldUtility::FromJson<Inner>(R"({"name":"x"})")->name, "x");
    // The second argument asks for indented output, four spaces a level.
    EXPECT_EQ(json::FieldUtility::ToJson(Inner{"a", 2}, true), "{\n    \"name\": \"a\",\n    \"big\": 2\n}");
}

TEST(JsonTreeTest, KeysItemsTextAndRemoval) {
    auto t = json::Tree::Parse(R"({"b":"text","a":5,"o":{"k":[1,2]},"n":null})");
    EXPECT_TRUE(t.ContainsKey("a"));
    EXPECT_FALSE(t.ContainsKey("z"));
    // A string item gives its bare text, without the JSON quotes.
    EXPECT_EQ(t.Item("b").ToString(), "text");
    EXPECT_EQ(t.Item("a").ToString(), "5");
    EXPECT_EQ(t.Item("o").ToJson(), R"({"k":[1,2]})");
    // Keys come back in document order, not sorted: "b" stands before "a". The removal below must
    // keep that order for the rest.
    EXPECT_EQ(t.Keys(), (std::vector<std::string>{"b", "a", "o", "n"}));
    EXPECT_TRUE(t.Remove("a"));
    EXPECT_FALSE(t.Remove("a"));
    EXPECT_EQ(t.ToJson(), R"({"b":"text","o":{"k":[1,2]},"n":null})");
    EXPECT_THROW(t.Item("missing"), json::JsonException);
    EXPECT_THROW(json::Tree::Parse("{x"), json::JsonException);
}
