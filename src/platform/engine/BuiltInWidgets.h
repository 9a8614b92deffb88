#pragma once
// The engine's built-in UI components, attached to scene objects: a text, a push button and a slider.
// They are registered for scene files and object templates as "TextLabel" (field "text"),
// "PushButton" (no fields) and "Slider" (field "value", a number from 0 to 1, default 0). Fields that
// are not an object, a "text" that is not a string, or a "value" that is not a number from 0 to 1
// raise engine::FormatException when read.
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

// A slider whose value runs from 0 to 1 (a progress bar when nothing drags it).
class Slider : public Component {
public:
    float value() const { return value_; }
    // Values below 0 or above 1 are clamped; NaN counts as 0.
    void SetValue(float v);

private:
    float value_ = 0.0f;
};

}  // namespace engine
