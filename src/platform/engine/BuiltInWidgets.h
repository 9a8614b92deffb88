#pragma once
// The engine's built-in UI components, attached to scene objects: a text and a push button. Both are
// registered for scene files and object templates as "TextLabel" (field "text") and "PushButton"
// (no fields); a "TextLabel" whose fields are not an object, or whose "text" is not a string, raises
// engine::FormatException when read.
//
// Main thread only, like every component.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Object.h"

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

}  // namespace engine
