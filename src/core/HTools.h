#pragma once
// JSON files read and written whole through the object mapper (the files through the current
// engine's file system), and a local wall clock. Any thread; file and mapping errors pass to the
// caller.
#include <cstdint>
#include <string>

#include "platform/base/Exception.h"
#include "platform/json/Json.h"

namespace Halcyra::Core {

class HTools {
public:
    template <class T>
    static T ReadJson(const std::string& jsonFilePath) {
        return json::Mapper::FromJson<T>(ReadJsonText(jsonFilePath));
    }
    template <class T>
    static void WriteJson(const std::string& jsonFilePath, const T& jsonObj) {
        WriteJsonText(jsonFilePath, json::Mapper::ToJson(jsonObj));
    }
    // Local wall-clock milliseconds since 1970 (the local offset is not removed).
    static int64_t GetUnixTime();

private:
    // Through the current engine's file system (engine::CurrentFiles).
    static std::string ReadJsonText(const std::string& jsonFilePath);
    static void WriteJsonText(const std::string& jsonFilePath, const std::string& text);
};

}  // namespace Halcyra::Core
