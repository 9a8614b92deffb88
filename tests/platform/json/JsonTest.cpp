/*
 * Runs JSON text through struct mapping, a key-by-key tree and the plain document parser, and
 * checks values, key order and refusals. The structs declared here name their members in
 * JSON_FIELDS, so the mapper can fill them from text and write them back. Where the wording of an
 * error matters, a test catches the JsonException and searches its message for a path, a prefix or
 * an escaped byte. The document tests take the library's own parse as the reference. Each test
 * builds its own values, so no test depends on another having run.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/json/Json.h"

namespace {

// Stays an aggregate, since tests build it as {"i", 1}, so the order of its two members matters.
// The 64-bit member lets a test use 5000000000, which 32 bits cannot hold.
struct Inner {
    std::string name;
    int64_t big = 0;
    JSON_FIELDS(name, big)
};

struct Record {
    // The defaults 7 here and "default" below differ from zero and empty, so a key missing from
    // the text can be told from one that was read as nothing.
    int count = 7;
    bool flag = false;
    double ratio = 0;
    std::string text = "default";
    std::optional<std::string> maybe;
    std::optional<std::vector<int>> numbers;
    std::vector<Inner> items;
    Inner nested;
    json::Json raw;
    // The order of this list is the order of the written keys, which
    // WritesFieldsInDeclarationOrder compares as one exact string. Moving a name here changes that
    // output.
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
    EXPECT_FALSE(r.maybe.has_value());
    EXPECT_EQ(r.numbers, (std::vector<int>{1, 2}));
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].big, 5000000000LL);
    EXPECT_EQ(r.nested.name, "n");
    EXPECT_EQ(r.raw.dump(), R"({"x":[1]})");
}

TEST(JsonMapperTest, ValuesThatDoNotFitRaiseWithThePath) {
    // Each pair is a text and a fragment its error message must hold. A value of the wrong kind is
    // reported by its path, with array indexes from zero, while text that breaks off is reported
    // as malformed.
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
            // Reached only when nothing was raised. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << text;
        } catch (const json::JsonException& e) {
            EXPECT_NE(e.Message().find(where), std::string::npos) << e.Message();
        }
    }
}

TEST(JsonMapperTest, WritesFieldsInDeclarationOrder) {
    Record r;
    r.items.push_back({"i", 1});
    // Empty optionals and the unset raw value are written as null rather than left out, and a
    // whole double keeps its fraction as 0.0.
    EXPECT_EQ(json::Mapper::ToJson(r),
              R"({"count":7,"flag":false,"ratio":0.0,"text":"default","maybe":null,"numbers":null,)"
              R"("items":[{"name":"i","big":1}],"nested":{"name":"","big":0},"raw":null})");
    auto back = json::Mapper::FromJson<Record>(json::Mapper::ToJson(r));
    EXPECT_EQ(back.items[0].name, "i");
}

TEST(JsonFieldUtilityTest, NullOrEmptyTextGivesNothingAndTopLevelMustBeObject) {
    EXPECT_FALSE(json::FieldUtility::FromJson<Inner>("").has_value());
    // Blank text counts as empty, and a literal null gives no value either. These three cases
    // return an empty optional, whereas an array or broken text raises.
    EXPECT_FALSE(json::FieldUtility::FromJson<Inner>("  ").has_value());
    EXPECT_FALSE(json::FieldUtility::FromJson<Inner>("null").has_value());
    EXPECT_THROW(json::FieldUtility::FromJson<Inner>("[1]"), json::JsonException);
    EXPECT_THROW(json::FieldUtility::FromJson<Inner>("{"), json::JsonException);
    EXPECT_EQ(json::FieldUtility::FromJson<Inner>(R"({"name":"x"})")->name, "x");
    EXPECT_EQ(json::FieldUtility::ToJson(Inner{"a", 2}, true), "{\n    \"name\": \"a\",\n    \"big\": 2\n}");
}

TEST(JsonTreeTest, KeysItemsTextAndRemoval) {
    auto t = json::Tree::Parse(R"({"b":"text","a":5,"o":{"k":[1,2]},"n":null})");
    EXPECT_TRUE(t.ContainsKey("a"));
    EXPECT_FALSE(t.ContainsKey("z"));
    EXPECT_EQ(t.Item("b").ToString(), "text");
    EXPECT_EQ(t.Item("a").ToString(), "5");
    EXPECT_EQ(t.Item("o").ToJson(), R"({"k":[1,2]})");
    // Keys come back in the order of the text, not sorted: b, a, o, n. Removing "a" leaves the
    // others in that order.
    EXPECT_EQ(t.Keys(), (std::vector<std::string>{"b", "a", "o", "n"}));
    EXPECT_TRUE(t.Remove("a"));
    EXPECT_FALSE(t.Remove("a"));
    EXPECT_EQ(t.ToJson(), R"({"b":"text","o":{"k":[1,2]},"n":null})");
    EXPECT_THROW(t.Item("missing"), json::JsonException);
    EXPECT_THROW(json::Tree::Parse("{x"), json::JsonException);
}

namespace {

// One member for each number type under test, so every range limit can be hit through a key of the
// same name.
struct Narrow {
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int8_t i8 = 0;
    uint8_t u8 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    float f = 0;
    JSON_FIELDS(i32, u32, i8, u8, i64, u64, f)
};

struct Status {
    int32_t status = 0;
    JSON_FIELDS(status)
};

// Builds `depth` openings around a single 0. For example, depth 2 with brackets gives [[0]], and
// with the object opening it gives {"a":{"a":0}}.
std::string Nested(int depth, const char* open, const char* close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "0";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

}  // namespace

TEST(JsonMapperTest, NumbersAtTheEdgesOfTheirFieldTypeAreRead) {
    auto n = json::Mapper::FromJson<Narrow>(
        R"({"i32":-2147483648,"u32":4294967295,"i8":-128,"u8":255,"i64":-9223372036854775808,)"
        R"("u64":18446744073709551615,"f":3.0e38})");
    EXPECT_EQ(n.i32, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(n.u32, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(n.i8, -128);
    EXPECT_EQ(n.u8, 255);
    EXPECT_EQ(n.i64, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(n.u64, std::numeric_limits<uint64_t>::max());
    EXPECT_FLOAT_EQ(n.f, 3.0e38f);
    // Whole numbers written as fractions are read when they fit.
    auto w = json::Mapper::FromJson<Narrow>(R"({"i32":2147483647.0,"i64":-9.2233720368547758e18,"u8":255.0})");
    EXPECT_EQ(w.i32, 2147483647);
    // The double -9.2233720368547758e18 is exactly -2^63, the smallest int64_t, so it fits
    // although it is written with an exponent.
    EXPECT_EQ(w.i64, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(w.u8, 255);
}

TEST(JsonMapperTest, NumbersThatDoNotFitTheirFieldTypeAreMappingErrorsWithThePath) {
    const char* cases[] = {
        R"({"i32":2147483648})",           R"({"i32":-2147483649})",  R"({"i32":4294967816})",
        R"({"i32":1e300})",                R"({"i32":-1e300})",       R"({"u32":-1})",
        R"({"u32":4294967296})",           R"({"i8":128})",           R"({"i8":-129})",
        R"({"u8":256})",                   R"({"u8":-1})",            R"({"i64":9223372036854775808})",
        R"({"i64":9.3e18})",               R"({"u64":-1})",           R"({"u64":1.8446744073709552e19})",
        R"({"f":1e39})",                   R"({"f":-1e39})",          R"({"i32":1.5})",
    };
    // Several texts sit one step past a limit, such as 128 for i8. Others would look plausible if
    // cut to size: 4294967816 is 2^32 + 520, so its low 32 bits alone would read as 520.
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // Cuts the key out of the text to know which path to expect. In {"i32":1.5} the key starts
        // at index 2 and the next quote is at 5, so 3 characters are taken.
        std::string key = std::string(text).substr(2, std::string(text).find('"', 2) - 2);
        try {
            auto n = json::Mapper::FromJson<Narrow>(text);
            ADD_FAILURE() << "read as i32=" << n.i32 << " u32=" << n.u32 << " i64=" << n.i64 << " f=" << n.f;
        } catch (const json::JsonException& e) {
            EXPECT_NE(e.Message().find("'" + key + "'"), std::string::npos) << e.Message();
        }
    }
    // The same rule in a nested place, and through the field-based utility (an SDK answer's status).
    try {
        // The first element fits and the second is 2^63, one above the int64_t maximum, so the
        // path must name index 1 and not just the array.
        json::Mapper::FromJson<Record>(R"({"items":[{"big":1},{"big":9223372036854775808}]})");
        ADD_FAILURE();
    } catch (const json::JsonException& e) {
        EXPECT_NE(e.Message().find("'items[1].big'"), std::string::npos) << e.Message();
    }
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1, the same status the next line
    // reads from a valid answer.
    EXPECT_THROW(json::FieldUtility::FromJson<Status>(R"({"status":4294967297})"), json::JsonException);
    EXPECT_EQ(json::FieldUtility::FromJson<Status>(R"({"status":1})")->status, 1);
}

TEST(JsonParseTest, LibraryErrorsBecomeJsonExceptionsAtEveryEntry) {
    // A number beyond the double range is refused by the parser with an error of its own kind.
    const char* texts[] = {R"({"ratio":1e400})", R"([1e400])", "{\"text\":\"\xff\"}", R"({"a":1}})"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::Mapper::FromJson<Record>(text), json::JsonException);
        EXPECT_THROW(json::FieldUtility::FromJson<Record>(text), json::JsonException);
        EXPECT_THROW(json::Tree::Parse(text), json::JsonException);
        EXPECT_THROW(json::ParseDocument(text), json::JsonException);
    }
}

TEST(JsonParseTest, ParseErrorsQuoteWhatTheyReadWithoutRawControlOrBrokenBytes) {
    // `quoted` holds the escape as visible characters, a backslash, an x and two hex digits, not
    // the byte itself. In the second case \xc3 opens a two-byte UTF-8 sequence that the following
    // parenthesis does not complete.
    struct Case {
        const char* what;
        std::string text;
        std::string quoted;  // in the error's message
    } cases[] = {
        {"a broken byte", "{\"a\": \xff}", R"(\xff)"},
        {"a broken byte in a string", "[\"ok\xc3(\"]", R"(\xc3)"},
        {"DEL and a C1 control", "[\x7f\xc2\x85]", R"(\x7f)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The unary plus turns each lambda into a plain function pointer. Without it the two would
        // have different types and could not share one braced list.
        for (auto parse : {+[](const std::string& t) { json::ParseDocument(t); },
                           +[](const std::string& t) { json::Mapper::FromJson<Record>(t); }}) {
            try {
                parse(c.text);
                ADD_FAILURE() << "parsed";
            } catch (const json::JsonException& e) {
                const std::string message = e.Message();
                EXPECT_NE(message.find(c.quoted), std::string::npos) << message;
                // Only 0x20 to 0x7e may appear, so a line break in the message would fail here
                // just as a raw broken byte would.
                for (unsigned char ch : message) EXPECT_TRUE(ch >= 0x20 && ch != 0x7f && ch < 0x80) << message;
            }
        }
    }
}

TEST(JsonParseTest, NestingIsBoundedBeforeTheParserRuns) {
    for (auto [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
        SCOPED_TRACE(open);
        // The limit is inclusive: exactly kMaxDepth levels parse, and one more raises.
        EXPECT_NO_THROW(json::ParseDocument(Nested(json::kMaxDepth, open, close)));
        EXPECT_THROW(json::ParseDocument(Nested(json::kMaxDepth + 1, open, close)), json::JsonException);
        // Deep enough to exhaust the stack in a recursive walk.
        std::string deep = Nested(100000, open, close);
        EXPECT_THROW(json::Tree::Parse(deep), json::JsonException);
        // `raw` is a json::Json member that accepts nested values of either shape, so the depth is
        // what must cause the refusal.
        EXPECT_THROW(json::Mapper::FromJson<Record>("{\"raw\":" + deep + "}"), json::JsonException);
        EXPECT_THROW(json::FieldUtility::FromJson<Record>("{\"raw\":" + deep + "}"), json::JsonException);
    }
    // Brackets inside strings, escaped quotes included, do not count.
    std::string inString = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
    // The array holds one string with 2000 brackets in it. If the escaped quote were taken for the
    // end of the string, the 1000 braces after it would be counted as nesting.
    EXPECT_EQ(json::ParseDocument(inString).size(), 1u);
    try {
        json::ParseDocument(Nested(300, "[", "]"));
        ADD_FAILURE();
    } catch (const json::JsonException& e) {
        EXPECT_NE(e.Message().find("256"), std::string::npos) << e.Message();
    }
}

namespace {

// An object of `n` keys "k0".."k<n-1>" in a scrambled order, the key "k3" given twice.
std::string ManyKeys(int n) {
    std::string s = "{";
    // Stepping by 7 visits each key once only while n is not a multiple of 7, as with 15, 16, 17
    // and 200. For n = 15 the keys run k0, k7, k14, k6 and so on.
    for (int i = 0; i < n; ++i) s += "\"k" + std::to_string(i * 7 % n) + "\":" + std::to_string(i) + ",";
    return s + "\"k3\":\"last\",\"nested\":{\"b\":[1,{\"z\":null,\"a\":true}],\"a\":2.5}}";
}

}  // namespace

TEST(JsonDocumentTest, ParsesAsTheLibraryDoesKeepingOrderAndTheLastOfARepeatedKey) {
    const std::string cases[] = {
        R"({"b":1,"a":2,"b":3})",
        R"([{"x":[]},{},[],"s",-1,18446744073709551615,1.5e3,true,null])",
        R"("top")",
        ManyKeys(15),
        ManyKeys(16),
        ManyKeys(17),
        ManyKeys(200),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        const json::Json ours = json::ParseDocument(text);
        const json::Json library = json::Json::parse(text);
        // Comparing the dumped text also checks the order of the keys.
        EXPECT_EQ(ours.dump(), library.dump());
        EXPECT_EQ(ours, library);
    }
    const json::Json many = json::ParseDocument(ManyKeys(200));
    EXPECT_EQ(many.begin().key(), "k0");
    EXPECT_EQ(many["k3"], "last");
    // 200 distinct keys plus "nested" make 201, because the second "k3" replaces a value and adds
    // no entry.
    EXPECT_EQ(many.size(), 201u);
}

TEST(JsonDocumentTest, ErrorsKeepTheirTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"a": )", "malformed JSON: "},
        {R"({"a":1} trailing)", "malformed JSON: "},
        {R"({"a":1e400})", "JSON number out of range: "},
        {"[\"\x01\"]", "malformed JSON: "},
    };
    for (auto [text, start] : cases) {
        try {
            json::ParseDocument(text);
            ADD_FAILURE() << text;
        } catch (const json::JsonException& e) {
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix. A number out of range has a prefix of its own, apart from malformed
            // text.
            EXPECT_EQ(e.Message().rfind(start, 0), 0u) << e.Message();
        }
    }
}

namespace {

// Takes the elements of "take" and keeps those of any other array, writing down what it saw.
struct RecordingSink final : json::ElementSink {
    std::vector<std::string> seen;
    void ArrayBegins(const std::string& key) override { seen.push_back("begin " + key); }
    // Returning true keeps the element out of the finished document, and returning false leaves it
    // in its array.
    bool Take(const std::string& key, json::Json& element) override {
        seen.push_back(key + " " + element.dump());
        return key == "take";
    }
};

}  // namespace

TEST(JsonDocumentTest, ASinkReceivesTheTopLevelArraysElementByElement) {
    RecordingSink sink;
    const json::Json doc = json::ParseDocument(
        R"({"take":[1,{"a":[2,3]},[4]],"keep":["x",{"y":[5]}],"o":{"take":[6]},"take":[7],"n":8})", sink);
    // Elements arrive whole, so the inner [2,3] is seen only as part of its object, and the "take"
    // inside "o" is not announced. The repeated top-level "take" begins again and hands over its
    // 7.
    const std::vector<std::string> seen = {
        "begin take", "take 1", R"(take {"a":[2,3]})", "take [4]",
        "begin keep", R"(keep "x")", R"(keep {"y":[5]})",
        "begin take", "take 7",
    };
    EXPECT_EQ(sink.seen, seen);
    // The taken arrays leave an empty one behind, and the repeated key appears once, at its first
    // place.
    EXPECT_EQ(doc.dump(), R"({"take":[],"keep":["x",{"y":[5]}],"o":{"take":[6]},"n":8})");

    RecordingSink none;
    EXPECT_EQ(json::ParseDocument(R"([[1],{"take":[2]}])", none).dump(), R"([[1],{"take":[2]}])");
    EXPECT_TRUE(none.seen.empty()) << "only the members of a top-level object are handed over";
}
