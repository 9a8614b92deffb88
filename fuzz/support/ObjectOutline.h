#pragma once
// Outlines of object trees, for comparing what a scene or template load built with what it described
// and for telling whether a refused load changed anything.
//
// Outline: name, active flag, number of components and the children, recursively, one root after
// another. ExpectedOutline gives the same text for an object description (the object form of scene
// files and object templates) when every part is of the kind the form names (absent "name" = "Object",
// absent "active" = true, "components" and "children" arrays); otherwise it gives nothing, since a
// loader may then refuse the description. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/Object.h"

namespace fuzz_support {

inline std::string Outline(const engine::SceneObject& o) {
    std::string s = o.name() + (o.activeSelf() ? "" : "(off)") + "[" + std::to_string(o.components().size()) + "]";
    if (!o.children().empty()) {
        s += "{";
        for (auto& c : o.children()) s += Outline(*c) + ",";
        s += "}";
    }
    return s;
}

inline std::string Outline(const std::vector<std::shared_ptr<engine::SceneObject>>& roots) {
    std::string s;
    for (auto& r : roots) s += Outline(*r) + ";";
    return s;
}

inline std::optional<std::string> ExpectedOutline(const nlohmann::json& o) {
    if (!o.is_object()) return std::nullopt;
    std::string name = "Object";
    if (o.contains("name")) {
        if (!o["name"].is_string()) return std::nullopt;
        name = o["name"].get<std::string>();
    }
    bool active = true;
    if (o.contains("active")) {
        if (!o["active"].is_boolean()) return std::nullopt;
        active = o["active"].get<bool>();
    }
    size_t components = 0;
    if (o.contains("components")) {
        if (!o["components"].is_array()) return std::nullopt;
        components = o["components"].size();
    }
    std::string s = name + (active ? "" : "(off)") + "[" + std::to_string(components) + "]";
    if (o.contains("children")) {
        if (!o["children"].is_array()) return std::nullopt;
        if (!o["children"].empty()) {
            s += "{";
            for (auto& c : o["children"]) {
                auto child = ExpectedOutline(c);
                if (!child) return std::nullopt;
                s += *child + ",";
            }
            s += "}";
        }
    }
    return s;
}

inline std::optional<std::string> ExpectedOutline(const std::vector<nlohmann::json>& roots) {
    std::string s;
    for (auto& r : roots) {
        auto one = ExpectedOutline(r);
        if (!one) return std::nullopt;
        s += *one + ";";
    }
    return s;
}

// Parses `text` with the JSON library's own limits, for the harness's expectations only.
inline std::optional<nlohmann::json> ParseForExpectation(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace fuzz_support
