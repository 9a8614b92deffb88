#pragma once
// An error report record for the game module; the launcher neither fills nor reads it.
#include <string>

#include "platform/json/Json.h"

namespace Halcyra::Core {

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
