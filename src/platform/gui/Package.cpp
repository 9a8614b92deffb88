/*
 * Turns JSON documents into packages and builds node trees from their components. Both AddPackage
 * forms first look for a package of the requested name, then go through Parse, which checks the
 * document, and Register, which puts the result in the root's list; they log a malformed document
 * and answer null, while Parse itself raises. Create hands a stored component to Build, which
 * recurses through the children and merges in the components that references name. Parse does not
 * follow references, so a missing target or a loop shows only in Build. Translations are looked up
 * in the root's text table during the build.
 */
#include "platform/gui/Package.h"

#include <limits>

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/JsonMembers.h"
#include "platform/base/Exception.h"
#include "platform/engine/Resources.h"
#include "platform/gui/Root.h"
#include "platform/json/Json.h"

namespace gui {
namespace {

using json = ::json::Json;
using engine::MemberOrEmpty;

// The place of a node as a chain up to its component; made into text only for an error message, so
// that checking a deep tree does not build a text at every level.
struct Place {
    // Points at the Place in the caller's stack frame, so a Place is good only while the check
    // that made it is still running.
    const Place* parent = nullptr;
    const std::string* top = nullptr;  // at the component only
    size_t child = 0;

    // Recurses to the component first, then adds one step per level on the way back: the third
    // child's first child reads as the component's text followed by " child 2 child 0".
    std::string Text() const { return parent ? parent->Text() + " child " + std::to_string(child) : *top; }
};

[[noreturn]] void Refuse(const Place& where, const std::string& what) {
    throw engine::FormatException(where.Text() + " " + what);
}

// True for a whole number in the range of int. A number written 1.0 is parsed as floating point
// and so is refused.
bool FitsInt(const json& v) {
    // Unsigned goes first because is_number_integer is true for unsigned values too:
    // 18446744073709551615 read as int64_t would become -1 and pass.
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max());
    if (v.is_number_integer()) {
        auto i = v.get<int64_t>();
        return i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max();
    }
    return false;
}

// A page index written as an object key: decimal digits of an int, no sign, no leading zero.
bool IsPageIndex(const std::string& key) {
    // At most nine digits, so the largest key is 999999999, which an int holds; the std::stoi in
    // Build relies on this. "0" passes, "04" does not, so no two keys mean the same page.
    if (key.empty() || key.size() > 9 || (key.size() > 1 && key[0] == '0')) return false;
    for (char c : key)
        if (c < '0' || c > '9') return false;
    return true;
}

// Every member a build reads must have the kind it is read as.
void CheckMembers(const json& n, const Place& where) {
    // An absent member passes, since Build has a default for it. An explicit null is refused,
    // because it is none of these kinds.
    static const char* kNumbers[] = {"x", "y", "width", "height", "max", "value"};
    static const char* kBooleans[] = {"visible", "enabled", "vars"};
    static const char* kTexts[] = {"text", "title", "titleType", "ref"};
    for (auto* k : kNumbers)
        if (auto it = n.find(k); it != n.end() && !it->is_number()) Refuse(where, std::string("has a \"") + k + "\" that is not a number");
    for (auto* k : kBooleans)
        if (auto it = n.find(k); it != n.end() && !it->is_boolean()) Refuse(where, std::string("has a \"") + k + "\" that is not a boolean");
    for (auto* k : kTexts)
        if (auto it = n.find(k); it != n.end() && !it->is_string()) Refuse(where, std::string("has a \"") + k + "\" that is not a string");
    if (auto it = n.find("show"); it != n.end()) {
        if (!it->is_object()) Refuse(where, "has a \"show\" that is not an object");
        if (auto c = it->find("controller"); c != it->end() && !c->is_string()) Refuse(where, "has a \"show\" controller that is not a string");
        if (auto pages = it->find("pages"); pages != it->end()) {
            if (!pages->is_array()) Refuse(where, "has \"show\" pages that are not an array");
            for (auto& pg : *pages)
                if (!FitsInt(pg)) Refuse(where, "has a \"show\" page that is not a page index");
        }
    }
    if (auto it = n.find("pageTexts"); it != n.end()) {
        // If pageTexts is not an object, both iterators become it->end(), so the one test below
        // refuses that case as well as a missing member.
        auto controller = it->is_object() ? it->find("controller") : it->end();
        auto texts = it->is_object() ? it->find("texts") : it->end();
        if (controller == it->end() || !controller->is_string() || texts == it->end() || !texts->is_object())
            Refuse(where, "has \"pageTexts\" without a \"controller\" name and an object of \"texts\"");
        for (auto& [page, text] : texts->items()) {
            if (!IsPageIndex(page)) Refuse(where, "has a page text whose key is not a page index");
            if (!text.is_string()) Refuse(where, "has a page text that is not a string");
        }
    }
    if (auto it = n.find("controllers"); it != n.end()) {
        if (!it->is_array()) Refuse(where, "has \"controllers\" that are not an array");
        for (auto& c : *it) {
            // The end iterator stands in when the entry is not an object; the test below then
            // stops at is_object and never reaches the lookups by name.
            auto pages = c.is_object() ? c.find("pages") : c.end();
            if (!c.is_object() || !c.contains("name") || !c["name"].is_string() || (pages != c.end() && !pages->is_array()))
                Refuse(where, "has a controller without a \"name\" or with \"pages\" that are not an array");
            if (auto sel = c.find("selected"); sel != c.end() && !FitsInt(*sel))
                Refuse(where, "has a controller whose \"selected\" is not a page index");
        }
    }
    if (auto it = n.find("transitions"); it != n.end()) {
        if (!it->is_array()) Refuse(where, "has \"transitions\" that are not an array");
        for (auto& t : *it) {
            if (!t.is_object()) Refuse(where, "has a transition that is not an object");
            if (auto name = t.find("name"); name != t.end() && !name->is_string())
                Refuse(where, "has a transition whose \"name\" is not a string");
        }
    }
}

// Checks a node and everything below it, raising at the first mismatch. `named` is true for
// children, whose names make up the element paths of the text table; a component itself may go
// without, as Create names it after its key.
void CheckNode(const json& n, const Place& where, bool named, int depth) {
    // Tested before anything else, so that the recursion is bounded. The component counts as level
    // 1 and each step into children adds one.
    if (depth > ::json::kMaxDepth) Refuse(where, "nests deeper than " + std::to_string(::json::kMaxDepth) + " levels");
    if (!n.is_object()) Refuse(where, "is not an object");
    if (named && (!n.contains("name") || !n["name"].is_string())) Refuse(where, "has no \"name\"");
    if (!named && n.contains("name") && !n["name"].is_string()) Refuse(where, "has a \"name\" that is not a string");
    std::string type = "component";
    if (auto it = n.find("type"); it != n.end()) {
        if (!it->is_string()) Refuse(where, "has a \"type\" that is not a string");
        type = it->get<std::string>();
    }
    static const char* kTypes[] = {"text", "input", "button", "label", "progress", "graph", "image", "component"};
    bool known = false;
    for (auto* k : kTypes) known = known || type == k;
    if (!known) Refuse(where, "has an unknown type \"" + type + "\"");
    // Only the type written on the node counts here, with "component" when there is none; the type
    // a reference would bring in is not looked up.
    if (type != "text" && n.contains("pageTexts")) Refuse(where, "has \"pageTexts\" but is not a text");
    CheckMembers(n, where);
    if (auto it = n.find("children"); it != n.end()) {
        if (!it->is_array()) Refuse(where, "has \"children\" that are not an array");
        for (size_t i = 0; i < it->size(); ++i) CheckNode((*it)[i], Place{&where, nullptr, i}, true, depth + 1);
    }
}

// Any other text, a misspelt one included, gives Percent; the document check asks only that it is
// a string.
ProgressTitleType ParseTitleType(const std::string& s) {
    if (s == "valueAndMax") return ProgressTitleType::ValueAndMax;
    if (s == "value") return ProgressTitleType::Value;
    if (s == "max") return ProgressTitleType::Max;
    return ProgressTitleType::Percent;
}

// Answers null when the table has no entry, and the caller then keeps the document's text; an
// entry that is empty still replaces it. The pointer leads into the root's table, so it must be
// used before that table changes.
const std::string* Translated(const std::string& componentKey, const std::string& element) {
    auto& table = Root::Inst().textTable();
    auto c = table.find(componentKey);
    if (c == table.end()) return nullptr;
    auto e = c->second.find(element);
    return e == c->second.end() ? nullptr : &e->second;
}

}  // namespace

std::shared_ptr<Package> Package::Parse(const std::string& text, const std::string& defaultName,
                                        const std::string& origin) {
    json doc;
    try {
        doc = ::json::ParseDocument(text);
    } catch (engine::Exception& e) {
        // Raised anew so that the message names the origin, which the JSON parser is not given.
        throw engine::FormatException("UI package " + origin + " is not valid JSON: " + e.Message());
    }
    if (!doc.is_object() || !doc.contains("components") || !doc["components"].is_object())
        throw engine::FormatException("UI package " + origin + " has no \"components\" object");
    auto pkg = std::make_shared<Package>();
    pkg->name_ = defaultName;
    if (auto it = doc.find("name"); it != doc.end()) {
        if (!it->is_string()) throw engine::FormatException("UI package " + origin + " has a \"name\" that is not a string");
        pkg->name_ = it->get<std::string>();
    }
    try {
        for (auto& [key, comp] : doc["components"].items()) {
            std::string top = "UI package " + origin + ": component \"" + key + "\"";
            CheckNode(comp, Place{nullptr, &top, 0}, false, 1);
            pkg->components_[key] = comp;
        }
    } catch (const nlohmann::json::exception& e) {
        // Errors of the JSON library are turned into the engine's kind, the only one the
        // AddPackage callers catch.
        throw engine::FormatException("UI package " + origin + " cannot be read: " + e.what());
    }
    return pkg;
}

// Compares the names inside the packages, which can differ from the name AddPackage looked for. If
// Common.json names itself "Shared", a second add finds no "Common", parses the file again, and
// gets the first "Shared" from here while the new copy is dropped.
std::shared_ptr<Package> Package::Register(std::shared_ptr<Package> pkg) {
    auto& list = Root::Inst().packages();
    for (auto& p : list)
        if (p->name_ == pkg->name_) return p;  // a package is added once; later adds return the first
    list.push_back(pkg);
    return pkg;
}

std::shared_ptr<Package> Package::AddPackage(const std::string& resourcePath) {
    // "UIRes/Const_Com_Common" gives "Const_Com_Common". Without a slash find_last_of answers
    // npos, and npos + 1 wraps to 0, so the whole path is kept.
    std::string stem = resourcePath.substr(resourcePath.find_last_of('/') + 1);
    if (auto existing = FindShared(stem)) return existing;
    auto& res = engine::Current().resources();
    // Used only to name the file in Parse's messages; the resource path takes its place when
    // nothing was resolved.
    auto file = res.Resolve(resourcePath);
    auto asset = res.Load<engine::TextAsset>(resourcePath);
    if (!asset) {
        engine::Debug::LogError("UI package not found: resource \"" + resourcePath + "\" (Resources/" + resourcePath +
                                ".json)");
        return nullptr;
    }
    try {
        auto pkg = Parse(asset->text(), stem, file.empty() ? resourcePath : file.string());
        return Register(pkg);
    } catch (engine::Exception& e) {
        engine::Debug::LogError(e.Message());
        return nullptr;
    }
}

std::shared_ptr<Package> Package::AddPackage(const std::string& name, const LoadFunc& loader) {
    if (auto existing = FindShared(name)) return existing;
    // Passed to the loader by reference; this value stands if the loader leaves it alone.
    DestroyMethod destroy = DestroyMethod::Destroy;
    std::shared_ptr<engine::Asset> asset = loader ? loader(name, ".json", typeid(engine::TextAsset), destroy) : nullptr;
    // An asset of another type becomes null here and is reported as not found, like an empty
    // loader or one that returned null.
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(asset);
    if (!text) {
        engine::Debug::LogError("UI package not found: \"" + name + ".json\" (the package loader gave nothing)");
        return nullptr;
    }
    try {
        auto pkg = Parse(text->text(), name, name + ".json");
        // Set before Register, which may answer an older package of the same name; that one keeps
        // its own method.
        pkg->destroy_ = destroy;
        return Register(pkg);
    } catch (engine::Exception& e) {
        engine::Debug::LogError(e.Message());
        return nullptr;
    }
}

std::shared_ptr<Package> Package::FindShared(const std::string& name) {
    for (auto& p : Root::Inst().packages())
        if (p->name_ == name) return p;
    return nullptr;
}

// The temporary shared pointer ends with this call, so the result lives only as long as the root's
// list, or another owner, holds the package.
Package* Package::GetByName(const std::string& name) { return FindShared(name).get(); }

std::shared_ptr<Node> Package::CreateObject(const std::string& package, const std::string& component) {
    Package* p = GetByName(package);
    return p ? p->Create(component) : nullptr;
}

std::string Package::GetItemURL(const std::string& package, const std::string& item) {
    Package* p = GetByName(package);
    if (!p || !p->HasComponent(item)) return {};
    return "ui://" + package + "/" + item;
}

std::shared_ptr<Node> Package::Create(const std::string& component) const {
    auto it = components_.find(component);
    if (it == components_.end()) return nullptr;
    // A copy, so that the stored component stays as parsed while the key is written over any name
    // of its own.
    json n = it->second;
    n["name"] = component;
    try {
        return Build(n, component, "", 0, 0);
    } catch (const nlohmann::json::exception& e) {
        throw engine::FormatException("UI package " + name_ + ": component \"" + component + "\" cannot be built: " + e.what());
    }
}

// componentKey and elementPath are where this node's own texts are found in the text table; `key`
// and `path` are the same for its children, and differ once a reference is followed. If "Main" has
// a child "dlg" that refers to "Dialog", the title of dlg is looked up under "Main" and "dlg", but
// that of okBtn inside it under "Dialog" and "okBtn".
std::shared_ptr<Node> Package::Build(const json& src, const std::string& componentKey, const std::string& elementPath,
                                     int depth, int refs) const {
    // Counts the references on the way down to this node, not those of its siblings. A component
    // that contains itself adds one per round until a node below 33 references raises; a chain
    // that long without a loop is refused too.
    if (refs > 32) throw engine::FormatException("UI package " + name_ + ": components refer to each other in a loop");
    // Needed besides the check in Parse, which saw each component alone: two that are each within
    // the limit can exceed it once one is built inside the other.
    if (depth > ::json::kMaxDepth)
        throw engine::FormatException("UI package " + name_ + ": a built component nests deeper than " +
                                      std::to_string(::json::kMaxDepth) + " levels");
    // A node is read in place; only a reference is merged into a copy of the component it names.
    const json* np = &src;
    // Declared outside the block below because `np`, and then `n`, may refer to it until the
    // function ends.
    json merged;
    std::string key = componentKey;
    std::string path = elementPath;
    if (src.contains("ref")) {
        std::string ref = src["ref"].get<std::string>();
        auto it = components_.find(ref);
        if (it == components_.end())
            throw engine::FormatException("UI package " + name_ + ": \"" + ref + "\" is not a component of it");
        merged = it->second;
        // The node's own members win, and each replaces the component's member whole: "children"
        // given here are not added to the component's children but take their place.
        for (auto& [k, v] : src.items())
            if (k != "ref") merged[k] = v;
        if (!src.contains("type")) merged["type"] = it->second.value("type", std::string("component"));
        np = &merged;
        key = ref;
        path.clear();
        ++refs;
    }
    const json& n = *np;
    std::string type = n.value("type", std::string("component"));
    std::string name = n.value("name", std::string());
    std::shared_ptr<Node> node;
    if (type == "text" || type == "input") {
        // Both branches convert to a shared pointer to TextField, the base of InputField, so the
        // code below serves the two.
        auto f = type == "text" ? std::make_shared<TextField>() : std::make_shared<InputField>();
        f->set_templateVars(n.value("vars", false));
        std::string text = n.value("text", std::string());
        if (auto* t = Translated(componentKey, elementPath)) text = *t;
        f->set_text(text);
        if (auto pt = n.find("pageTexts"); pt != n.end()) {
            std::map<int, std::string> texts;
            for (auto& [page, pageText] : pt->at("texts").items()) {
                // A page text's element key is the node's followed by "@" and the page index.
                auto* t = Translated(componentKey, elementPath + "@" + page);
                // std::stoi cannot fail here, since Parse let through only keys of one to nine
                // digits.
                texts[std::stoi(page)] = t ? *t : pageText.get<std::string>();
            }
            f->SetPageTexts(pt->at("controller").get<std::string>(), std::move(texts));
        }
        node = f;
    } else if (type == "graph" || type == "image") {
        node = std::make_shared<Graph>();
    } else {
        std::shared_ptr<Panel> panel;
        std::string title = n.value("title", std::string());
        // The path is empty for the component that Create was asked for, which therefore keeps the
        // title from the document.
        if (!elementPath.empty())
            if (auto* t = Translated(componentKey, elementPath)) title = *t;
        if (type == "button") {
            auto b = std::make_shared<Button>();
            b->set_title(title);
            b->set_enabled(n.value("enabled", true));
            panel = b;
        } else if (type == "label") {
            auto l = std::make_shared<Label>();
            l->set_title(title);
            panel = l;
        } else if (type == "progress") {
            auto p = std::make_shared<ProgressBar>();
            p->set_max(n.value("max", 100.0));
            p->set_value(n.value("value", 0.0));
            p->set_titleType(ParseTitleType(n.value("titleType", std::string("percent"))));
            panel = p;
        } else {
            panel = std::make_shared<Panel>();
        }
        // For a reference this is the component it names; a panel written inline gets the
        // component it stands in.
        panel->SetSource(name_, key);
        for (auto& c : MemberOrEmpty(n, "controllers")) {
            std::vector<std::string> pages;
            // Parse asks only for an array, so a page that is not a string is named by its JSON
            // text: 3 becomes "3".
            for (auto& pg : MemberOrEmpty(c, "pages")) pages.push_back(pg.is_string() ? pg.get<std::string>() : pg.dump());
            auto ctrl = std::make_shared<Controller>(c["name"].get<std::string>(), std::move(pages));
            // Parse checked only that this fits an int; set_selectedIndex raises for an index
            // beyond the pages just read.
            if (c.contains("selected")) ctrl->set_selectedIndex(c["selected"].get<int>());
            panel->AddController(ctrl);
        }
        for (auto& t : MemberOrEmpty(n, "transitions")) panel->AddTransition(std::make_shared<Transition>(t.value("name", std::string())));
        for (auto& ch : MemberOrEmpty(n, "children")) {
            // Below a reference `path` starts empty again, so the first level there is the bare
            // child name without a slash.
            std::string childPath = (path.empty() ? "" : path + "/") + ch.value("name", std::string());
            panel->AddChild(Build(ch, key, childPath, depth + 1, refs));
        }
        node = panel;
    }
    node->set_name(name);
    node->SetXY(n.value("x", 0.0f), n.value("y", 0.0f));
    node->SetSize(n.value("width", 100.0f), n.value("height", 100.0f));
    node->set_visible(n.value("visible", true));
    if (n.contains("show")) {
        // The controller is passed by name, because the enclosing panel adds this node as a child
        // only after Build has returned it.
        auto& s = n["show"];
        std::set<int> pages;
        for (auto& p : MemberOrEmpty(s, "pages")) pages.insert(p.get<int>());
        node->ShowOnPages(s.value("controller", std::string()), std::move(pages));
    }
    return node;
}

}  // namespace gui
