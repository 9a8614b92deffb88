#pragma once
// Inserts and removes marked blocks of entries in the Android project's manifest.
//
// A block file is an XML file with a "manifest" root. A path containing ".application.xml" holds an
// application block (the children of the root's first "application" element, which go into the
// target's "application" element); a path containing ".manifest.xml" a manifest block (the root's
// children, which go into the target's "manifest" root). A block's first child is a comment with the
// start text, its last child a comment with the end text; the entries lie between them.
//
// The markers must be non-empty comments, the end text must not hold the start text, neither marker may
// hold "--" or end in "-" (the XML writer changes such a text), and no comment among the entries may
// hold the end text; a block file that breaks one of these rules is refused with an error line naming
// it, and nothing changes. Namespace prefixes that the entries use and the target does not declare are
// declared on the target's root with the block file's declaration; a prefix that neither declares, or
// that the two bind to different namespaces, refuses the block with an error line naming the prefix.
//
// The target manifest is QXProjectPathUtils::PluginsAndroidDir() + "/AndroidManifest.xml", fixed when
// the class is first used in an engine (the instance and its path belong to that engine: a service). Every operation loads the documents it needs afresh and writes the target back
// atomically (a temporary file renamed over it), so a failed write never leaves a half file. The
// write-back keeps the target's declaration, encoding, DOCTYPE, entities, processing instructions and
// layout outside the changed block (see platform/xml/Xml.h); a symbolic link is written through to
// its file, and a read-only target is refused with the write error line ("XML write failed: ...").
// Main thread only (the editor's); the class holds no state besides the fixed target path.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Status.h"
#include "platform/xml/Xml.h"

namespace Quorvex::Editor::Core::Android {

enum class UpdateXmlAttributeState : int32_t { Insert = 0, DifferentValue = 1, HaveSameValue = 2, Fail = 3 };

enum class ActivityLaunchMode : int32_t { singleTop = 0, singleTask = 1, standard = 2, singleInstance = 3 };

// Receives the outcome of an attribute update and the element concerned (empty when none was found).
// The element is valid only during the call.
using UpdateXmlAttributeCallback = std::function<void(UpdateXmlAttributeState, xml::Node)>;

class QXAndroidManifest {
public:
    static QXAndroidManifest& Instance();

    // Inserts the block of a block file of either kind, replacing the copy an earlier run inserted.
    void InsertOrUpdateXml(const std::string& configFilePath);
    void InsertOrUpdateXml_ToApplicationChildNode(const std::string& configFilePath);
    void InsertOrUpdateXml_ToManifestChildNode(const std::string& configFilePath);

    // Removes the first copy of the block of a block file from the target manifest.
    void RemoveXml(const std::string& configFilePath);
    void RemoveApplicationNode(const std::string& configFilePath);
    void RemoveManifestNode(const std::string& configFilePath);

    // Sets `attrName` to `attrValue` on the node called `label`: the document's first element when the
    // document starts with it, else the manifest root's first child element of that name.
    void UpdateXmlSingleNodeAttr(const std::string& label, const std::string& attrName, const std::string& attrValue,
                                 const UpdateXmlAttributeCallback& updateCallback);
    // Sets `attrName` to `attrValue` on the launcher activity of the target manifest (the first
    // application child whose first intent filter has the MAIN action and the LAUNCHER category)
    // and writes the document to `targetFilePath`.
    void UpdateLauncherActivityAttr(const std::string& attrName, const std::string& attrValue,
                                    const std::string& targetFilePath,
                                    const UpdateXmlAttributeCallback& updateCallback);

    static const std::string& TargetManifestFilePath() { return _targetManifestFilePath(); }

private:
    struct State;
    static State& state();
    QXAndroidManifest() = default;

    enum class BlockKind { Application, Manifest };
    enum class RemoveOutcome { Removed, NothingRemoved, Blocked };

    static const std::string& _targetManifestFilePath();
    static const std::string& _defaultManifestFilePath();

    static constexpr const char* _applicationExtension = ".application.xml";
    static constexpr const char* _manifestExtension = ".manifest.xml";
    static constexpr const char* _nameSpaceUriAndroid = "http://schemas.android.com/apk/res/android";
    static constexpr const char* _nameSpaceUriTools = "http://schemas.android.com/tools";
    static constexpr const char* _xmlNodeManifest = "manifest";
    static constexpr const char* _xmlNodeApplication = "application";
    static constexpr const char* _xmlNodeIntentFilter = "intent-filter";
    static constexpr const char* _xmlNodeAction = "action";
    static constexpr const char* _xmlNodeCategory = "category";
    static constexpr const char* _xmlActionNodeAttrValue = "android.intent.action.MAIN";
    static constexpr const char* _xmlCategoryNodeAttrValue = "android.intent.category.LAUNCHER";

    void InsertBlock(const std::string& configFilePath, BlockKind kind);
    RemoveOutcome RemoveBlock(const std::string& configFilePath, BlockKind kind);

    static xml::Node BlockNode(const xml::Document* doc, BlockKind kind);
    // Checks the namespace prefixes of the block's entries against the target node and, when
    // `targetRoot` is given, declares the missing ones on it. A refused block gives InvalidData with
    // the line that says why. The operations below answer engine::Status the same way (the caller
    // writes the failure's line); none raises.
    static engine::Status CopyNamespaceDeclarations(const xml::Node& configNode, const xml::Node& targetNode,
                                                    xml::Node targetRoot, const std::string& configFilePath);
    static engine::Status InsertXmlToTargetNode(const xml::Node& configNode, xml::Node targetNode,
                                                xml::Document* targetXmlDocument);
    static RemoveOutcome RemoveTargetNode(const xml::Node& configNode, xml::Node targetNode,
                                          xml::Document* targetXmlDocument, const std::string& configFilePath);
    static xml::Node GetManifestNode(const xml::Document* doc);
    static xml::Node GetApplicationNode(const xml::Document* doc);
    static std::unique_ptr<xml::Document> GetXmlDocument(const std::string& filePath);
    // Io with "XML write failed: <reason>" when the target cannot be written.
    static engine::Status XmlWriteToFile(const xml::Document& xmlDocument, const std::string& filePath);
    static void UpdateSelectSingleNodeAttr(const std::string& attrName, const std::string& attrValue,
                                           const UpdateXmlAttributeCallback& updateCallback, xml::Node selectSingleNode,
                                           xml::Document* xmlDocument, const std::string& targetFilePath);
    void SetDefaultIfNotExists();
};

}  // namespace Quorvex::Editor::Core::Android
