#include "tools/QXAndroidManifest.h"

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Service.h"
#include "platform/files/AtomicFile.h"
#include "tools/QXProjectPathUtils.h"
#include "tools/Util/QXFileUtil.h"

namespace Quorvex::Editor::Core::Android {

using Util::QXFileUtil;

namespace {

// An empty `part` is found in every text. An empty marker would therefore match any comment, which
// is why IsMarker is tested before marker texts are used for searching.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool IsMarker(const xml::Node& n) { return n.IsComment() && !n.Value().empty(); }

// A comment text that the XML writer cannot give back as it stands: "--" is written as "- -", and a
// text ending in "-" gets a blank before the closing "-->". A marker like that is never found again.
bool WriterChangesComment(const std::string& text) {
    // The empty test has to come before back(), which is undefined on an empty string. "a--b" is
    // caught by the first half and "end-" by the second, while "a-b" passes.
    return Contains(text, "--") || (!text.empty() && text.back() == '-');
}

// "android:name" gives "android"; a name without a colon, such as "activity", gives an empty
// string, which the caller takes as no prefix.
std::string PrefixOf(const std::string& qualifiedName) {
    size_t colon = qualifiedName.find(':');
    return colon == std::string::npos ? std::string() : qualifiedName.substr(0, colon);
}

// The namespace prefixes that the subtree uses on element and attribute names without declaring them
// itself ("xml" is predefined, "xmlns" introduces declarations).
void UndeclaredPrefixes(const xml::Node& node, std::set<std::string> declared, std::set<std::string>& out) {
    // Text and comments carry no prefixed names, so the recursion ends at them.
    if (!node.IsElement()) return;
    const auto attributes = node.Attributes();
    for (const auto& [name, value] : attributes) {
        // Declarations are gathered before any name is tested, because an element may use a prefix
        // that one of its own later attributes declares. "xmlns:tools" adds "tools"; 6 is the
        // length of "xmlns:".
        if (name.rfind("xmlns:", 0) == 0) declared.insert(name.substr(6));
    }
    auto use = [&](const std::string& name) {
        std::string prefix = PrefixOf(name);
        // A declaration such as "xmlns:tools" is itself an attribute with the prefix "xmlns";
        // without that exception it would be reported as a prefix in use.
        if (!prefix.empty() && prefix != "xml" && prefix != "xmlns" && !declared.count(prefix)) out.insert(prefix);
    };
    use(node.Name());
    for (const auto& [name, value] : attributes) use(name);
    // `declared` is passed by value: a declaration on this element reaches its descendants but not
    // its siblings, which matches XML scoping. Only `out` is shared by the whole walk.
    for (const auto& child : node.Children()) UndeclaredPrefixes(child, declared, out);
}

// The namespace that `prefix` stands for at `node`: the nearest declaration on it or its ancestors.
std::optional<std::string> DeclaredNamespace(xml::Node node, const std::string& prefix) {
    // `node` is a by-value handle, so the walk moves a local copy. It goes upwards and stops at
    // the first match, so an inner declaration wins over one on the root.
    for (; node && node.IsElement(); node = node.Parent()) {
        if (auto uri = node.Attribute("xmlns:" + prefix)) return uri;
    }
    return std::nullopt;
}

// True when `status` is a failure; its message, when it has one, goes to the log as an error.
bool Refused(const engine::Status& status) {
    if (status) return false;
    if (!status.message().empty()) engine::Debug::LogError(status.message());
    return true;
}

}  // namespace

// The editor of the current engine and its target path, fixed when the engine first uses the class.
struct QXAndroidManifest::State : engine::Service {
    const std::string targetManifestFilePath = QXProjectPathUtils::PluginsAndroidDir() + "/AndroidManifest.xml";
    QXAndroidManifest instance;
};

QXAndroidManifest::State& QXAndroidManifest::state() { return engine::Current().GetService<State>(); }

const std::string& QXAndroidManifest::_targetManifestFilePath() { return state().targetManifestFilePath; }

const std::string& QXAndroidManifest::_defaultManifestFilePath() {
    // A relative path, so it is found only while the working directory is the folder that holds
    // Assets.
    static const std::string path = "Assets/QXSDK//Core/Plugins/Android/Manifest/DefaultAndroidManifest.xml";
    return path;
}

QXAndroidManifest& QXAndroidManifest::Instance() { return state().instance; }

// ------------------------------------------------------------------ insertion

void QXAndroidManifest::InsertOrUpdateXml(const std::string& configFilePath) {
    if (!QXFileUtil::FileExist(configFilePath)) {
        engine::Debug::Log(configFilePath + " 不存在，不可以插入到manifest.xml中");
        return;
    }
    // The test looks at the whole path, not just its ending. A path holding both texts counts as
    // an application block, and one holding neither is passed over without a log line.
    if (Contains(configFilePath, _applicationExtension)) {
        InsertOrUpdateXml_ToApplicationChildNode(configFilePath);
    } else if (Contains(configFilePath, _manifestExtension)) {
        InsertOrUpdateXml_ToManifestChildNode(configFilePath);
    }
}

void QXAndroidManifest::InsertOrUpdateXml_ToApplicationChildNode(const std::string& configFilePath) {
    // Tested again because this method can also be called directly, without InsertOrUpdateXml.
    if (!QXFileUtil::FileExist(configFilePath)) {
        engine::Debug::Log(configFilePath + " 不存在，不可以插入到application子节点");
        return;
    }
    InsertBlock(configFilePath, BlockKind::Application);
}

void QXAndroidManifest::InsertOrUpdateXml_ToManifestChildNode(const std::string& configFilePath) {
    if (!QXFileUtil::FileExist(configFilePath)) {
        engine::Debug::Log(configFilePath + " 不存在，不可以插入到manifest节点中");
        return;
    }
    InsertBlock(configFilePath, BlockKind::Manifest);
}

void QXAndroidManifest::InsertBlock(const std::string& configFilePath, BlockKind kind) {
    SetDefaultIfNotExists();
    auto configDoc = GetXmlDocument(configFilePath);
    xml::Node configNode = BlockNode(configDoc.get(), kind);
    // A block whose namespace prefixes the target cannot be given is refused before the earlier copy
    // is taken out, so that a refusal changes nothing.
    if (configNode && QXFileUtil::FileExist(_targetManifestFilePath())) {
        auto current = GetXmlDocument(_targetManifestFilePath());
        if (!current) return;  // logged; neither the removal nor the insertion could use it
        xml::Node currentNode = BlockNode(current.get(), kind);
        if (currentNode && Refused(CopyNamespaceDeclarations(configNode, currentNode, {}, configFilePath))) return;
    }
    // The earlier copy goes first, through the file; an unclosed or unusable block, or a failed
    // write-back, stops the insertion so that the target never holds a second copy.
    if (RemoveBlock(configFilePath, kind) == RemoveOutcome::Blocked) return;
    auto targetDoc = GetXmlDocument(_targetManifestFilePath());
    xml::Node targetNode = BlockNode(targetDoc.get(), kind);
    if (configNode && targetNode &&
        Refused(CopyNamespaceDeclarations(configNode, targetNode, GetManifestNode(targetDoc.get()), configFilePath))) {
        return;
    }
    Refused(InsertXmlToTargetNode(configNode, targetNode, targetDoc.get()));
}

engine::Status QXAndroidManifest::CopyNamespaceDeclarations(const xml::Node& configNode, const xml::Node& targetNode,
                                                            xml::Node targetRoot, const std::string& configFilePath) {
    std::set<std::string> used;
    for (const auto& child : configNode.Children()) UndeclaredPrefixes(child, {}, used);
    std::vector<std::pair<std::string, std::string>> missing;
    for (const auto& prefix : used) {
        std::optional<std::string> inBlock = DeclaredNamespace(configNode, prefix);
        std::optional<std::string> inTarget = DeclaredNamespace(targetNode, prefix);
        if (!inBlock && !inTarget) {
            return engine::Status::Error(engine::Status::Kind::InvalidData,
                                         "The block file " + configFilePath + " uses the namespace prefix \"" + prefix +
                                             "\", which neither it nor the target manifest declares; nothing changed");
        }
        if (inBlock && inTarget && *inBlock != *inTarget) {
            return engine::Status::Error(engine::Status::Kind::InvalidData,
                                         "The block file " + configFilePath + " declares the namespace prefix \"" + prefix +
                                             "\" as " + *inBlock + ", the target manifest as " + *inTarget +
                                             "; nothing changed");
        }
        if (!inTarget) missing.emplace_back(prefix, *inBlock);
    }
    if (targetRoot) {
        for (const auto& [prefix, uri] : missing) targetRoot.SetAttribute("xmlns:" + prefix, uri);
    }
    return engine::Status::Ok();
}

engine::Status QXAndroidManifest::InsertXmlToTargetNode(const xml::Node& configNode, xml::Node targetNode,
                                                        xml::Document* targetXmlDocument) {
    // Nothing to insert or nowhere to put it: the documents' own failures were logged when they loaded.
    if (!configNode || !targetNode || !targetXmlDocument) return engine::Status::Error(engine::Status::Kind::NotFound, "");
    for (const auto& child : configNode.Children()) targetNode.AppendCopy(child);
    return XmlWriteToFile(*targetXmlDocument, _targetManifestFilePath());
}

// ------------------------------------------------------------------ removal

void QXAndroidManifest::RemoveXml(const std::string& configFilePath) {
    // The block file is needed for a removal as well, since its markers tell which entries to take
    // out. Without it nothing happens, and no line is logged.
    if (!QXFileUtil::FileExist(configFilePath)) return;
    if (Contains(configFilePath, _applicationExtension)) {
        RemoveApplicationNode(configFilePath);
    } else if (Contains(configFilePath, _manifestExtension)) {
        RemoveManifestNode(configFilePath);
    }
}

// The outcome is dropped here, so a caller learns of a refused removal only from the log.
void QXAndroidManifest::RemoveApplicationNode(const std::string& configFilePath) {
    RemoveBlock(configFilePath, BlockKind::Application);
}

void QXAndroidManifest::RemoveManifestNode(const std::string& configFilePath) {
    RemoveBlock(configFilePath, BlockKind::Manifest);
}

QXAndroidManifest::RemoveOutcome QXAndroidManifest::RemoveBlock(const std::string& configFilePath, BlockKind kind) {
    // A missing target is NothingRemoved and not Blocked, so that InsertBlock goes on.
    if (!QXFileUtil::FileExist(_targetManifestFilePath())) return RemoveOutcome::NothingRemoved;
    auto targetDoc = GetXmlDocument(_targetManifestFilePath());
    xml::Node targetNode = BlockNode(targetDoc.get(), kind);
    auto configDoc = GetXmlDocument(configFilePath);
    xml::Node configNode = BlockNode(configDoc.get(), kind);
    return RemoveTargetNode(configNode, targetNode, targetDoc.get(), configFilePath);
}

QXAndroidManifest::RemoveOutcome QXAndroidManifest::RemoveTargetNode(const xml::Node& configNode, xml::Node targetNode,
                                                                    xml::Document* targetXmlDocument,
                                                                    const std::string& configFilePath) {
    if (!configNode) return RemoveOutcome::NothingRemoved;
    if (configNode.ChildCount() < 2) {
        engine::Debug::Log("Please write comments at the beginning and end...");
        return RemoveOutcome::NothingRemoved;
    }
    xml::Node first = configNode.FirstChild();
    xml::Node last = configNode.LastChild();
    const std::string startText = first.Value();
    const std::string endText = last.Value();
    // Markers must be non-empty comments, and the end text must not contain the start text (such a
    // block could never be closed): inserting it would leave a copy that no later run can find.
    if (!IsMarker(first) || !IsMarker(last) || Contains(endText, startText)) {
        engine::Debug::LogError("The block file " + configFilePath +
                                " must start and end with two different non-empty comments; nothing changed");
        return RemoveOutcome::Blocked;
    }
    // A marker that the write-back changes could not be found by the next run.
    if (WriterChangesComment(startText) || WriterChangesComment(endText)) {
        engine::Debug::LogError("The block file " + configFilePath +
                                " has a marker comment holding \"--\" or ending in \"-\", which the manifest "
                                "cannot keep as written; nothing changed");
        return RemoveOutcome::Blocked;
    }
    // A comment among the entries that holds the end text would close the block early in the target,
    // so that every later run leaves the rest of the block behind.
    for (const auto& child : configNode.Children()) {
        if (child == first || child == last || !child.IsComment()) continue;
        if (Contains(child.Value(), endText)) {
            engine::Debug::LogError("The block file " + configFilePath + " has a comment inside its block holding the end text \"" +
                                    endText + "\"; nothing changed");
            return RemoveOutcome::Blocked;
        }
    }
    if (!targetNode) return RemoveOutcome::NothingRemoved;

    // The first copy is taken out. Every later start comment must be closed too: a copy inserted after
    // an unclosed start would close it, and a later run would take the project's entries between the
    // two starts for part of the block.
    std::vector<xml::Node> collected;
    bool open = false;
    bool found = false;
    for (const auto& child : targetNode.Children()) {
        if (!open) {
            if (child.IsComment() && Contains(child.Value(), startText)) {
                open = true;
                if (!found) collected.push_back(child);
            }
            continue;
        }
        if (!found) collected.push_back(child);
        if (child.IsComment() && Contains(child.Value(), endText) && !Contains(child.Value(), startText)) {
            open = false;
            found = true;
        }
    }
    if (open) {
        // Everything after the start comment belongs to the project, not to the block: keep it.
        engine::Debug::LogError("The target manifest " + _targetManifestFilePath() + " holds the start comment of " +
                                configFilePath + " without its end comment; nothing removed");
        return RemoveOutcome::Blocked;
    }
    if (collected.empty()) return RemoveOutcome::NothingRemoved;
    for (const auto& child : collected) targetNode.RemoveChild(child);
    if (!targetXmlDocument || Refused(XmlWriteToFile(*targetXmlDocument, _targetManifestFilePath()))) {
        return RemoveOutcome::Blocked;
    }
    return RemoveOutcome::Removed;
}

// ------------------------------------------------------------------ attribute updates

void QXAndroidManifest::UpdateXmlSingleNodeAttr(const std::string& label, const std::string& attrName,
                                                const std::string& attrValue,
                                                const UpdateXmlAttributeCallback& updateCallback) {
    auto doc = GetXmlDocument(_targetManifestFilePath());
    // Without a document the callback is not called at all, whereas a label that is not found is
    // reported as Fail.
    if (!doc) return;
    xml::Node selected;
    if (doc->FirstChild().Name() == label) {
        selected = doc->FirstElement(label);
    } else {
        xml::Node manifest = GetManifestNode(doc.get());
        // If there is no such child, `selected` stays empty and the shared update reports Fail.
        if (manifest && manifest.HasChildNamed(label)) selected = manifest.FirstChildElement(label);
    }
    UpdateSelectSingleNodeAttr(attrName, attrValue, updateCallback, selected, doc.get(), _targetManifestFilePath());
}

void QXAndroidManifest::UpdateLauncherActivityAttr(const std::string& attrName, const std::string& attrValue,
                                                   const std::string& targetFilePath,
                                                   const UpdateXmlAttributeCallback& updateCallback) {
    // The document is read from the target manifest but written to `targetFilePath`; when the two
    // differ, the target manifest keeps its old value.
    auto doc = GetXmlDocument(_targetManifestFilePath());
    if (!doc) return;
    xml::Node application = GetApplicationNode(doc.get());
    if (!application) return;

    // Compares values under any attribute name, so the match does not depend on the prefix the
    // manifest binds to the Android namespace.
    auto hasValue = [](const xml::Node& n, const char* value) {
        for (const auto& [name, v] : n.Attributes()) {
            if (v == value) return true;
        }
        return false;
    };
    xml::Node launcher;
    for (const auto& child : application.Children()) {
        // The element's name is not tested, so an activity-alias with a matching filter qualifies
        // too.
        xml::Node filter = child.FirstChildElement(_xmlNodeIntentFilter);
        if (!filter) continue;
        xml::Node action = filter.FirstChildElement(_xmlNodeAction);
        xml::Node category = filter.FirstChildElement(_xmlNodeCategory);
        if (!action || !category) continue;
        if (hasValue(action, _xmlActionNodeAttrValue) && hasValue(category, _xmlCategoryNodeAttrValue)) {
            launcher = child;
            break;
        }
    }
    // An empty `launcher` is passed on purpose: the callee turns it into a Fail report.
    UpdateSelectSingleNodeAttr(attrName, attrValue, updateCallback, launcher, doc.get(), targetFilePath);
}

void QXAndroidManifest::UpdateSelectSingleNodeAttr(const std::string& attrName, const std::string& attrValue,
                                                   const UpdateXmlAttributeCallback& updateCallback,
                                                   xml::Node selectSingleNode, xml::Document* xmlDocument,
                                                   const std::string& targetFilePath) {
    auto report = [&](UpdateXmlAttributeState state) {
        if (updateCallback) updateCallback(state, selectSingleNode);
    };
    if (!selectSingleNode || !selectSingleNode.IsElement() || !xmlDocument || attrName.empty()) {
        report(UpdateXmlAttributeState::Fail);
        return;
    }
    auto previous = selectSingleNode.Attribute(attrName);
    if (previous && *previous == attrValue) {
        report(UpdateXmlAttributeState::HaveSameValue);
        return;
    }
    if (!selectSingleNode.SetAttribute(attrName, attrValue) || Refused(XmlWriteToFile(*xmlDocument, targetFilePath))) {
        report(UpdateXmlAttributeState::Fail);
        return;
    }
    report(previous ? UpdateXmlAttributeState::DifferentValue : UpdateXmlAttributeState::Insert);
}

// ------------------------------------------------------------------ documents and files

xml::Node QXAndroidManifest::BlockNode(const xml::Document* doc, BlockKind kind) {
    // Both getters accept a null document and return an empty node, so callers can pass a failed
    // load straight in and test just the node.
    return kind == BlockKind::Application ? GetApplicationNode(doc) : GetManifestNode(doc);
}

xml::Node QXAndroidManifest::GetManifestNode(const xml::Document* doc) {
    if (!doc) return {};
    return doc->FirstElement(_xmlNodeManifest);
}

xml::Node QXAndroidManifest::GetApplicationNode(const xml::Document* doc) {
    xml::Node manifest = GetManifestNode(doc);
    if (!manifest) return {};
    return manifest.FirstChildElement(_xmlNodeApplication);
}

// The caller owns the document and has to keep it while it uses nodes taken from it.
std::unique_ptr<xml::Document> QXAndroidManifest::GetXmlDocument(const std::string& filePath) {
    return QXFileUtil::GetXmlDocument(filePath);
}

engine::Status QXAndroidManifest::XmlWriteToFile(const xml::Document& xmlDocument, const std::string& filePath) {
    try {
        std::string folder = std::filesystem::path(filePath).parent_path().string();
        if (!folder.empty()) QXFileUtil::CreateDirIfNoExists(folder);
        files::WriteFileAtomically(filePath, xmlDocument.Serialize());
        return engine::Status::Ok();
    } catch (const std::exception& e) {
        return engine::Status::Error(engine::Status::Kind::Io, std::string("XML write failed: ") + e.what());
    }
}

void QXAndroidManifest::SetDefaultIfNotExists() {
    const std::string& target = _targetManifestFilePath();
    // An existing target is left alone, and a missing default is passed over without a log line.
    if (QXFileUtil::FileExist(target) || !QXFileUtil::FileExist(_defaultManifestFilePath())) return;
    try {
        QXFileUtil::CopyFile(_defaultManifestFilePath(), target, false);
    } catch (const std::exception& e) {
        // The failure is logged and not raised. InsertBlock goes on, but writes only if it can
        // read a target node.
        engine::Debug::LogError("Could not copy the default manifest to " + target + ": " + e.what());
    }
}

}  // namespace Quorvex::Editor::Core::Android
