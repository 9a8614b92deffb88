/*
 * Moves whole text files through the current engine's file system and rethrows its I/O errors with
 * the path in the message. It also computes a local wall clock in milliseconds; the three
 * functions share no state.
 */
#include "core/HTools.h"

#include <chrono>
#include <ctime>

#include "core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/files/FileSystem.h"

namespace Halcyra::Core {

std::string HTools::ReadJsonText(const std::string& jsonFilePath) {
    try {
        return engine::CurrentFiles().ReadText(jsonFilePath);
    } catch (const engine::IOException&) {  // missing or unreadable, as a file that cannot be opened
        throw engine::FileNotFoundException("Could not find file '" + jsonFilePath + "'.");
    }
}

void HTools::WriteJsonText(const std::string& jsonFilePath, const std::string& text) {
    try {
        engine::CurrentFiles().Write(jsonFilePath, text);
    } catch (const engine::IOException&) {
        throw engine::IOException("Could not write file '" + jsonFilePath + "'.");
    }
}

int64_t HTools::GetUnixTime() {
    Log::Print("DateTime " + std::to_string(11));
    Log::Print("DateTime " + std::to_string(12));
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    int64_t utcMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // tm_gmtoff counts seconds east of UTC, hence the factor 1000: at UTC+2 it is 7200, so the
    // result lies 7200000 ms ahead of the UTC count.
    return utcMs + static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

}  // namespace Halcyra::Core
