/*
 * Builds the gate's JSON answer from a configuration that Load reads from disk and Answer only
 * reads. Answer works through its checks in a fixed order (build number, refusals, known builds,
 * configured areas) and returns at the first one that fails, so a later check can rely on the
 * earlier ones. What passes them all gets the chosen area's data, with the bound port written into
 * its URLs.
 */
#include "apps/devserver/GateConfig.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/base/Exception.h"

namespace devserver {
namespace {

// The search resumes where the digits were put in; they hold no placeholder, so the loop moves on
// and ends. Other placeholders such as "{0}" stay for the client.
std::string WithPort(std::string s, int port) {
    const std::string key = "{port}";
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at))
        s.replace(at, key.size(), std::to_string(port));
    return s;
}

// The whole value must be a number that fits an int: "1800" passes, while "1800a", " 1800" and an
// overflowing value count as missing.
std::optional<int> ParseInt(const std::map<std::string, std::string>& q, const std::string& key) {
    auto it = q.find(key);
    if (it == q.end()) return std::nullopt;
    int v = 0;
    const std::string& s = it->second;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

std::string Get(const std::map<std::string, std::string>& q, const std::string& key) {
    auto it = q.find(key);
    return it == q.end() ? std::string() : it->second;
}

json::Json Reply(int ret, const std::string& message, int64_t nowMs) {
    return json::Json{{"ret", ret}, {"st", nowMs}, {"errorMessage", message}};
}

}  // namespace

GateConfig GateConfig::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw engine::IOException("cannot read the config file " + file.string());
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        return json::Mapper::FromJson<GateConfig>(ss.str());
    } catch (const json::JsonException& e) {
        // Thrown again because the parser sees only text and cannot name the file.
        throw json::JsonException("config file " + file.string() + ": " + e.what());
    }
}

std::string Answer(const GateConfig& config, const std::map<std::string, std::string>& query, int port,
                   int64_t nowMs) {
    auto buildNo = ParseInt(query, "buildNo");
    if (!buildNo) return Reply(2, "buildNo is missing or not a number", nowMs).dump();
    // A missing or unreadable area becomes 0, which matches no refusal that names an area.
    int areaId = ParseInt(query, "areaId").value_or(0);
    std::string account = Get(query, "accountId");

    for (const RefusalConfig& r : config.refusals) {
        if (r.buildNo != 0 && r.buildNo != *buildNo) continue;
        if (r.areaId != 0 && r.areaId != areaId) continue;
        if (!r.accountId.empty() && r.accountId != account) continue;
        return Reply(r.ret, r.errorMessage, nowMs).dump();
    }
    const BuildConfig* build = nullptr;
    // Among duplicate build numbers the last entry wins.
    for (const BuildConfig& b : config.builds)
        if (b.buildNo == *buildNo) build = &b;
    if (!config.builds.empty() && !build)
        return Reply(1, "unknown build " + std::to_string(*buildNo), nowMs).dump();
    if (config.areas.empty()) return Reply(4, "no area is configured", nowMs).dump();
    const AreaConfig* area = &config.areas.front();
    for (const AreaConfig& a : config.areas)
        if (a.areaId == areaId) area = &a;

    // Later assignments win: build over area over top level. An empty override leaves the earlier
    // URL in force.
    std::string hotResUrl = config.hotResUrl;
    if (!area->hotResUrl.empty()) hotResUrl = area->hotResUrl;
    if (build && !build->hotResUrl.empty()) hotResUrl = build->hotResUrl;

    json::Json data = json::Json::object();
    data["areaId"] = area->areaId;
    data["areaUrls"] = area->areaUrls;
    // A request without an account is not whitelisted, even if the list holds an empty string.
    data["isInWhitelist"] =
        !account.empty() && std::find(config.whitelist.begin(), config.whitelist.end(), account) != config.whitelist.end();
    data["hotResUrl"] = WithPort(hotResUrl, port);
    data["configVersionUrl"] = WithPort(area->configVersionUrl, port);
    data["serverState"] = area->serverState;
    if (Get(query, "showPreloadList") == "true") {
        data["preloadList"] = area->preloadList;
        data["preloadListHigh"] = area->preloadListHigh;
    }
    json::Json reply = Reply(0, "", nowMs);
    reply["data"] = std::move(data);
    return reply.dump();
}

}  // namespace devserver
