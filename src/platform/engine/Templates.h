#pragma once
// Object templates: resources that describe an object tree and are copied into the scene.
//
// Template file: <path>.template.json, the same object form as a scene file's entries:
//   {"name": "MessageBox", "active": true,
//    "components": [{"type": "TextLabel", "fields": {"text": "..."}}],
//    "children": [ <object>, ... ]}
// Component types are those of the component registry (the built-in TextLabel and PushButton are in
// BuiltInWidgets.h).
// Templates and scene files share the reader of ObjectForm.h.
#include <memory>
#include <string>

#include "platform/engine/Object.h"
#include "platform/engine/ObjectForm.h"
#include "platform/engine/Resources.h"

namespace engine {

class ObjectTemplate : public Asset {
public:
    const char* AssetTypeName() const override { return "SceneObject"; }
    // Raises engine::FormatException for a malformed description or an unknown component type.
    static std::shared_ptr<ObjectTemplate> FromJson(const std::string& text, const std::string& origin);
    // A new copy of the template at the root of the active scene; its Awake steps run before this returns.
    // Raises FormatException when a field setter refuses a value (nothing is created then). Main thread.
    Ref<SceneObject> Instantiate() const;

private:
    ObjectFormEntry desc_;
    std::string origin_;
};

}  // namespace engine
