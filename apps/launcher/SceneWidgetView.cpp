/*
 * Renders the active scene objects as indented text by a depth-first walk from the engine's root
 * objects. Each object's labels, sliders and buttons are joined into one line, and a branch
 * without such elements leaves no text.
 */
#include "apps/launcher/SceneWidgetView.h"

#include <cstdio>

#include "platform/engine/BuiltInWidgets.h"
#include "platform/engine/Engine.h"

namespace launcher {
namespace {

std::string Describe(const engine::SceneObject& object) {
    std::string parts;
    auto add = [&](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
    for (auto* label : object.GetComponents<engine::TextLabel>()) add("text \"" + label->text + "\"");
    for (auto* slider : object.GetComponents<engine::Slider>()) {
        char value[32];
        // Two decimals also set how fine a change shows: 0.501 and 0.504 both give "0.50", so the
        // text stays equal.
        std::snprintf(value, sizeof value, "%.2f", static_cast<double>(slider->value()));
        add(std::string("slider ") + value);
    }
    for (auto* button : object.GetComponents<engine::PushButton>()) add(button->interactable ? "button" : "button (disabled)");
    return parts;
}

// Appends the lines of `object`'s subtree; false when nothing in it carries an element.
bool Walk(const engine::SceneObject& object, int depth, std::string& out) {
    if (object.destroyed() || !object.activeSelf()) return false;
    std::string mine = Describe(object);
    // Children go into their own buffer first, because whether this object's line is written,
    // ahead of theirs, depends on what they yield.
    std::string below;
    for (auto& child : object.children()) Walk(*child, depth + 1, below);
    if (mine.empty() && below.empty()) return false;
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + object.name() + (mine.empty() ? "" : ": " + mine) + "\n";
    out += below;
    return true;
}

}  // namespace

std::string DescribeSceneWidgets() {
    std::string out;
    for (auto& root : engine::Current().rootObjects()) Walk(*root, 0, out);
    return out;
}

}  // namespace launcher
