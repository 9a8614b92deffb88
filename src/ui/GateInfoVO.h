#pragma once
// The gate server's answer for a build and area: area servers, hot-resource root, preload lists,
// configuration version pattern, server state and whether the account is whitelisted.
// An absent list (key missing or null) and an empty list differ to the callers. Plain data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/Json.h"

class GateInfoVO {
public:
    GateInfoVO() : serverState(1) {}

    int32_t areaId = 0;
    std::optional<std::vector<std::string>> areaUrls;
    bool isInWhitelist = false;
    std::optional<std::vector<std::string>> preloadList;
    std::optional<std::vector<std::string>> preloadListHigh;
    std::optional<std::string> hotResUrl;
    std::optional<std::string> configVersionUrl;
    int32_t serverState;
    JSON_FIELDS(areaId, areaUrls, isInWhitelist, preloadList, preloadListHigh, hotResUrl, configVersionUrl,
                serverState)
};
