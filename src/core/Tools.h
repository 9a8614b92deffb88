#pragma once
// Small shared helpers: waits, size texts, clocks, value conversion, JSON files, constants, files.
#include <any>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/engine/Routine.h"
#include "platform/json/Json.h"
#include "platform/tasks/Task.h"

namespace Halcyra::Core {

class Tools {
public:
    // More than 30 ms: that many milliseconds of game time; otherwise one frame.
    static tasks::Task<> Delay(int milliseconds);
    // Completes at the per-frame update of the next frame.
    static tasks::Task<> Next();
    // "1.50KB", "2.00MB", "1023.00B".
    static std::string GetDisplaySize(float downloadSpeed);
    static void EnsureEndWith(std::string& source, const std::string& endWith);
    // Whole seconds since 1970-01-01 00:00 UTC.
    static int64_t TimeStamp();
    // Real time since start-up in whole milliseconds (single precision, as the engine reports it);
    // from 2^31 - 1 ms (24.8 days) on it stays at 2^31 - 1.
    static int realtimeSinceStartupMs();
    // The same milliseconds in 64 bits, for clocks that run longer than 24.8 days (the log stamp).
    static int64_t realtimeSinceStartupMs64();
    // Converts between bool, integer, floating-point and string values; a failed conversion is
    // logged and yields the destination type's default (an empty std::any for std::string).
    static std::any ConvertSimpleType(const std::any& value, std::type_index destinationType);
};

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

class ConstMgr {
public:
    static constexpr const char* DLLSourceFolder = "HotCodeBuild/HotUpdateDlls/Android/";
    static constexpr const char* PdbSourceFolder = "Assets/HotUpdateResources/Main/Dll/Hidden~/";
    static constexpr const char* DLLBytesFolder = "Assets/HotUpdateResources/Main/Dll/";
    static constexpr const char* PdbBytesFolder = "Assets/HotUpdateResources/Main/Dll/";
    static constexpr const char* MainHotDLLName = "HotUpdate.dll";
    static constexpr const char* ExprFlag = "_expr";
    static constexpr const char* DLLExtension = ".dll";
    static constexpr const char* PdbExtension = ".pdb";
    static constexpr const char* BytesExtension = ".bytes";
    static constexpr float Bytes2Mb = 1.0f / 1048576.0f;
    // The one shared empty byte array / argument list.
    static const std::vector<uint8_t>& NullBytes();
    static const std::vector<std::any>& NullObjects();
    // One shared real-time wait of 0.001 s.
    static const std::shared_ptr<engine::WaitForSecondsRealtime>& WaitFor1Sec();
};

class FileMgr {
public:
    static bool HasFile(const std::string& path);
    static void Delete(const std::string& path);
    // The whole file, or nothing (the error goes to the engine's exception log).
    static std::optional<std::vector<uint8_t>> FileToBytes(const std::string& fileUrl);
    // Writes the whole file; false (and the error logged as an exception) when it fails.
    static bool BytesToFile(const std::vector<uint8_t>& byteArray, const std::string& fileName);
};

ENGINE_DECLARE_EXCEPTION(CancleTaskExcption, engine::Exception)

class ClipboardUtil {
public:
    static void ToClipBoard(const std::string& str);
};

class IOSNativeBridge {
public:
    static void RestartApp();
};

struct LogInfo {
    std::string error;
    std::string errorStack;
    std::string path;
    std::string userId;
    std::string type;
    int ret = 0;
    JSON_FIELDS(error, errorStack, path, userId, type, ret)
};

}  // namespace Halcyra::Core
