#pragma once
// Reading optional array/object members of resource descriptions.
#include <nlohmann/json.hpp>

namespace engine {

// The member `key` when it is an array (or, with `object`, an object), else an empty one.
inline const nlohmann::json& MemberOrEmpty(const nlohmann::json& j, const char* key, bool object = false) {
    static const nlohmann::json emptyArray = nlohmann::json::array();
    static const nlohmann::json emptyObject = nlohmann::json::object();
    if (j.is_object()) {
        auto it = j.find(key);
        if (it != j.end() && (object ? it->is_object() : it->is_array())) return *it;
    }
    return object ? emptyObject : emptyArray;
}

}  // namespace engine
