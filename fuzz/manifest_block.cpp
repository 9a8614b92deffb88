// Manifest block files (<name>.application.xml / <name>.manifest.xml) inserted into and removed from
// the Android project's manifest by QXAndroidManifest.
//
// The first input byte picks the block kind (even: application, odd: manifest), the rest is the block
// file, optionally followed by a line "#target manifest" and the target manifest the input starts
// from (without it, every input starts from the same known target). Besides "no crash" it checks:
// - an insertion or removal never raises; a target that does not parse is left as it was;
// - a target the insertion changed is a manifest document, and it uses no namespace prefix without a
//   declaration that the target before it declared;
// - when the target holds at most one copy of the block (a second removal finds nothing), inserting the
//   block twice leaves the file as the first insert left it (a block without marker comments is
//   appended again by rule); removing the block gives back the entries the target had without its
//   copy, and inserting it again the same file as the first insert.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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

// A comment's text as a write gives it back. XML forbids "--" in a comment and a "-" before its
// closing "-->", so the writer puts a space after every dash that is followed by another dash or
// ends the text; a target that held such a comment gets it spaced out once the tool writes it.
std::string CommentAsWritten(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '-' && (i + 1 == text.size() || text[i + 1] == '-')) out += ' ';
    }
    return out;
}

// Every child of the root and of its application element, whitespace text left out.
void OutlineInto(const xml::Node& node, std::string& out) {
    for (const auto& c : node.Children()) {
        if (c.IsComment()) {
            out += "#" + CommentAsWritten(c.Value()) + ";";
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

// The prefixes used without a declaration on the element or one of its ancestors.
void UndeclaredPrefixes(const xml::Node& element, std::set<std::string> declared, std::set<std::string>& out) {
    for (const auto& [name, value] : element.Attributes())
        if (name.rfind("xmlns:", 0) == 0) declared.insert(name.substr(6));
    auto use = [&](const std::string& prefix) {
        if (!prefix.empty() && prefix != "xmlns" && prefix != "xml" && !declared.count(prefix)) out.insert(prefix);
    };
    use(PrefixOf(element.Name()));
    for (const auto& [name, value] : element.Attributes()) use(PrefixOf(name));
    for (const auto& c : element.Children())
        if (c.IsElement()) UndeclaredPrefixes(c, declared, out);
}

// The undeclared prefixes of a manifest text; nothing when it does not parse.
std::optional<std::set<std::string>> UndeclaredIn(const std::string& text) {
    std::set<std::string> out;
    if (!fuzz_support::Accepts([&] {
            auto doc = xml::Document::Parse(text);
            if (auto root = doc->FirstElement("manifest")) UndeclaredPrefixes(root, {}, out);
        }))
        return std::nullopt;
    return out;
}

const std::string kTargetLine = "#target manifest\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Fixture f;
    f.t.log().Clear();
    auto& manifest = QXAndroidManifest::Instance();
    const std::string target = QXAndroidManifest::TargetManifestFilePath();
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = input.find(kTargetLine);
    const std::string original = cut == std::string::npos ? std::string(kTarget) : input.substr(cut + kTargetLine.size());
    const std::string block = f.project.Write(data[0] % 2 == 0 ? "sdk/fuzz.application.xml" : "sdk/fuzz.manifest.xml",
                                              input.substr(0, cut))
                                  .string();
    auto read = [&] { return testing_support::ReadFile(f.project.path() / target); };
    auto run = [&](void (QXAndroidManifest::*step)(const std::string&), const char* what) {
        FUZZ_CHECK(fuzz_support::Accepts([&] { (manifest.*step)(block); }), std::string(what) + " raised");
    };
    const auto undeclaredBefore = UndeclaredIn(original);

    // The target without its first copy of the block, and whether that was the only copy.
    f.project.Write(target, original);
    run(&QXAndroidManifest::RemoveXml, "a removal");
    const std::string withoutCopy = read();
    FUZZ_CHECK(undeclaredBefore || withoutCopy == original, "a target that does not parse was changed by a removal");
    run(&QXAndroidManifest::RemoveXml, "a second removal");
    const bool oneCopyAtMost = read() == withoutCopy;

    f.t.log().Clear();
    f.project.Write(target, original);
    run(&QXAndroidManifest::InsertOrUpdateXml, "an insertion");
    const std::string inserted = read();
    if (inserted == original) return 0;  // refused, or nothing to insert
    FUZZ_CHECK(undeclaredBefore, "a target that does not parse was changed by an insertion");

    std::unique_ptr<xml::Document> doc;
    FUZZ_CHECK(fuzz_support::Accepts([&] { doc = xml::Document::Parse(inserted); }) && doc && doc->FirstElement("manifest"),
               "the written target is a manifest:\n" + inserted);
    const auto undeclaredAfter = UndeclaredIn(inserted);
    for (const auto& prefix : *undeclaredAfter)
        FUZZ_CHECK(undeclaredBefore->count(prefix), "the target uses the undeclared prefix " + prefix);

    // A block without its two marker comments cannot be found again, so each insert appends it once
    // more; the tool says so ("Please write comments at the beginning and end...") and that is its rule.
    for (const auto& line : f.t.Lines())
        if (line.find("Please write comments") != std::string::npos) return 0;
    // Each insertion takes out one earlier copy: a target holding several needs as many to settle.
    if (!oneCopyAtMost) return 0;

    run(&QXAndroidManifest::InsertOrUpdateXml, "a second insertion");
    FUZZ_CHECK(read() == inserted, "a second insert changed the target:\n" + inserted + "\n---\n" + read());

    run(&QXAndroidManifest::RemoveXml, "a removal after the insertion");
    FUZZ_CHECK(Outline(read()) == Outline(withoutCopy),
               "removing the block did not give back the target's entries:\n" + Outline(read()) + "\n" + Outline(withoutCopy));
    run(&QXAndroidManifest::InsertOrUpdateXml, "an insertion after the removal");
    FUZZ_CHECK(read() == inserted, "insert, remove, insert differs from one insert:\n" + inserted + "\n---\n" + read());
    return 0;
}
