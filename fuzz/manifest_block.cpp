// Manifest block files (<name>.application.xml / <name>.manifest.xml) inserted into and removed from
// the Android project's manifest by QXAndroidManifest.
//
// The first input byte picks the block kind (even: application, odd: manifest), the rest is the block
// file. Each input starts from the same target manifest. Inserting a block twice leaves the file as
// the first insert left it (one copy; a block without marker comments is appended again by rule);
// removing the block gives back the target's entries, and
// inserting it again the same file as the first insert; every namespace prefix the target uses is
// declared in it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "platform/xml/Xml.h"
#include "support/FuzzSupport.h"
#include "support/TestEngine.h"
#include "tools/QXAndroidManifest.h"
#include "tools/QXProjectPathUtils.h"

using Quorvex::Editor::Core::Android::QXAndroidManifest;

namespace {

const char* kTarget =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\"com.demo\">\n"
    "  <uses-permission android:name=\"INTERNET\"/>\n"
    "  <application android:label=\"Demo\">\n"
    "    <activity android:name=\"Main\"/>\n"
    "    <meta-data android:name=\"user\" android:value=\"1\"/>\n"
    "  </application>\n"
    "</manifest>\n";

// The project folder: the tooling's paths are relative to the working folder.
struct Fixture {
    testing_support::TestEngine t;
    testing_support::TempDir project;
    Fixture() { std::filesystem::current_path(project.path()); }
};

// Every child of the root and of its application element, whitespace text left out.
void OutlineInto(const xml::Node& node, std::string& out) {
    for (const auto& c : node.Children()) {
        if (c.IsComment()) {
            out += "#" + c.Value() + ";";
        } else if (c.IsElement()) {
            out += "<" + c.Name() + " " + c.Attribute("android:name").value_or("") + ">";
            if (c.Name() == "application") OutlineInto(c, out);
            out += ";";
        } else if (c.Value().find_first_not_of(" \t\r\n") != std::string::npos) {
            out += "'" + c.Value() + "';";
        }
    }
}

std::string Outline(const std::string& text) {
    std::string out;
    if (!fuzz_support::Accepts([&] {
            auto doc = xml::Document::Parse(text);
            if (auto root = doc->FirstElement("manifest")) OutlineInto(root, out);
        }))
        return "(not XML)";
    return out;
}

std::string PrefixOf(const std::string& name) {
    auto colon = name.find(':');
    return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

// The first prefix used without a declaration on the element or one of its ancestors, or "".
std::string UndeclaredPrefix(const xml::Node& element, std::set<std::string> declared) {
    for (const auto& [name, value] : element.Attributes())
        if (name.rfind("xmlns:", 0) == 0) declared.insert(name.substr(6));
    auto used = [&](const std::string& prefix) { return !prefix.empty() && prefix != "xmlns" && prefix != "xml" && !declared.count(prefix); };
    if (used(PrefixOf(element.Name()))) return PrefixOf(element.Name());
    for (const auto& [name, value] : element.Attributes())
        if (used(PrefixOf(name))) return PrefixOf(name);
    for (const auto& c : element.Children())
        if (c.IsElement())
            if (auto p = UndeclaredPrefix(c, declared); !p.empty()) return p;
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Fixture f;
    f.t.log().Clear();
    auto& manifest = QXAndroidManifest::Instance();
    const std::string target = QXAndroidManifest::TargetManifestFilePath();
    const std::string block = f.project.Write(data[0] % 2 == 0 ? "sdk/fuzz.application.xml" : "sdk/fuzz.manifest.xml",
                                              std::string(reinterpret_cast<const char*>(data) + 1, size - 1))
                                  .string();
    f.project.Write(target, kTarget);
    auto read = [&] { return testing_support::ReadFile(f.project.path() / target); };

    FUZZ_CHECK(fuzz_support::Accepts([&] { manifest.InsertOrUpdateXml(block); }), "an unusable block is logged, not raised");
    const std::string inserted = read();
    if (inserted == kTarget) return 0;  // refused, or nothing to insert

    std::unique_ptr<xml::Document> doc;
    FUZZ_CHECK(fuzz_support::Accepts([&] { doc = xml::Document::Parse(inserted); }) && doc && doc->FirstElement("manifest"),
               "the written target is a manifest:\n" + inserted);
    const std::string undeclared = UndeclaredPrefix(doc->FirstElement("manifest"), {});
    FUZZ_CHECK(undeclared.empty(), "the target uses the undeclared prefix " + undeclared);

    // A block without its two marker comments cannot be found again, so each insert appends it once
    // more; the tool says so ("Please write comments at the beginning and end...") and that is its rule.
    for (const auto& line : f.t.Lines())
        if (line.find("Please write comments") != std::string::npos) return 0;

    FUZZ_CHECK(fuzz_support::Accepts([&] { manifest.InsertOrUpdateXml(block); }), "a second insert does not raise");
    FUZZ_CHECK(read() == inserted, "a second insert changed the target:\n" + inserted + "\n---\n" + read());

    FUZZ_CHECK(fuzz_support::Accepts([&] { manifest.RemoveXml(block); }), "a removal does not raise");
    FUZZ_CHECK(Outline(read()) == Outline(kTarget),
               "removing the block did not give back the target's entries:\n" + Outline(read()) + "\n" + Outline(kTarget));
    FUZZ_CHECK(fuzz_support::Accepts([&] { manifest.InsertOrUpdateXml(block); }), "an insert after removal does not raise");
    FUZZ_CHECK(read() == inserted, "insert, remove, insert differs from one insert:\n" + inserted + "\n---\n" + read());
    return 0;
}
