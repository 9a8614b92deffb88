#pragma once
// The engine's built-in UI components (a text and a push button, attached to scene objects) and
// object templates: resources that describe an object tree and are copied into the scene.
//
// Template file: <path>.template.json, the same object form as a scene file's entries:
//   {"name": "MessageBox", "active": true,
//    "components": [{"type": "TextLabel", "fields": {"text": "..."}}],
//    "children": [ <object>, ... ]}
// Component types are those of the component registry (TextLabel and PushButton are registered here).
// Templates and scene files share the reader of ObjectForm.h.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/ObjectForm.h"
#include "platform/engine/Resources.h"

namespace engine {

class TextLabel : public Component {
public:
    std::string text;
};

class PushButton : public Component {
public:
    using Listener = std::function<void()>;
    void AddListener(Listener l) { listeners_.push_back(std::move(l)); }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t listenerCount() const { return listeners_.size(); }
    // A press: every listener in order, when the button's object is active.
    void Click();
    bool interactable = true;

private:
    std::vector<Listener> listeners_;
};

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
