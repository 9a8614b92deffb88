#pragma once
// UI packages: named sets of components described in one JSON document each.
//
// Package file format (a text resource, e.g. Resources/UIRes/Const_Com_Common.json):
//   {
//     "name": "Const_Com_Common",                 // package name; default: the file's name
//     "components": {
//       "<ComponentName>": {
//         "type": "component",                    // what the component itself is (node types below)
//         "width": 800, "height": 600,
//         "controllers": [ {"name": "type", "pages": ["both", "ok"]} ],   // page names by index
//         "transitions": [ {"name": "start"} ],
//         "children": [ <node>, ... ]
//       }, ...
//     }
//   }
//   <node> = {
//     "name": "okBtn",
//     "type": "text" | "input" | "button" | "label" | "progress" | "graph" | "image" | "component",
//     "x", "y", "width", "height": numbers;  "visible": bool (default true),
//     "text": "..." and "vars": true (template variables "{name=default}") for text and input,
//     "title": "..." for button, label and progress ("titleType": "percent" | "valueAndMax" |
//            "value" | "max"; "max", "value" numbers),
//     "show": {"controller": "type", "pages": [0]}   shown only on these pages of a controller of an
//                                                    enclosing panel,
//     "pageTexts": {"controller": "page", "texts": {"4": "..."}}   for text: the text shown instead
//                                of "text" while that controller is on one of these pages (keys are
//                                page indexes; template variables apply alike),
//     "ref": "OtherComponent"    builds another component of the same package here (its children,
//                                controllers and type), then applies this node's own fields,
//     "children", "controllers", "transitions"   for panel types (component, button, label, progress)
//   }
//
// When a component is built, the root's text table replaces texts: the component key is the
// component's name, the element key the node's name path below it joined by '/' ("bottomInfo/icp");
// a text field or input gets the text, a button, label or progress bar the title; a page text's
// element key is the node's followed by '@' and the page index ("message@4").
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/json/Json.h"

#include "platform/gui/Widgets.h"

namespace engine {
class Asset;
}

namespace gui {

// How the toolkit releases an object that a package loader returned.
enum class DestroyMethod { Destroy, Unload, None };

class Package {
public:
    // (name, extension, wanted type, out destroy method) -> the loaded object or null.
    using LoadFunc = std::function<std::shared_ptr<engine::Asset>(const std::string& name, const std::string& extension,
                                                                  const std::type_info& type, DestroyMethod& destroy)>;

    // Adds the package in the text resource at `resourcePath` ("UIRes/Const_Com_Common"). A missing
    // or malformed file (not JSON, a member of another kind than the format above gives it, nesting
    // deeper than json::kMaxDepth) writes one error naming it to the engine log and adds nothing (null).
    static std::shared_ptr<Package> AddPackage(const std::string& resourcePath);
    // Adds the package `name`, reading its file through `loader` (name, ".json", TextAsset).
    static std::shared_ptr<Package> AddPackage(const std::string& name, const LoadFunc& loader);
    // Parses and checks a package document; raises engine::FormatException naming `origin` when malformed.
    static std::shared_ptr<Package> Parse(const std::string& text, const std::string& defaultName,
                                          const std::string& origin);

    static Package* GetByName(const std::string& name);
    // Builds the component `component` of package `package`; null when either is missing. Raises
    // engine::FormatException for a reference to a missing component or references that loop.
    static std::shared_ptr<Node> CreateObject(const std::string& package, const std::string& component);
    // "ui://<package>/<item>", or empty when there is no such item.
    static std::string GetItemURL(const std::string& package, const std::string& item);

    const std::string& name() const { return name_; }
    bool HasComponent(const std::string& component) const { return components_.count(component) != 0; }
    std::shared_ptr<Node> Create(const std::string& component) const;
    DestroyMethod destroyMethod() const { return destroy_; }

private:
    std::shared_ptr<Node> Build(const json::Json& node, const std::string& componentKey,
                                const std::string& elementPath, int depth, int refs) const;
    static std::shared_ptr<Package> Register(std::shared_ptr<Package> pkg);
    static std::shared_ptr<Package> FindShared(const std::string& name);
    std::string name_;
    std::map<std::string, json::Json> components_;
    DestroyMethod destroy_ = DestroyMethod::None;
};

}  // namespace gui
