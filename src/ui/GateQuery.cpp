#include "ui/GateQuery.h"

#include "core/Setting.h"
#include "platform/engine/SettingsStore.h"

namespace UI::Out {

namespace {

// Plain ASCII ranges keep the result independent of the locale, and bytes of multi-byte characters
// always fall outside them.
bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

void RequireObject(const json::Tree& data) {
    if (!data.IsObject())
        throw json::JsonException("the reply's data is " + data.KindName() + ", not an object");
}

}  // namespace

std::string GateQuery::EncodeQueryValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        // Without the cast, a byte above 0x7F could be negative and give a negative index into
        // kHex. Byte 0xE4 gives 14 and 4, so "%E4".
        auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string GateQuery::StartupBaseUrl(const std::string& gateUrl, int buildNo, int areaId, int64_t t) {
    // Nothing is put between the two parts, so the gate URL must bring its own trailing "/".
    return gateUrl + API_PATH + "?buildNo=" + std::to_string(buildNo) + "&areaId=" + std::to_string(areaId) +
           "&showPreloadList=true&t=" + std::to_string(t);
}

std::string GateQuery::AppendAccount(std::string url, const std::optional<std::string>& account) {
    // Starts with "&", so the URL passed in must already hold "?" and a first key.
    if (account && !account->empty()) url += "&accountId=" + EncodeQueryValue(*account);
    return url;
}

std::string GateQuery::AppendPlatform(std::string url, const std::string& platform) {
    return url + "&platform=" + EncodeQueryValue(platform);
}

std::string GateQuery::StartupUrl(const std::string& gateUrl, int buildNo, int areaId, int64_t t,
                                  const std::optional<std::string>& account, const std::string& platform) {
    return AppendPlatform(AppendAccount(StartupBaseUrl(gateUrl, buildNo, areaId, t), account), platform);
}

std::string GateQuery::WindowUrl(const std::string& gateUrl, int buildNo, int areaId,
                                 const std::optional<std::string>& account) {
    return AppendAccount(gateUrl + API_PATH + "?buildNo=" + std::to_string(buildNo) + "&areaId=" +
                             std::to_string(areaId),
                         account);
}

std::optional<std::string> GateQuery::LastLoginAccount(engine::SettingsStore& store) {
    return ReadStoredSetting("GateQuery: last login account", std::optional<std::string>(), [&]() -> std::optional<std::string> {
        if (!store.HasKey("lastLoginOpenId")) return std::nullopt;
        return store.GetString("lastLoginOpenId");
    });
}

std::optional<std::string> GateQuery::LocalAccount(engine::SettingsStore& store) {
    return ReadStoredSetting("GateQuery: local account", std::optional<std::string>(), [&]() -> std::optional<std::string> {
        if (!store.HasKey("accountCache") || !store.HasKey("passwordCache")) return std::nullopt;
        return store.GetString("accountCache");
    });
}

json::ReadOptions GateQuery::MappingOptions() {
    json::ReadOptions opt;
    opt.strict = true;
    return opt;
}

GateReplyCheck GateQuery::Test(const GateHttpResult& result, const std::string& url) {
    GateReplyCheck check;
    auto refuse = [&] {
        // Works on the outer check, so a refusal because of `ret` still carries the mapped reply.
        // The error text can be empty in that case, as the transfer itself succeeded.
        check.refusal = "请求失败: " + result.error + ", URL: " + url;
        return check;
    };
    // Comes before the mapping, so an error page or an empty body is a refusal and not a
    // JsonException.
    if (!result.success || result.body.empty()) return refuse();
    check.reply = json::Mapper::FromJson<NetVO>(result.body, MappingOptions());
    check.mapped = true;
    if (check.reply.ret != 0) return refuse();
    check.accepted = true;
    return check;
}

json::Tree GateQuery::CleanStartupData(const json::Tree& data) {
    RequireObject(data);
    // Keys are read from the original while members are removed from the copy, so the removal does
    // not disturb the loop.
    json::Tree cleaned = data;
    for (const std::string& key : data.Keys()) {
        const json::Json& v = data.json()[key];
        // From {"areaId":3,"areaUrls":[],"serverState":null} only areaId remains: areaUrls is then
        // absent instead of empty, and serverState keeps its default 1 where a null would not fit.
        // Empty strings, 0 and false stay.
        if (v.is_null() || ((v.is_object() || v.is_array()) && v.empty())) cleaned.Remove(key);
    }
    return cleaned;
}

GateInfoVO GateQuery::MapAnswer(const json::Tree& data) {
    RequireObject(data);
    return json::Mapper::FromTree<GateInfoVO>(data.json(), MappingOptions());
}

GateAnswer GateQuery::ReadAnswer(const json::Tree& data, Reading reading) {
    GateAnswer answer;
    answer.data = reading == Reading::Startup ? CleanStartupData(data) : data;
    answer.info = MapAnswer(answer.data);
    return answer;
}

GateInfoVO GateQuery::ReadStartupAnswer(const json::Tree& data) { return MapAnswer(CleanStartupData(data)); }

GateInfoVO GateQuery::ReadWindowAnswer(const json::Tree& data) { return MapAnswer(data); }

}  // namespace UI::Out
