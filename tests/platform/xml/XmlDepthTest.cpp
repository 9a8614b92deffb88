#include <gtest/gtest.h>

#include <string>

#include "platform/xml/Xml.h"
#include "support/TestEngine.h"

namespace {

// `depth` elements nested in one another, the innermost holding `inner`.
std::string Nested(int depth, const std::string& inner = "") {
    std::string s;
    s.reserve(static_cast<size_t>(depth) * 9 + inner.size());
    for (int i = 0; i < depth; ++i) s += "<a x=\"1\">";
    s += inner;
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
}

std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += {c, '\0'};
    return out;
}

TEST(XmlDepthTest, DocumentsNestAtMost256ElementsWhateverTheirSizeOrEncoding) {
    testing_support::TempDir dir;
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {Nested(1), true},
        {Nested(xml::kMaxDepth), true},
        // Comments, text and declarations inside the deepest element add no level.
        {"<?xml version=\"1.0\"?>" + Nested(xml::kMaxDepth, "<!--c-->text<?pi x?>"), true},
        // Wide is not deep: many siblings at the limit.
        {Nested(xml::kMaxDepth - 1, std::string(2000, ' ') + "<b/><b/><b/>"), true},
        {Nested(xml::kMaxDepth + 1), false},
        {Nested(xml::kMaxDepth, "<b/>"), false},
        // Deep enough to exhaust the stack of a reader that recurses per level.
        {Nested(12000), false},
        {Nested(1000000), false},
        {Utf16Le(Nested(xml::kMaxDepth)), true},
        {Utf16Le(Nested(20000)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.text.size()) + " bytes");
        const auto file = dir.Write("doc.xml", c.text).string();
        for (bool fromFile : {false, true}) {
            if (c.accepted) {
                std::unique_ptr<xml::Document> doc;
                ASSERT_NO_THROW(doc = fromFile ? xml::Document::LoadFile(file) : xml::Document::Parse(c.text));
                EXPECT_EQ(doc->FirstElement("a").Attribute("x"), "1");
                continue;
            }
            try {
                if (fromFile) xml::Document::LoadFile(file);
                else xml::Document::Parse(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const xml::XmlException& e) {
                EXPECT_NE(e.Message().find("XML nests elements deeper than 256 levels"), std::string::npos) << e.Message();
                if (fromFile) {
                    EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
                }
            }
        }
    }
}

TEST(XmlDepthTest, TheDeepestElementAtTheLimitIsReadAndWrittenBack) {
    // A single-quoted value holding a double quote is written back as a reference, down to the last level.
    auto doc = xml::Document::Parse(Nested(xml::kMaxDepth - 1, "<b y='a\"b'/><!--deep-->"));
    EXPECT_EQ(doc->ToString(), Nested(xml::kMaxDepth - 1, "<b y=\"a&quot;b\"/><!--deep-->"));
    xml::Node n = doc->FirstElement("a");
    for (int level = 2; level < xml::kMaxDepth; ++level) n = n.FirstChildElement("a");
    EXPECT_EQ(n.FirstChildElement("b").Attribute("y"), "a\"b");
}

}  // namespace
