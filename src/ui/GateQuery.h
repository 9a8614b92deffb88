#pragma once
// The gate-server version query shared by the start-up check and the server-selection window:
// the two URL forms, the account sources, the success test of one reply and the two ways of
// reading its answer into a GateInfoVO. The loop over gates and attempts is GateCheck.h.
//
// URLs: the gate URL as configured, directly followed by "api/gm/sys/versions" and the keys
//   start-up: buildNo, areaId, showPreloadList=true, t, [accountId], platform
//   window:   buildNo, areaId, [accountId]
// accountId is present only for a non-empty account. Its value is percent-encoded (every byte
// outside letters, digits, "-", "_", "." and "~" becomes %XX), so an account holding "&", "#", "="
// or a blank cannot change or cut the query; such plain accounts read exactly as stored.
//
// Mapping (strict): keys match field names exactly, unknown keys are skipped, a missing key or a
// JSON null leaves the field at its default (absent for strings and lists; null for a number or a
// boolean does not fit), a number for a boolean and a number or boolean for a string do not fit,
// empty lists at any depth map as empty lists. Whatever does not fit raises json::JsonException.
//
// Stateless; main thread (the account sources read the engine's settings store).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/Json.h"
#include "ui/GateAnswer.h"
#include "ui/GateGet.h"
#include "ui/GateInfoVO.h"
#include "ui/NetVO.h"

namespace engine {
class SettingsStore;
}

namespace UI::Out {

// The success test's verdict on one reply.
struct GateReplyCheck {
    bool accepted = false;
    // The body mapped into `reply` (always when accepted; for a refusal only when `ret` was not 0).
    bool mapped = false;
    NetVO reply;
    // For a refusal: "请求失败: " + the client's error text + ", URL: " + the URL.
    std::string refusal;
};

class GateQuery {
public:
    static constexpr const char* API_PATH = "api/gm/sys/versions";
    // Time-out of one gate request: a gate that accepts the connection and never answers must
    // not stop the check, whose retries follow only a finished attempt.
    static constexpr int REQUEST_TIMEOUT_SECONDS = 10;
    // The largest reply body read (1 MiB): an answer is a few hundred bytes, and a huge one would
    // take the main thread and its memory to parse; a larger body is a refused request.
    static constexpr size_t MAX_BODY_BYTES = size_t{1} << 20;

    // Percent-encodes a query value (see above).
    static std::string EncodeQueryValue(std::string_view value);

    // Start-up form up to and including `t`.
    static std::string StartupBaseUrl(const std::string& gateUrl, int buildNo, int areaId, int64_t t);
    // `url` + "&accountId=" + the encoded account; `url` unchanged for no or an empty account.
    static std::string AppendAccount(std::string url, const std::optional<std::string>& account);
    static std::string AppendPlatform(std::string url, const std::string& platform);
    static std::string StartupUrl(const std::string& gateUrl, int buildNo, int areaId, int64_t t,
                                  const std::optional<std::string>& account, const std::string& platform);
    static std::string WindowUrl(const std::string& gateUrl, int buildNo, int areaId,
                                 const std::optional<std::string>& account);

    // The start-up query's account: the setting "lastLoginOpenId" when stored.
    // The window query's account: "accountCache" when both it and "passwordCache" are stored.
    // A store that cannot be read counts as no account, with one error line.
    static std::optional<std::string> LastLoginAccount(engine::SettingsStore& store);
    static std::optional<std::string> LocalAccount(engine::SettingsStore& store);

    // Success test of one finished request for `url`: client success, non-empty body, the body maps
    // into a NetVO, `ret` 0. Refusals come back unaccepted; a body that does not map (malformed,
    // JSON null, wrong types) raises json::JsonException.
    static GateReplyCheck Test(const GateHttpResult& result, const std::string& url);

    // The start-up reading's cleaning: a copy of `data` without its top-level members whose value
    // is null, an empty object or an empty array. Raises json::JsonException when `data` is not an
    // object (missing, null or another kind).
    static json::Tree CleanStartupData(const json::Tree& data);
    // Maps an answer object as it stands. Raises json::JsonException when it is not an object or
    // does not fit.
    static GateInfoVO MapAnswer(const json::Tree& data);
    // The two readings of an answer.
    enum class Reading {
        Startup,  // clean (CleanStartupData), then map the cleaned tree
        Window,   // map `data` as received (MapAnswer)
    };
    // The answer value of a reading: the record and the tree it was mapped from (cleaned once for
    // the start-up reading). Raises as the reading does.
    static GateAnswer ReadAnswer(const json::Tree& data, Reading reading);
    // The record of each reading.
    static GateInfoVO ReadStartupAnswer(const json::Tree& data);
    static GateInfoVO ReadWindowAnswer(const json::Tree& data);

    static json::ReadOptions MappingOptions();
};

}  // namespace UI::Out
