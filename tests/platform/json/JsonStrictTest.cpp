// The mapper's strict mode: booleans and strings take only their own JSON kind; the default mode
// keeps its lenient conversions.
#include <gtest/gtest.h>

#include "platform/json/Json.h"

namespace {

// Flag, name and maybe react to strict mode directly, and list does through the strings it holds.
// Count is there to show a field that the mode leaves alone.
struct Strictly {
    bool flag = false;
    std::string name;
    std::optional<std::string> maybe;
    int count = 0;
    std::optional<std::vector<std::string>> list;
    JSON_FIELDS(flag, name, maybe, count, list)
};

json::ReadOptions Strict() {
    json::ReadOptions o;
    o.strict = true;
    return o;
}

TEST(JsonStrictTest, StrictModeRefusesConversionsTheDefaultModeMakes) {
    struct Case {
        const char* text;
        // The loop demands that the default mode accept each row, so text refused in both modes,
        // such as a string for count, can't be a row and is checked after the loop.
        bool strictFails;
    } cases[] = {
        {R"({"flag": 1})", true},          {R"({"flag": 0.5})", true},
        {R"({"name": 5})", true},          {R"({"name": true})", true},
        {R"({"maybe": 2.5})", true},       {R"({"flag": true, "name": "x"})", false},
        {R"({"maybe": null})", false},     {R"({"name": null})", false},
        {R"({"list": []})", false},        {R"({"list": ["a", 1]})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NO_THROW(json::Mapper::FromJson<Strictly>(c.text)) << "the default mode converts";
        if (c.strictFails) {
            EXPECT_THROW(json::Mapper::FromJson<Strictly>(c.text, Strict()), json::JsonException);
        } else {
            EXPECT_NO_THROW(json::Mapper::FromJson<Strictly>(c.text, Strict()));
        }
    }
    // Integers and lists are unchanged by the mode: a string is no integer in either.
    EXPECT_THROW(json::Mapper::FromJson<Strictly>(R"({"count": "3"})", Strict()), json::JsonException);
    EXPECT_THROW(json::Mapper::FromJson<Strictly>(R"({"list": {}})", Strict()), json::JsonException);
}

struct Outer {
    std::vector<Strictly> items;
    JSON_FIELDS(items)
};

// The first item is valid in strict mode, so the refusal can only come from the 1 in the second,
// which shows the options reaching records inside a list. The tree parses without options;
// strictness applies when it is mapped.
TEST(JsonStrictTest, StrictModeReachesNestedRecordsAndTrees) {
    const char* text = R"({"items": [{"flag": true}, {"flag": 1}]})";
    EXPECT_EQ(json::Mapper::FromJson<Outer>(text).items.size(), 2u);
    EXPECT_THROW(json::Mapper::FromJson<Outer>(text, Strict()), json::JsonException);
    auto tree = json::Tree::Parse(text);
    EXPECT_THROW(json::Mapper::FromTree<Outer>(tree.json(), Strict()), json::JsonException);
    Strictly s;
    json::Mapper::Populate(R"({"name": "n", "maybe": "m", "list": []})", s, Strict());
    EXPECT_EQ(s.name, "n");
    EXPECT_EQ(s.maybe, "m");
    // An empty array must give an optional that holds an empty vector, not an empty optional.
    // ASSERT stops the test before the dereference below.
    ASSERT_TRUE(s.list);
    EXPECT_TRUE(s.list->empty());
}

}  // namespace
