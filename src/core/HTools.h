#pragma once
// JSON files read and written whole through the object mapper, and a local wall clock. Any thread;
// file and mapping errors pass to the caller.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/Exception.h"
#include "platform/json/Json.h"

namespace Halcyra::Core {

class HTools {
public:
    template <class T>
    static T ReadJson(const std::string& jsonFilePath) {
        std::ifstream in(jsonFilePath, std::ios::binary);
        if (!in) throw engine::FileNotFoundException("Could not find file '" + jsonFilePath + "'.");
        std::stringstream ss;
        ss << in.rdbuf();
        return json::Mapper::FromJson<T>(ss.str());
    }
    template <class T>
    static void WriteJson(const std::string& jsonFilePath, const T& jsonObj) {
        std::string text = json::Mapper::ToJson(jsonObj);
        std::ofstream out(jsonFilePath, std::ios::binary | std::ios::trunc);
        if (!out) throw engine::IOException("Could not write file '" + jsonFilePath + "'.");
        out << text;
        if (!out) throw engine::IOException("Could not write file '" + jsonFilePath + "'.");
    }
    // Local wall-clock milliseconds since 1970 (the local offset is not removed).
    static int64_t GetUnixTime();
};

}  // namespace Halcyra::Core
