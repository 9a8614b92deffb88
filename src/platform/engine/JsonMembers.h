#pragma once
// Reading optional array/object members of resource descriptions.
#include "platform/json/Json.h"

namespace engine {

// The member `key` when it is an array (or, with `object`, an object), else an empty one.
inline const json::Json& MemberOrEmpty(const json::Json& j, const char* key, bool object = false) {
    static const json::Json emptyArray = json::Json::array();
    static const json::Json emptyObject = json::Json::object();
    if (j.is_object()) {
        auto it = j.find(key);
        if (it != j.end() && (object ? it->is_object() : it->is_array())) return *it;
    }
    return object ? emptyObject : emptyArray;
}

}  // namespace engine
