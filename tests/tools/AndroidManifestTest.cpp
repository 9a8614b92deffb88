/*
 * Tests how blocks of XML are inserted into and removed from an Android manifest, and how single
 * attributes are updated, on real files in a project folder. A typical case writes a target
 * manifest and a block file, passes the block's path to the shared QXAndroidManifest instance,
 * then compares the target as an outline of child names, as text or as encoded bytes, and checks
 * the captured log. Passes of a loop share one folder and one log, so they rewrite or clear what
 * an earlier pass left wherever it would disturb the next check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/xml/Xml.h"
#include "tools/QXAndroidManifest.h"
#include "tools/ToolsTestSupport.h"

using Quorvex::Editor::Core::Android::QXAndroidManifest;
using Quorvex::Editor::Core::Android::UpdateXmlAttributeState;

namespace {

const char* kTarget = "Values/AndroidManifest.xml";

// The children of the target's "application" element (or of the root), one word each: comments as
// "#text", elements as their android:name (or their element name).
std::vector<std::string> Outline(const std::string& fileText, bool application = true) {
    auto doc = xml::Document::Parse(fileText);
    xml::Node node = doc->FirstElement("manifest");
    if (application) node = node.FirstChildElement("application");
    // Order is kept, so one comparison shows both what the target holds and where the block went.
    std::vector<std::string> out;
    for (const auto& c : node.Children()) {
        if (c.IsComment()) out.push_back("#" + c.Value());
        else out.push_back(c.Attribute("android:name").value_or(c.Name()));
    }
    return out;
}

// Starts with an XML declaration, so the root is not the first node of the document.
// UpdateXmlSingleNodeAttr looks at other nodes in that case, as
// AttributeUpdateSelectsTheLabelledNode shows.
std::string Manifest(const std::string& applicationBody, const std::string& rootBody = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\"com.demo\">\n" +
           rootBody + "<application android:label=\"Demo\">\n" + applicationBody + "</application>\n</manifest>\n";
}

// The first and last children are the marker comments by which a later call finds the earlier copy
// in the target. With empty entries the block still serves for a removal, where only the markers
// count.
std::string ApplicationBlock(const std::string& entries) {
    return "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\"><application>"
           "<!--QX SDK start-->" + entries + "<!--QX SDK end--></application></manifest>";
}

// Entries that belong to no block; tests that put them into the target expect both to survive.
const std::string kUserEntries = "<activity android:name=\"Main\"/><meta-data android:name=\"user\"/>";

class ManifestBlockTest : public tools_tests::ProjectFolderTest {
protected:
    QXAndroidManifest& manifest() { return QXAndroidManifest::Instance(); }
    std::vector<std::string> TargetOutline(bool application = true) { return Outline(Read(kTarget), application); }
};

TEST_F(ManifestBlockTest, TargetPathFollowsThePluginsFolder) {
    // The doubled slash is part of the exact string expected. It names the same file as kTarget,
    // because POSIX paths treat repeated slashes as one.
    EXPECT_EQ(QXAndroidManifest::TargetManifestFilePath(), "Values//AndroidManifest.xml");
}

TEST_F(ManifestBlockTest, InsertingTwiceLeavesOneCopyAtTheEnd) {
    Write(kTarget, Manifest(kUserEntries));
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"Push\"/>")).string();
    manifest().InsertOrUpdateXml(block);
    // The second call has to recognise the first copy by its markers and replace it; a plain
    // append would list "Push" twice.
    manifest().InsertOrUpdateXml(block);
    const std::vector<std::string> expected = {"Main", "user", "#QX SDK start", "Push", "#QX SDK end"};
    EXPECT_EQ(TargetOutline(), expected);
    // The outline shows only the children of the application element, so the declaration and the
    // root's attributes need checks of their own.
    EXPECT_NE(Read(kTarget).find("<?xml"), std::string::npos) << "declaration kept";
    EXPECT_NE(Read(kTarget).find("package=\"com.demo\""), std::string::npos);
}

TEST_F(ManifestBlockTest, ChangedBlockReplacesTheEarlierCopy) {
    Write(kTarget, Manifest(kUserEntries));
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"Old\"/>")).string();
    manifest().InsertOrUpdateXml(block);
    // Same path, new content: the next call reads these entries. The markers alone tie the new
    // block to the old copy, whose "Old" entry no longer occurs in the file.
    Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"New1\"/><receiver android:name=\"New2\"/>"));
    manifest().InsertOrUpdateXml(block);
    const std::vector<std::string> expected = {"Main", "user", "#QX SDK start", "New1", "New2", "#QX SDK end"};
    EXPECT_EQ(TargetOutline(), expected);
}

TEST_F(ManifestBlockTest, ManifestBlockGoesIntoTheRoot) {
    Write(kTarget, Manifest(kUserEntries));
    // The file name ending in .manifest.xml makes the root the parent, where .application.xml
    // names the application element.
    auto block = Write("sdk/perm.manifest.xml",
                       "<manifest><!--perm start--><uses-permission android:name=\"INTERNET\"/><!--perm end--></manifest>")
                     .string();
    manifest().InsertOrUpdateXml(block);
    manifest().InsertOrUpdateXml(block);
    // "application" comes first because the block is appended after the children already there.
    const std::vector<std::string> expected = {"application", "#perm start", "INTERNET", "#perm end"};
    EXPECT_EQ(TargetOutline(false), expected);
    manifest().RemoveXml(block);
    EXPECT_EQ(TargetOutline(false), std::vector<std::string>{"application"});
    // Work on the root must leave the inside of the application element alone.
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"Main", "user"}));
}

TEST_F(ManifestBlockTest, RemovalTakesTheFirstCopyOnlyAndNothingBeforeIt) {
    // An unrelated block that shares the end text stands before ours; a second copy of ours follows.
    Write(kTarget, Manifest("<!--other start--><activity android:name=\"O\"/><!--QX SDK end-->" + kUserEntries +
                            "<!--QX SDK start--><service android:name=\"A\"/><!--QX SDK end-->"
                            "<activity android:name=\"Keep\"/>"
                            "<!--QX SDK start--><service android:name=\"B\"/><!--QX SDK end-->"));
    // The block file has no entries, while the copies in the target hold "A" and "B": the removal
    // goes by the markers and not by what stands between them.
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("")).string();
    manifest().RemoveXml(block);
    // The end text before the first start marker closes nothing and stays. "A" goes together with
    // its two markers, and the copy around "B" stays whole.
    const std::vector<std::string> expected = {"#other start", "O",    "#QX SDK end",   "Main", "user",
                                               "Keep",         "#QX SDK start", "B",    "#QX SDK end"};
    EXPECT_EQ(TargetOutline(), expected);
}

TEST_F(ManifestBlockTest, BlockWalkFollowsTheMarkerTexts) {
    // The block file's markers are "QX SDK start" and "QX SDK end"; the target's comments only need to
    // contain them, and a comment that holds both texts neither opens a second block nor closes this one.
    const struct {
        const char* name;
        std::string target;
        std::vector<std::string> left;
    } cases[] = {
        {"comment holding both texts inside the block",
         "<!--QX SDK start--><service android:name=\"A\"/><!--QX SDK start and QX SDK end notes-->"
         "<service android:name=\"B\"/><!--QX SDK end-->" + kUserEntries,
         {"Main", "user"}},
        {"comment holding the start text inside the block",
         "<!--QX SDK start--><service android:name=\"A\"/><!--QX SDK start again-->"
         "<service android:name=\"B\"/><!--QX SDK end-->" + kUserEntries,
         {"Main", "user"}},
        {"markers found by containment",
         kUserEntries + "<!-- QX SDK start (v1) --><service android:name=\"A\"/><!--old QX SDK end-->"
                        "<activity android:name=\"Keep\"/>",
         {"Main", "user", "Keep"}},
        {"exact text is not enough to close: end comment must follow the start",
         "<!--QX SDK end--><activity android:name=\"Before\"/><!--QX SDK start--><service android:name=\"A\"/>"
         "<!--QX SDK end--><activity android:name=\"After\"/>",
         {"#QX SDK end", "Before", "After"}},
    };
    // The first case, traced: the start comment opens the block, the comment holding both texts is
    // passed over as content, and the later end comment closes it. "A", "B" and all three comments
    // go, which leaves "Main" and "user".
    for (const auto& c : cases) {
        Write(kTarget, Manifest(c.target));
        auto block = Write("sdk/qx.application.xml", ApplicationBlock("")).string();
        // Calls the removal for the application element directly, where other tests go through
        // RemoveXml.
        manifest().RemoveApplicationNode(block);
        EXPECT_EQ(TargetOutline(), c.left) << c.name;
    }
}

TEST_F(ManifestBlockTest, UnclosedStartCommentKeepsTheUsersEntries) {
    // No end marker follows, so nothing tells where the block stops; removing up to the end of the
    // element would take "Main" and "user" too.
    const std::string before = Manifest("<!--QX SDK start--><service android:name=\"A\"/>" + kUserEntries);
    Write(kTarget, before);
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"Push\"/>")).string();
    manifest().RemoveXml(block);
    EXPECT_EQ(Read(kTarget), before);
    ASSERT_EQ(engine_.log().Count(engine::LogType::Error), 1u);
    EXPECT_TRUE(engine_.log().ContainsSubstring(block));

    manifest().InsertOrUpdateXml(block);
    EXPECT_EQ(Read(kTarget), before) << "no second copy is added next to the unclosed one";
    // The log is not cleared in between, so the two errors are one from the removal and one from
    // the insertion.
    EXPECT_EQ(engine_.log().Count(engine::LogType::Error), 2u);
}

TEST_F(ManifestBlockTest, AnUnclosedStartAfterACopyKeepsTheTargetAsItIs) {
    // Taking out the first copy and appending the new one after the unclosed start would pair that
    // start with the new copy's end, and the next insert would take "Old2" with the block.
    const std::string before = Manifest("<!--QX SDK start--><service android:name=\"Old1\"/><!--QX SDK end-->" + kUserEntries +
                                        "<!--QX SDK start--><service android:name=\"Old2\"/><!--QX SDK nd-->");
    // The last comment reads "QX SDK nd", which does not contain the end text, so the second start
    // stays open although the first copy is complete.
    Write(kTarget, before);
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"Push\"/>")).string();
    manifest().InsertOrUpdateXml(block);
    // Repeated because a wrong first insert would do its damage only on the next one.
    manifest().InsertOrUpdateXml(block);
    EXPECT_EQ(Read(kTarget), before);
    manifest().RemoveXml(block);
    EXPECT_EQ(Read(kTarget), before);
    // Two insertions and one removal, each refused with an error of its own.
    EXPECT_EQ(engine_.log().Count(engine::LogType::Error), 3u);
    EXPECT_TRUE(engine_.log().ContainsSubstring("without its end comment"));
}

// A single child cannot be a pair of markers. The insertion still appends it and logs the hint,
// but a removal then has nothing to go by and leaves "Lone" in place.
TEST_F(ManifestBlockTest, BlockWithOneChildIsAppendedButRemovesNothing) {
    Write(kTarget, Manifest(kUserEntries));
    auto block = Write("sdk/one.application.xml",
                       "<manifest><application><service android:name=\"Lone\"/></application></manifest>")
                     .string();
    manifest().InsertOrUpdateXml(block);
    EXPECT_TRUE(engine_.log().Contains("Please write comments at the beginning and end..."));
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"Main", "user", "Lone"}));
    // Cleared so that the line logged by the insertion cannot satisfy the check after the removal.
    engine_.log().Clear();
    manifest().RemoveXml(block);
    EXPECT_TRUE(engine_.log().Contains("Please write comments at the beginning and end..."));
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"Main", "user", "Lone"}));
}

TEST_F(ManifestBlockTest, BlocksWithUnusableMarkersChangeNothing) {
    const std::string before = Manifest(kUserEntries);
    Write(kTarget, before);
    // Each block breaks one rule for markers: the first and the last child are comments, neither
    // is empty, their texts differ, no comment between them contains the end text, and the writer
    // puts both out unchanged.
    const std::vector<std::string> blocks = {
        "<manifest><application><service android:name=\"A\"/><!--end--></application></manifest>",
        "<manifest><application><!--start--><service android:name=\"A\"/></application></manifest>",
        "<manifest><application><!----><service android:name=\"A\"/><!--end--></application></manifest>",
        "<manifest><application><!--mark--><service android:name=\"A\"/><!--mark--></application></manifest>",
        // A comment among the entries holding the end text would close the block early in the target.
        "<manifest><application><!--start--><service android:name=\"A\"/><!--see end below-->"
        "<service android:name=\"B\"/><!--end--></application></manifest>",
        // Marker texts that the writer changes ("--" becomes "- -", a closing "-" gets a blank).
        "<manifest><application><!--start--v2--><service android:name=\"A\"/><!--end--></application></manifest>",
        "<manifest><application><!--start--><service android:name=\"A\"/><!--end--v2--></application></manifest>",
        "<manifest><application><!--start---><service android:name=\"A\"/><!--end--></application></manifest>",
    };
    for (const auto& text : blocks) {
        engine_.log().Clear();
        auto block = Write("sdk/bad.application.xml", text).string();
        manifest().InsertOrUpdateXml(block);
        EXPECT_EQ(Read(kTarget), before) << text;
        // Counted before the removal runs, so the one error is the insertion's.
        EXPECT_EQ(engine_.log().Count(engine::LogType::Error), 1u) << text;
        EXPECT_TRUE(engine_.log().ContainsSubstring(block)) << text;
        manifest().RemoveXml(block);
        EXPECT_EQ(Read(kTarget), before) << text;
    }
}

TEST_F(ManifestBlockTest, BlockWithAMarkerTheWriterWouldChangeIsNeverInsertedTwice) {
    // The same block inserted three times must leave one copy; with a marker the writer changes, the
    // earlier copy could not be found again, so the block is refused instead.
    Write(kTarget, Manifest(kUserEntries));
    const std::string before = Read(kTarget);
    // The writer would turn "QX--SDK start" into "QX- -SDK start", which no longer contains the
    // text searched for, so three accepted insertions would leave three copies.
    auto block = Write("sdk/qx.application.xml",
                       "<manifest><application><!--QX--SDK start--><service android:name=\"A\"/>"
                       "<!--QX SDK end--></application></manifest>")
                     .string();
    for (int i = 0; i < 3; ++i) manifest().InsertOrUpdateXml(block);
    EXPECT_EQ(Read(kTarget), before);
    // Each of the three attempts is refused anew, with one error each.
    EXPECT_EQ(engine_.log().Count(engine::LogType::Error), 3u);
}

TEST_F(ManifestBlockTest, KindFollowsThePathWithApplicationTestedFirst) {
    Write(kTarget, Manifest(kUserEntries));
    // The name contains both kinds. The expected outline shows the block inside the application
    // element and not under the root.
    auto both = Write("sdk/x.manifest.xml.application.xml", ApplicationBlock("<service android:name=\"P\"/>")).string();
    manifest().InsertOrUpdateXml(both);
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"Main", "user", "#QX SDK start", "P", "#QX SDK end"}));

    const std::string before = Read(kTarget);
    engine_.log().Clear();
    // A path of neither kind is passed over in silence: no change and no log line, unlike the
    // missing file in the next test.
    auto neither = Write("sdk/block.xml", ApplicationBlock("<service android:name=\"Q\"/>")).string();
    manifest().InsertOrUpdateXml(neither);
    manifest().RemoveXml(neither);
    EXPECT_EQ(Read(kTarget), before);
    EXPECT_TRUE(engine_.Lines().empty());
}

TEST_F(ManifestBlockTest, MissingBlockFileLogsForInsertionOnly) {
    Write(kTarget, Manifest(kUserEntries));
    const std::string before = Read(kTarget);
    const struct {
        // A pointer to member lets one loop run the general insertion and the two that name their
        // parent node.
        void (QXAndroidManifest::*op)(const std::string&);
        const char* line;
    } cases[] = {
        {&QXAndroidManifest::InsertOrUpdateXml, "sdk/none.application.xml 不存在，不可以插入到manifest.xml中"},
        {&QXAndroidManifest::InsertOrUpdateXml_ToApplicationChildNode,
         "sdk/none.application.xml 不存在，不可以插入到application子节点"},
        {&QXAndroidManifest::InsertOrUpdateXml_ToManifestChildNode,
         "sdk/none.application.xml 不存在，不可以插入到manifest节点中"},
    };
    for (const auto& c : cases) {
        engine_.log().Clear();
        (manifest().*c.op)("sdk/none.application.xml");
        // Compares the whole log, so exactly one line may appear. The messages say that the file
        // does not exist and cannot be inserted, and differ in the place they name; the path is
        // repeated as it was passed.
        EXPECT_EQ(engine_.Lines(), std::vector<std::string>{c.line});
    }
    engine_.log().Clear();
    // Removing a block whose file is gone is no error and logs nothing.
    manifest().RemoveXml("sdk/none.application.xml");
    EXPECT_TRUE(engine_.Lines().empty());
    EXPECT_EQ(Read(kTarget), before);
}

TEST_F(ManifestBlockTest, UnparsableFilesAreLoggedAndChangeNothing) {
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"P\"/>")).string();
    // Neither element is closed, so the target does not parse. It has to keep its exact text, as
    // nothing sensible could be written back.
    Write(kTarget, "<manifest><application>");
    manifest().InsertOrUpdateXml(block);
    EXPECT_EQ(Read(kTarget), "<manifest><application>");
    EXPECT_TRUE(engine_.log().ContainsSubstring("XML Exception: "));

    const std::string before = Manifest(kUserEntries);
    Write(kTarget, before);
    // Now the target is sound and the block is broken: its application element is never closed.
    Write("sdk/qx.application.xml", "<manifest><application><!--a--></manifest>");
    engine_.log().Clear();
    manifest().InsertOrUpdateXml(block);
    EXPECT_EQ(Read(kTarget), before);
    EXPECT_TRUE(engine_.log().ContainsSubstring("XML Exception: "));

    // A block or a target nesting deeper than any manifest does: 12,000 levels used to overflow the stack.
    std::string deep;
    // All openings first and then all closings, so the elements nest 12,000 deep, far beyond the
    // 256 levels named in the error.
    for (int i = 0; i < 12000; ++i) deep += "<meta-data>";
    for (int i = 0; i < 12000; ++i) deep += "</meta-data>";
    Write("sdk/qx.application.xml", ApplicationBlock(deep));
    engine_.log().Clear();
    manifest().InsertOrUpdateXml(block);
    EXPECT_EQ(Read(kTarget), before);
    EXPECT_TRUE(engine_.log().ContainsSubstring("XML Exception: XML nests elements deeper than 256 levels"));
    Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"P\"/>"));
    // The roles are swapped: the block is sound again and the target is the one nested too deep.
    const std::string deepTarget = Manifest(kUserEntries + deep);
    Write(kTarget, deepTarget);
    engine_.log().Clear();
    manifest().InsertOrUpdateXml(block);
    // The removal parses the same target, so it has to refuse it as the insertion does.
    manifest().RemoveXml(block);
    EXPECT_EQ(Read(kTarget), deepTarget);
    EXPECT_TRUE(engine_.log().ContainsSubstring("XML Exception: XML nests elements deeper than 256 levels"));
}

TEST_F(ManifestBlockTest, MissingTargetWithoutDefaultIsNotCreated) {
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"P\"/>")).string();
    // Without a target there is nothing to remove, which is no error. The insertion below does
    // report one, since no default manifest exists to start from either.
    manifest().RemoveXml(block);
    EXPECT_TRUE(engine_.Lines().empty());
    manifest().InsertOrUpdateXml(block);
    EXPECT_FALSE(Exists(kTarget));
    EXPECT_TRUE(engine_.log().ContainsSubstring("XML Exception: "));
}

TEST_F(ManifestBlockTest, MissingTargetStartsFromTheDefaultManifest) {
    // The default has an empty application element, so the outline shows the block alone.
    Write("Assets/QXSDK/Core/Plugins/Android/Manifest/DefaultAndroidManifest.xml", Manifest(""));
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"P\"/>")).string();
    manifest().InsertOrUpdateXml(block);
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"#QX SDK start", "P", "#QX SDK end"}));
}

// ------------------------------------------------------------------ namespaces

const std::string kAndroidNs = "http://schemas.android.com/apk/res/android";
const std::string kToolsNs = "http://schemas.android.com/tools";

// A prefix used by the entries has to be declared on the target's root after the insertion,
// whether the block declares it on its root or on its application element. A prefix declared
// inside the entry travels with it, so the last case adds nothing to the root.
TEST_F(ManifestBlockTest, NamespacePrefixesOfTheBlockAreDeclaredOnTheTarget) {
    const struct {
        const char* name;
        std::string blockRootAttrs;         // on the block file's manifest root
        std::string blockApplicationAttrs;  // on the block file's application element
        std::string entries;
        std::string targetRootAttrs;  // besides xmlns:android
        std::vector<std::pair<std::string, std::string>> declaredAfter;  // xmlns:* on the target root
    } cases[] = {
        {"tools prefix from the block root", " xmlns:tools=\"" + kToolsNs + "\"", "",
         "<activity android:name=\"A\" tools:replace=\"android:theme\"/>", "",
         {{"xmlns:android", kAndroidNs}, {"xmlns:tools", kToolsNs}}},
        {"any prefix, declared on the block's application element", "", " xmlns:qx=\"urn:qx\"",
         "<qx:extra android:name=\"B\"/>", "", {{"xmlns:android", kAndroidNs}, {"xmlns:qx", "urn:qx"}}},
        {"already declared by the target", " xmlns:tools=\"" + kToolsNs + "\"", "",
         "<activity tools:node=\"remove\"/>", " xmlns:tools=\"" + kToolsNs + "\"",
         {{"xmlns:android", kAndroidNs}, {"xmlns:tools", kToolsNs}}},
        {"declared inside the entry itself", "", "", "<x:item xmlns:x=\"urn:x\" x:a=\"1\"/>", "",
         {{"xmlns:android", kAndroidNs}}},
    };
    for (const auto& c : cases) {
        // The application element starts empty, so the three children counted below come from the
        // block.
        Write(kTarget, "<manifest xmlns:android=\"" + kAndroidNs + "\"" + c.targetRootAttrs +
                           "><application android:label=\"Demo\"/></manifest>");
        auto block = Write("sdk/ns.application.xml", "<manifest xmlns:android=\"" + kAndroidNs + "\"" +
                                                          c.blockRootAttrs + "><application" + c.blockApplicationAttrs +
                                                          "><!--ns start-->" + c.entries +
                                                          "<!--ns end--></application></manifest>")
                         .string();
        manifest().InsertOrUpdateXml(block);
        // The second insertion must add neither another declaration nor another copy.
        manifest().InsertOrUpdateXml(block);
        EXPECT_EQ(engine_.log().Count(engine::LogType::Error), 0u) << c.name;
        auto doc = xml::Document::Parse(Read(kTarget));
        std::vector<std::pair<std::string, std::string>> declared;
        for (const auto& [name, value] : doc->FirstElement("manifest").Attributes()) {
            // A prefix test: rfind from position 0 can match only at the start, so other
            // attributes of the root are left out.
            if (name.rfind("xmlns", 0) == 0) declared.emplace_back(name, value);
        }
        // The vectors also compare order: an added declaration stands after xmlns:android.
        EXPECT_EQ(declared, c.declaredAfter) << c.name;
        EXPECT_EQ(TargetOutline().size(), 3u) << c.name << ": one copy of start, entry, end";
        engine_.log().Clear();
    }
}

TEST_F(ManifestBlockTest, BlockWithAnUndeclaredOrClashingPrefixIsRefused) {
    // In the first case no element declares "tools". In the second the block and the target bind
    // it to different namespaces, so the copied attribute would change its meaning.
    const struct {
        const char* name;
        std::string blockRootAttrs;
        std::string targetRootAttrs;
        const char* prefix;
    } cases[] = {
        {"declared nowhere", "", "", "tools"},
        {"bound to another namespace", " xmlns:tools=\"urn:other\"", " xmlns:tools=\"" + kToolsNs + "\"", "tools"},
    };
    for (const auto& c : cases) {
        // An earlier copy of the block stays where it is: the refusal changes nothing.
        Write(kTarget, "<manifest xmlns:android=\"" + kAndroidNs + "\"" + c.targetRootAttrs +
                           "><application><!--ns start--><service android:name=\"Old\"/><!--ns end-->"
                           "</application></manifest>");
        const std::string before = Read(kTarget);
        auto block = Write("sdk/ns.application.xml",
                           "<manifest xmlns:android=\"" + kAndroidNs + "\"" + c.blockRootAttrs +
                               "><application><!--ns start--><activity android:name=\"A\" tools:replace=\"x\"/>"
                               "<!--ns end--></application></manifest>")
                         .string();
        engine_.log().Clear();
        manifest().InsertOrUpdateXml(block);
        EXPECT_EQ(Read(kTarget), before) << c.name;
        ASSERT_EQ(engine_.log().Count(engine::LogType::Error), 1u) << c.name;
        // The prefix is expected in quotes, so that another word of the message cannot match by
        // chance.
        EXPECT_TRUE(engine_.log().ContainsSubstring("\"" + std::string(c.prefix) + "\"")) << c.name;
        EXPECT_TRUE(engine_.log().ContainsSubstring(block)) << c.name;
    }
}

// ------------------------------------------------------------------ write-back

// The text in the given encoding; the texts here hold only characters below U+0100 or in the BMP.
std::string Encode(const std::string& utf8, const std::string& encoding) {
    // Decoded to code points first, because Latin-1 and UTF-16 are written per character and not
    // per UTF-8 byte.
    std::u32string cps;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length; the input must be valid UTF-8. "é" is C3 A9: C3 is below
        // E0, so len is 2, C3 & 1F is 3, and (3 << 6) | 29 gives E9.
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        cps.push_back(cp);
        i += len;
    }
    std::string out;
    if (encoding == "utf-8-bom") return "\xEF\xBB\xBF" + utf8;
    if (encoding == "utf-8") return utf8;
    if (encoding == "latin1") {
        // Latin-1 stores code points up to FF as the byte of the same value; a higher one would
        // lose its upper bits here.
        for (char32_t cp : cps) out += static_cast<char>(cp);
        return out;
    }
    const bool le = encoding == "utf-16le";
    // The byte order mark comes first. "é" (00E9) then becomes E9 00 in little-endian order and 00
    // E9 in big-endian order.
    out = le ? "\xFF\xFE" : "\xFE\xFF";
    for (char32_t cp : cps) {
        char lo = static_cast<char>(cp & 0xFF), hi = static_cast<char>((cp >> 8) & 0xFF);
        out += le ? lo : hi;
        out += le ? hi : lo;
    }
    return out;
}

std::string ReadBytes(const std::filesystem::path& p) { return testing_support::ReadFile(p); }

TEST_F(ManifestBlockTest, WriteBackKeepsEncodingPrologueAndLayout) {
    const struct {
        const char* encoding;
        const char* declared;
        const char* eol;
    } cases[] = {
        {"utf-8", "utf-8", "\n"},
        {"utf-8-bom", "utf-8", "\r\n"},
        {"utf-16le", "utf-16", "\n"},
        {"utf-16be", "utf-16", "\r\n"},
        {"latin1", "ISO-8859-1", "\n"},
    };
    for (const auto& c : cases) {
        const std::string n = c.eol;
        // Builds the whole file around the given application lines, so the original and the
        // expected result differ in the block alone. The DOCTYPE with its entity, the processing
        // instruction, the comment and the escaped characters are there because reading and
        // writing back could drop or expand them.
        auto manifestText = [&](const std::string& applicationBody) {
            return "<?xml version=\"1.0\" encoding=\"" + std::string(c.declared) + "\"?>" + n +
                   "<!DOCTYPE manifest [" + n + "  <!ENTITY label \"Démo &amp; co\">" + n + "]>" + n +
                   "<?build-info keep=\"yes\"?>" + n + "<!-- project manifest -->" + n +
                   "<manifest xmlns:android=\"" + kAndroidNs + "\"  package=\"com.demo\">" + n +
                   "    <application android:label=\"&label;\" android:note=\"a &lt; b\">" + n +
                   "        <activity android:name=\"Main\">" + n + "            <intent-filter/>" + n +
                   "        </activity>" + n + applicationBody + "    </application>" + n + "</manifest>" + n;
        };
        const std::string original = manifestText("");
        // The block file has its markers and entry on one line; in the target each is expected on
        // its own line, with the indentation of the neighbouring activity and the file's own line
        // end.
        const std::string withBlock = manifestText("        <!--QX SDK start-->" + n +
                                                   "        <service android:name=\"Push\" android:label=\"é\"/>" + n +
                                                   "        <!--QX SDK end-->" + n);
        Write(kTarget, Encode(original, c.encoding));
        auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"Push\" android:label=\"é\"/>"))
                         .string();
        manifest().InsertOrUpdateXml(block);
        // The second insertion has to give the same bytes again, without added blank lines or
        // drifting indentation.
        manifest().InsertOrUpdateXml(block);
        // Attributes are written in double quotes with one blank between them; the rest stays as written.
        auto normalised = [](std::string t) {
            // The position found is the closing quote, so erasing one character after it turns the
            // two blanks before "package" into one.
            auto at = t.find("\"  package");
            if (at != std::string::npos) t.erase(at + 1, 1);
            return t;
        };
        // Compared as encoded bytes, so a lost byte order mark, a changed byte order or a
        // converted line end fails the test.
        EXPECT_EQ(ReadBytes(root() / kTarget), Encode(normalised(withBlock), c.encoding)) << c.encoding;
        manifest().RemoveXml(block);
        // The removal takes the block's line breaks and indentation with it, so apart from that
        // one blank the file is the original again.
        EXPECT_EQ(ReadBytes(root() / kTarget), Encode(normalised(original), c.encoding)) << c.encoding;
        EXPECT_EQ(engine_.log().Count(engine::LogType::Error), 0u) << c.encoding;
    }
}

TEST_F(ManifestBlockTest, ReadOnlyTargetIsRefusedWithTheWriteErrorLine) {
    // Two ways to the write: appending a block to a target without one, and replacing an earlier
    // copy. In the second a refusal must also keep the old copy.
    for (bool withOldCopy : {false, true}) {
        Write(kTarget, Manifest(withOldCopy ? "<!--QX SDK start--><service android:name=\"Old\"/><!--QX SDK end-->"
                                            : kUserEntries));
        const std::string before = Read(kTarget);
        // On POSIX systems a rename over this file needs write access to the folder only, so the
        // refusal has to come from the file's own mode.
        std::filesystem::permissions(root() / kTarget, std::filesystem::perms::owner_read);
        auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"Push\"/>")).string();
        engine_.log().Clear();
        manifest().InsertOrUpdateXml(block);
        EXPECT_EQ(Read(kTarget), before) << withOldCopy;
        EXPECT_EQ(engine_.log().Count(engine::LogType::Error), 1u) << withOldCopy;
        EXPECT_TRUE(engine_.log().ContainsSubstring("XML write failed: ")) << withOldCopy;
        EXPECT_TRUE(engine_.log().ContainsSubstring("read-only")) << withOldCopy;
        // Write access comes back so that the next pass can write the target again.
        std::filesystem::permissions(root() / kTarget, std::filesystem::perms::owner_all);
    }
}

TEST_F(ManifestBlockTest, SymbolicLinkTargetIsWrittenThrough) {
    Write("project/AndroidManifest.xml", Manifest(kUserEntries));
    std::filesystem::create_directories(root() / "Values");
    // A relative link is resolved from the folder that holds it, here Values, hence the leading
    // "..".
    std::filesystem::create_symlink("../project/AndroidManifest.xml", root() / kTarget);
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"Push\"/>")).string();
    manifest().InsertOrUpdateXml(block);
    // Renaming a new file over the path would replace the link with a regular file and leave the
    // project's manifest as it was.
    EXPECT_TRUE(std::filesystem::is_symlink(root() / kTarget));
    EXPECT_EQ(Outline(Read("project/AndroidManifest.xml")),
              (std::vector<std::string>{"Main", "user", "#QX SDK start", "Push", "#QX SDK end"}));
    manifest().RemoveXml(block);
    EXPECT_TRUE(std::filesystem::is_symlink(root() / kTarget));
    // Insertion and removal together give back the exact text.
    EXPECT_EQ(Read("project/AndroidManifest.xml"), Manifest(kUserEntries));
}

// ------------------------------------------------------------------ attribute updates

struct Reported {
    // Empty until the callback runs, which keeps "not called" apart from every reported state.
    std::optional<UpdateXmlAttributeState> state;
    std::string element;
    int calls = 0;
};

Quorvex::Editor::Core::Android::UpdateXmlAttributeCallback Recorder(Reported& r) {
    // Captures r by reference, so r has to outlive the callback. An empty node is recorded as "",
    // and calls shows a callback that runs twice.
    return [&r](UpdateXmlAttributeState s, xml::Node n) {
        r.state = s;
        r.element = n ? n.Attribute("android:name").value_or(n.Name()) : "";
        ++r.calls;
    };
}

std::string Activity(const std::string& name, const std::string& filters) {
    return "<activity android:name=\"" + name + "\">" + filters + "</activity>";
}
std::string Filter(const std::string& action, const std::string& category) {
    return "<intent-filter><action android:name=\"" + action + "\"/><category android:name=\"" + category +
           "\"/></intent-filter>";
}
const std::string kMain = "android.intent.action.MAIN";
const std::string kLauncher = "android.intent.category.LAUNCHER";
const std::string kDefault = "android.intent.category.DEFAULT";

TEST_F(ManifestBlockTest, LauncherActivityLookup) {
    // The cases fix the lookup rule: the first activity whose first intent-filter has an action
    // and a category with the MAIN and LAUNCHER values. The values are compared whole, and the
    // name of the attribute that holds them does not matter.
    const struct {
        const char* name;
        std::string body;
        const char* found;  // empty: none
    } cases[] = {
        {"first filter", Activity("A", Filter(kMain, kLauncher)), "A"},
        {"default category passed over",
         Activity("A", Filter(kMain, kDefault)) + Activity("B", Filter(kMain, kLauncher)), "B"},
        {"second filter not looked at", Activity("A", Filter(kMain, kDefault) + Filter(kMain, kLauncher)), ""},
        {"first match wins", Activity("A", Filter(kMain, kLauncher)) + Activity("B", Filter(kMain, kLauncher)), "A"},
        {"any attribute name", "<activity android:name=\"C\"><intent-filter><action tag=\"" + kMain +
                                   "\"/><category x=\"" + kLauncher + "\"/></intent-filter></activity>",
         "C"},
        {"missing category", "<activity android:name=\"D\"><intent-filter><action android:name=\"" + kMain +
                                 "\"/></intent-filter></activity>",
         ""},
        {"value compared whole", Activity("E", Filter(kMain + ".X", kLauncher)), ""},
    };
    for (const auto& c : cases) {
        Write(kTarget, Manifest(c.body));
        const std::string before = Read(kTarget);
        Reported r;
        // The test never creates the out folder, and each pass removes it at the end, so the call
        // has to make it.
        manifest().UpdateLauncherActivityAttr("android:launchMode", "singleTask", "out/AndroidManifest.xml",
                                              Recorder(r));
        ASSERT_EQ(r.calls, 1) << c.name;
        if (*c.found) {
            EXPECT_EQ(r.state, UpdateXmlAttributeState::Insert) << c.name;
            EXPECT_EQ(r.element, c.found) << c.name;
            auto out = xml::Document::Parse(Read("out/AndroidManifest.xml"));
            // Set only by the activity with the expected name, so a value written on another
            // element does not count.
            bool set = false;
            for (auto& a : out->FirstElement("manifest").FirstChildElement("application").Children()) {
                if (a.Attribute("android:name") == std::string(c.found))
                    set = a.Attribute("android:launchMode") == std::string("singleTask");
            }
            EXPECT_TRUE(set) << c.name;
        } else {
            // No activity found still means one callback, with Fail and an empty node.
            EXPECT_EQ(r.state, UpdateXmlAttributeState::Fail) << c.name;
            EXPECT_EQ(r.element, "") << c.name;
        }
        EXPECT_EQ(Read(kTarget), before) << c.name << ": the lookup reads the target, writes the given file";
        // Removed so that the file of one pass cannot satisfy the check of the next.
        std::filesystem::remove_all(root() / "out");
    }
}

TEST_F(ManifestBlockTest, AttributeUpdateReportsInsertChangeAndSameValue) {
    Write(kTarget, Manifest(kUserEntries));
    const struct {
        const char* value;
        UpdateXmlAttributeState state;
    } steps[] = {
        {"true", UpdateXmlAttributeState::Insert},
        {"true", UpdateXmlAttributeState::HaveSameValue},
        {"false", UpdateXmlAttributeState::DifferentValue},
    };
    for (const auto& s : steps) {
        Reported r;
        manifest().UpdateXmlSingleNodeAttr("application", "android:allowBackup", s.value, Recorder(r));
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.state, s.state) << s.value;
        EXPECT_EQ(r.element, "application");
        // The file is read again after each step, so the reported state is checked together with
        // the value stored.
        auto doc = xml::Document::Parse(Read(kTarget));
        EXPECT_EQ(doc->FirstElement("manifest").FirstChildElement("application").Attribute("android:allowBackup"),
                  std::string(s.value));
    }
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"Main", "user"}));
}

TEST_F(ManifestBlockTest, AttributeUpdateSelectsTheLabelledNode) {
    // Without a declaration the document starts with its root, which may itself be the label.
    Write(kTarget, "<manifest package=\"a\"><application/></manifest>");
    Reported r;
    manifest().UpdateXmlSingleNodeAttr("manifest", "package", "b", Recorder(r));
    EXPECT_EQ(r.state, UpdateXmlAttributeState::DifferentValue);
    EXPECT_EQ(xml::Document::Parse(Read(kTarget))->FirstElement("manifest").Attribute("package"), std::string("b"));

    // With a declaration first, only the root's children are looked at.
    Write(kTarget, Manifest(""));
    Reported missing;
    manifest().UpdateXmlSingleNodeAttr("manifest", "package", "c", Recorder(missing));
    // The root has a package attribute, but it is not reached once a declaration comes first.
    EXPECT_EQ(missing.state, UpdateXmlAttributeState::Fail);
    Reported absent;
    manifest().UpdateXmlSingleNodeAttr("uses-sdk", "minSdk", "21", Recorder(absent));
    EXPECT_EQ(absent.state, UpdateXmlAttributeState::Fail);
    // Neither failed update may change the file.
    EXPECT_EQ(Read(kTarget), Manifest(""));
}

TEST_F(ManifestBlockTest, FailedWriteIsReportedAndLeavesNoFile) {
    Write(kTarget, Manifest(Activity("A", Filter(kMain, kLauncher))));
    // A directory under the output's name makes the write fail whatever the user's permissions
    // are.
    std::filesystem::create_directories(root() / "out" / "AndroidManifest.xml");
    Reported r;
    manifest().UpdateLauncherActivityAttr("android:launchMode", "singleTask", "out/AndroidManifest.xml", Recorder(r));
    EXPECT_EQ(r.state, UpdateXmlAttributeState::Fail);
    EXPECT_TRUE(std::filesystem::is_directory(root() / "out" / "AndroidManifest.xml"));
    // The directory made above is the one entry allowed; a temporary file left beside it would
    // make the count two.
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(root() / "out")) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file left behind";
    EXPECT_TRUE(engine_.log().ContainsSubstring("XML write failed"));
}

TEST_F(ManifestBlockTest, MissingTargetStopsAttributeUpdatesWithoutCallback) {
    Reported r;
    // No target has been written in this test, so both updates stop before the callback, with one
    // log line each.
    manifest().UpdateXmlSingleNodeAttr("application", "a", "b", Recorder(r));
    manifest().UpdateLauncherActivityAttr("a", "b", kTarget, Recorder(r));
    EXPECT_EQ(r.calls, 0);
    // Counted as ordinary log entries and not as errors.
    EXPECT_EQ(engine_.log().Count(engine::LogType::Log), 2u);
    EXPECT_FALSE(Exists(kTarget));
}

}  // namespace
