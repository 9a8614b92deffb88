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
    std::vector<std::string> out;
    for (const auto& c : node.Children()) {
        if (c.IsComment()) out.push_back("#" + c.Value());
        else out.push_back(c.Attribute("android:name").value_or(c.Name()));
    }
    return out;
}

std::string Manifest(const std::string& applicationBody, const std::string& rootBody = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\"com.demo\">\n" +
           rootBody + "<application android:label=\"Demo\">\n" + applicationBody + "</application>\n</manifest>\n";
}

std::string ApplicationBlock(const std::string& entries) {
    return "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\"><application>"
           "<!--QX SDK start-->" + entries + "<!--QX SDK end--></application></manifest>";
}

const std::string kUserEntries = "<activity android:name=\"Main\"/><meta-data android:name=\"user\"/>";

class ManifestBlockTest : public tools_tests::ProjectFolderTest {
protected:
    QXAndroidManifest& manifest() { return QXAndroidManifest::Instance(); }
    std::vector<std::string> TargetOutline(bool application = true) { return Outline(Read(kTarget), application); }
};

TEST_F(ManifestBlockTest, TargetPathFollowsThePluginsFolder) {
    EXPECT_EQ(QXAndroidManifest::TargetManifestFilePath(), "Values//AndroidManifest.xml");
}

TEST_F(ManifestBlockTest, InsertingTwiceLeavesOneCopyAtTheEnd) {
    Write(kTarget, Manifest(kUserEntries));
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"Push\"/>")).string();
    manifest().InsertOrUpdateXml(block);
    manifest().InsertOrUpdateXml(block);
    const std::vector<std::string> expected = {"Main", "user", "#QX SDK start", "Push", "#QX SDK end"};
    EXPECT_EQ(TargetOutline(), expected);
    EXPECT_NE(Read(kTarget).find("<?xml"), std::string::npos) << "declaration kept";
    EXPECT_NE(Read(kTarget).find("package=\"com.demo\""), std::string::npos);
}

TEST_F(ManifestBlockTest, ChangedBlockReplacesTheEarlierCopy) {
    Write(kTarget, Manifest(kUserEntries));
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"Old\"/>")).string();
    manifest().InsertOrUpdateXml(block);
    Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"New1\"/><receiver android:name=\"New2\"/>"));
    manifest().InsertOrUpdateXml(block);
    const std::vector<std::string> expected = {"Main", "user", "#QX SDK start", "New1", "New2", "#QX SDK end"};
    EXPECT_EQ(TargetOutline(), expected);
}

TEST_F(ManifestBlockTest, ManifestBlockGoesIntoTheRoot) {
    Write(kTarget, Manifest(kUserEntries));
    auto block = Write("sdk/perm.manifest.xml",
                       "<manifest><!--perm start--><uses-permission android:name=\"INTERNET\"/><!--perm end--></manifest>")
                     .string();
    manifest().InsertOrUpdateXml(block);
    manifest().InsertOrUpdateXml(block);
    const std::vector<std::string> expected = {"application", "#perm start", "INTERNET", "#perm end"};
    EXPECT_EQ(TargetOutline(false), expected);
    manifest().RemoveXml(block);
    EXPECT_EQ(TargetOutline(false), std::vector<std::string>{"application"});
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"Main", "user"}));
}

TEST_F(ManifestBlockTest, RemovalTakesTheFirstCopyOnlyAndNothingBeforeIt) {
    // An unrelated block that shares the end text stands before ours; a second copy of ours follows.
    Write(kTarget, Manifest("<!--other start--><activity android:name=\"O\"/><!--QX SDK end-->" + kUserEntries +
                            "<!--QX SDK start--><service android:name=\"A\"/><!--QX SDK end-->"
                            "<activity android:name=\"Keep\"/>"
                            "<!--QX SDK start--><service android:name=\"B\"/><!--QX SDK end-->"));
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("")).string();
    manifest().RemoveXml(block);
    const std::vector<std::string> expected = {"#other start", "O",    "#QX SDK end",   "Main", "user",
                                               "Keep",         "#QX SDK start", "B",    "#QX SDK end"};
    EXPECT_EQ(TargetOutline(), expected);
}

TEST_F(ManifestBlockTest, StartCommentInsideTheBlockDoesNotCloseIt) {
    Write(kTarget, Manifest("<!--QX SDK start--><service android:name=\"A\"/><!--QX SDK start again-->"
                            "<service android:name=\"B\"/><!--QX SDK end-->" + kUserEntries));
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("")).string();
    manifest().RemoveApplicationNode(block);
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"Main", "user"}));
}

TEST_F(ManifestBlockTest, UnclosedStartCommentKeepsTheUsersEntries) {
    const std::string before = Manifest("<!--QX SDK start--><service android:name=\"A\"/>" + kUserEntries);
    Write(kTarget, before);
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"Push\"/>")).string();
    manifest().RemoveXml(block);
    EXPECT_EQ(Read(kTarget), before);
    ASSERT_EQ(engine_.log().Count(engine::LogType::Error), 1u);
    EXPECT_TRUE(engine_.log().ContainsSubstring(block));

    manifest().InsertOrUpdateXml(block);
    EXPECT_EQ(Read(kTarget), before) << "no second copy is added next to the unclosed one";
    EXPECT_EQ(engine_.log().Count(engine::LogType::Error), 2u);
}

TEST_F(ManifestBlockTest, BlockWithOneChildIsAppendedButRemovesNothing) {
    Write(kTarget, Manifest(kUserEntries));
    auto block = Write("sdk/one.application.xml",
                       "<manifest><application><service android:name=\"Lone\"/></application></manifest>")
                     .string();
    manifest().InsertOrUpdateXml(block);
    EXPECT_TRUE(engine_.log().Contains("Please write comments at the beginning and end..."));
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"Main", "user", "Lone"}));
    engine_.log().Clear();
    manifest().RemoveXml(block);
    EXPECT_TRUE(engine_.log().Contains("Please write comments at the beginning and end..."));
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"Main", "user", "Lone"}));
}

TEST_F(ManifestBlockTest, BlocksWithUnusableMarkersChangeNothing) {
    const std::string before = Manifest(kUserEntries);
    Write(kTarget, before);
    const std::vector<std::string> blocks = {
        "<manifest><application><service android:name=\"A\"/><!--end--></application></manifest>",
        "<manifest><application><!--start--><service android:name=\"A\"/></application></manifest>",
        "<manifest><application><!----><service android:name=\"A\"/><!--end--></application></manifest>",
        "<manifest><application><!--mark--><service android:name=\"A\"/><!--mark--></application></manifest>",
    };
    for (const auto& text : blocks) {
        engine_.log().Clear();
        auto block = Write("sdk/bad.application.xml", text).string();
        manifest().InsertOrUpdateXml(block);
        EXPECT_EQ(Read(kTarget), before) << text;
        EXPECT_TRUE(engine_.log().ContainsSubstring(block)) << text;
    }
}

TEST_F(ManifestBlockTest, KindFollowsThePathWithApplicationTestedFirst) {
    Write(kTarget, Manifest(kUserEntries));
    auto both = Write("sdk/x.manifest.xml.application.xml", ApplicationBlock("<service android:name=\"P\"/>")).string();
    manifest().InsertOrUpdateXml(both);
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"Main", "user", "#QX SDK start", "P", "#QX SDK end"}));

    const std::string before = Read(kTarget);
    engine_.log().Clear();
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
        EXPECT_EQ(engine_.Lines(), std::vector<std::string>{c.line});
    }
    engine_.log().Clear();
    manifest().RemoveXml("sdk/none.application.xml");
    EXPECT_TRUE(engine_.Lines().empty());
    EXPECT_EQ(Read(kTarget), before);
}

TEST_F(ManifestBlockTest, UnparsableFilesAreLoggedAndChangeNothing) {
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"P\"/>")).string();
    Write(kTarget, "<manifest><application>");
    manifest().InsertOrUpdateXml(block);
    EXPECT_EQ(Read(kTarget), "<manifest><application>");
    EXPECT_TRUE(engine_.log().ContainsSubstring("XML Exception: "));

    const std::string before = Manifest(kUserEntries);
    Write(kTarget, before);
    Write("sdk/qx.application.xml", "<manifest><application><!--a--></manifest>");
    engine_.log().Clear();
    manifest().InsertOrUpdateXml(block);
    EXPECT_EQ(Read(kTarget), before);
    EXPECT_TRUE(engine_.log().ContainsSubstring("XML Exception: "));
}

TEST_F(ManifestBlockTest, MissingTargetWithoutDefaultIsNotCreated) {
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"P\"/>")).string();
    manifest().RemoveXml(block);
    EXPECT_TRUE(engine_.Lines().empty());
    manifest().InsertOrUpdateXml(block);
    EXPECT_FALSE(Exists(kTarget));
    EXPECT_TRUE(engine_.log().ContainsSubstring("XML Exception: "));
}

TEST_F(ManifestBlockTest, MissingTargetStartsFromTheDefaultManifest) {
    Write("Assets/QXSDK/Core/Plugins/Android/Manifest/DefaultAndroidManifest.xml", Manifest(""));
    auto block = Write("sdk/qx.application.xml", ApplicationBlock("<service android:name=\"P\"/>")).string();
    manifest().InsertOrUpdateXml(block);
    EXPECT_EQ(TargetOutline(), (std::vector<std::string>{"#QX SDK start", "P", "#QX SDK end"}));
}

// ------------------------------------------------------------------ attribute updates

struct Reported {
    std::optional<UpdateXmlAttributeState> state;
    std::string element;
    int calls = 0;
};

Quorvex::Editor::Core::Android::UpdateXmlAttributeCallback Recorder(Reported& r) {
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
        manifest().UpdateLauncherActivityAttr("android:launchMode", "singleTask", "out/AndroidManifest.xml",
                                              Recorder(r));
        ASSERT_EQ(r.calls, 1) << c.name;
        if (*c.found) {
            EXPECT_EQ(r.state, UpdateXmlAttributeState::Insert) << c.name;
            EXPECT_EQ(r.element, c.found) << c.name;
            auto out = xml::Document::Parse(Read("out/AndroidManifest.xml"));
            bool set = false;
            for (auto& a : out->FirstElement("manifest").FirstChildElement("application").Children()) {
                if (a.Attribute("android:name") == std::string(c.found))
                    set = a.Attribute("android:launchMode") == std::string("singleTask");
            }
            EXPECT_TRUE(set) << c.name;
        } else {
            EXPECT_EQ(r.state, UpdateXmlAttributeState::Fail) << c.name;
            EXPECT_EQ(r.element, "") << c.name;
        }
        EXPECT_EQ(Read(kTarget), before) << c.name << ": the lookup reads the target, writes the given file";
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
    EXPECT_EQ(missing.state, UpdateXmlAttributeState::Fail);
    Reported absent;
    manifest().UpdateXmlSingleNodeAttr("uses-sdk", "minSdk", "21", Recorder(absent));
    EXPECT_EQ(absent.state, UpdateXmlAttributeState::Fail);
    EXPECT_EQ(Read(kTarget), Manifest(""));
}

TEST_F(ManifestBlockTest, FailedWriteIsReportedAndLeavesNoFile) {
    Write(kTarget, Manifest(Activity("A", Filter(kMain, kLauncher))));
    std::filesystem::create_directories(root() / "out" / "AndroidManifest.xml");
    Reported r;
    manifest().UpdateLauncherActivityAttr("android:launchMode", "singleTask", "out/AndroidManifest.xml", Recorder(r));
    EXPECT_EQ(r.state, UpdateXmlAttributeState::Fail);
    EXPECT_TRUE(std::filesystem::is_directory(root() / "out" / "AndroidManifest.xml"));
    size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(root() / "out")) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file left behind";
    EXPECT_TRUE(engine_.log().ContainsSubstring("XML write failed"));
}

TEST_F(ManifestBlockTest, MissingTargetStopsAttributeUpdatesWithoutCallback) {
    Reported r;
    manifest().UpdateXmlSingleNodeAttr("application", "a", "b", Recorder(r));
    manifest().UpdateLauncherActivityAttr("a", "b", kTarget, Recorder(r));
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(engine_.log().Count(engine::LogType::Log), 2u);
    EXPECT_FALSE(Exists(kTarget));
}

}  // namespace
