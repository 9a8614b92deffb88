#pragma once
// The dev server's configuration file and its gate answers.
//
// Config file (JSON; every key optional):
//   {
//     "hotResUrl": "http://127.0.0.1:{port}/res/{0}/Android",  // hot-resource URL handed out; "{port}"
//                                                                // becomes the bound port
//     "areas": [                                   // areas the gate knows; the first is the default
//       {"areaId": 1, "areaUrls": ["127.0.0.1:9001"], "serverState": 1,
//        "configVersionUrl": "http://127.0.0.1:{port}/cfg/version_%s.json",
//        "preloadList": ["a"], "preloadListHigh": ["b"],
//        "hotResUrl": "..."}                       // per-area override of the top-level hotResUrl
//     ],
//     "builds": [{"buildNo": 1800, "hotResUrl": "..."}],  // known builds (empty: every build is known);
//                                                         // a build's hotResUrl overrides the area's
//     "whitelist": ["account-1"],                  // accounts answered with isInWhitelist true
//     "refusals": [{"buildNo": 1799, "areaId": 0, "accountId": "", "ret": 3, "errorMessage": "..."}],
//                                                  // matched in order; a 0 / empty selector matches any
//     "packages": "folder"                         // static folder served at "/" (relative paths are
//                                                  // taken from the config file's folder)
//   }
//
// GET /api/gm/sys/versions?buildNo=&areaId=[&showPreloadList=true][&t=][&accountId=][&platform=]
// answers {"ret", "st", "errorMessage", "data"}: ret 0 with the area's data (the requested area,
// or the first when it is unknown); ret 2 for a missing or non-numeric buildNo; ret 1 for an
// unknown build; ret 4 when no area is configured; a matching refusal's ret and text. The preload
// lists are sent only with showPreloadList=true.
//
// Not thread-safe to change; answering only reads it, so any server thread may call Answer().
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/Json.h"

namespace devserver {

struct AreaConfig {
    int areaId = 0;
    std::vector<std::string> areaUrls;
    int serverState = 1;
    std::string configVersionUrl;
    std::vector<std::string> preloadList;
    std::vector<std::string> preloadListHigh;
    std::string hotResUrl;
    JSON_FIELDS(areaId, areaUrls, serverState, configVersionUrl, preloadList, preloadListHigh, hotResUrl)
};

struct BuildConfig {
    int buildNo = 0;
    std::string hotResUrl;
    JSON_FIELDS(buildNo, hotResUrl)
};

struct RefusalConfig {
    int buildNo = 0;
    int areaId = 0;
    std::string accountId;
    int ret = 1;
    std::string errorMessage;
    JSON_FIELDS(buildNo, areaId, accountId, ret, errorMessage)
};

struct GateConfig {
    std::string hotResUrl;
    std::vector<AreaConfig> areas;
    std::vector<BuildConfig> builds;
    std::vector<std::string> whitelist;
    std::vector<RefusalConfig> refusals;
    std::string packages;
    JSON_FIELDS(hotResUrl, areas, builds, whitelist, refusals, packages)

    // Reads the file; raises json::JsonException or engine::IOException with the file's name.
    static GateConfig Load(const std::filesystem::path& file);
};

// The answer body for the query parameters `query` (decoded), with "{port}" replaced by `port`.
std::string Answer(const GateConfig& config, const std::map<std::string, std::string>& query, int port,
                   int64_t nowMs);

}  // namespace devserver
