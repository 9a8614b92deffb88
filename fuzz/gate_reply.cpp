// Gate server replies: GateQuery::Test (the success test) and the start-up and window readings of
// the answer.
//
// The first input byte says whether the HTTP client reported success (bit 0) and whether it gave an
// error text (bit 1); the rest is the reply body. The readings also run on the whole body taken as
// the answer, so that the answer mapping is reached without an envelope around it.
// Besides "no crash or library exception" it checks:
// - a failed request or an empty body is refused with the "请求失败: " text, nothing mapped;
// - an accepted reply has ret 0, and ret, st, errorMessage and data are the body's members;
// - a refusal after mapping has a ret other than 0;
// - an accepted answer's fields are the members of the data (defaults where missing or null; the
//   start-up reading also where the member is an empty list), and whatever the window reading
//   accepts the start-up reading accepts too;
// - the error of a refused body or answer (it goes into log lines) holds no control character and
//   no broken UTF-8 of the body: EscapeForLog leaves it as it is.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/LogEscape.h"
#include "support/FuzzSupport.h"
#include "ui/GateQuery.h"

namespace {

using UI::Out::GateQuery;
const std::string kUrl = "http://127.0.0.1:1/api/gm/sys/versions?buildNo=1&areaId=2";

// The member `key` of object `j`, or nullptr when missing or null (for the start-up reading also when
// an empty object or array, which its cleaning drops).
bool g_startup = false;
const json::Json* Member(const json::Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    if (g_startup && (it->is_object() || it->is_array()) && it->empty()) return nullptr;
    return &*it;
}

template <class Int>
void CheckInteger(const json::Json& data, const char* key, Int got, Int fallback) {
    const json::Json* m = Member(data, key);
    if (!m) {
        FUZZ_CHECK(got == fallback, std::string(key) + " is not at its default");
        return;
    }
    FUZZ_CHECK(m->is_number(), std::string(key) + " was read from a " + m->type_name());
    FUZZ_CHECK(std::fabs(m->get<double>() - double(got)) < 1.0,
               std::string(key) + " " + std::to_string(got) + " read from " + m->dump());
}

void CheckString(const json::Json& data, const char* key, const std::optional<std::string>& got) {
    const json::Json* m = Member(data, key);
    if (!m) {
        FUZZ_CHECK(!got, std::string(key) + " is present without a member");
        return;
    }
    FUZZ_CHECK(m->is_string() && got && *got == m->get<std::string>(), std::string(key) + " differs from its member");
}

void CheckList(const json::Json& data, const char* key, const std::optional<std::vector<std::string>>& got) {
    const json::Json* m = Member(data, key);
    if (!m) {
        FUZZ_CHECK(!got, std::string(key) + " is present without a member");
        return;
    }
    FUZZ_CHECK(m->is_array() && got && got->size() == m->size(), std::string(key) + " differs in length");
    for (size_t i = 0; i < got->size(); ++i)
        FUZZ_CHECK((*m)[i].is_string() && (*got)[i] == (*m)[i].get<std::string>(),
                   std::string(key) + " differs at " + std::to_string(i));
}

void CheckAnswer(const json::Json& data, const GateInfoVO& vo, bool startup) {
    FUZZ_CHECK(data.is_object(), "an answer was read from a " + std::string(data.type_name()));
    g_startup = startup;
    CheckInteger<int32_t>(data, "areaId", vo.areaId, 0);
    CheckInteger<int32_t>(data, "serverState", vo.serverState, 1);
    const json::Json* w = Member(data, "isInWhitelist");
    FUZZ_CHECK(w ? (w->is_boolean() && w->get<bool>() == vo.isInWhitelist) : !vo.isInWhitelist,
               "isInWhitelist differs from its member");
    CheckString(data, "hotResUrl", vo.hotResUrl);
    CheckString(data, "configVersionUrl", vo.configVersionUrl);
    CheckList(data, "areaUrls", vo.areaUrls);
    CheckList(data, "preloadList", vo.preloadList);
    CheckList(data, "preloadListHigh", vo.preloadListHigh);
    g_startup = false;
}

// Accepts(body), checking that the message of a refusal is fit for a log line as it stands.
template <class Body>
bool AcceptsOrRefusesPrintably(Body&& body) {
    std::string refusal;
    const bool ok = fuzz_support::Accepts([&] {
        try {
            body();
        } catch (const engine::Exception& e) {
            refusal = e.Message();
            throw;
        }
    });
    FUZZ_CHECK(ok || engine::EscapeForLog(refusal) == refusal,
               "a refusal quotes raw control or broken bytes: " + engine::EscapeForLog(refusal));
    return ok;
}

void CheckReadings(const json::Tree& data) {
    GateInfoVO window, startup;
    const bool windowOk = AcceptsOrRefusesPrintably([&] { window = GateQuery::ReadWindowAnswer(data); });
    const bool startupOk = AcceptsOrRefusesPrintably([&] { startup = GateQuery::ReadStartupAnswer(data); });
    if (windowOk) {
        CheckAnswer(data.json(), window, false);
        FUZZ_CHECK(startupOk, "the start-up reading refuses what the window reading accepts");
    }
    if (startupOk) CheckAnswer(data.json(), startup, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    UI::Out::GateHttpResult result;
    result.success = (data[0] & 1) != 0;
    result.status = result.success ? 200 : 0;
    if (data[0] & 2) result.error = "Timeout was reached";
    result.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);

    UI::Out::GateReplyCheck check;
    const bool tested = AcceptsOrRefusesPrintably([&] { check = GateQuery::Test(result, kUrl); });
    if (!result.success || result.body.empty()) {
        FUZZ_CHECK(tested && !check.accepted && !check.mapped, "a failed request was mapped or accepted");
        FUZZ_CHECK(check.refusal == "请求失败: " + result.error + ", URL: " + kUrl, "refusal text: " + check.refusal);
    }

    std::optional<json::Tree> body;
    AcceptsOrRefusesPrintably([&] { body = json::Tree::Parse(result.body); });

    if (tested && check.mapped) {
        FUZZ_CHECK(body && body->IsObject(), "a reply was mapped from a body that is no object");
        const json::Json& b = body->json();
        CheckInteger<int32_t>(b, "ret", check.reply.ret, 0);
        CheckInteger<int64_t>(b, "st", check.reply.st, 0);
        const json::Json* msg = Member(b, "errorMessage");
        FUZZ_CHECK(msg ? msg->is_string() && msg->get<std::string>() == check.reply.errorMessage
                       : check.reply.errorMessage.empty(),
                   "errorMessage differs from its member");
        const json::Json* d = Member(b, "data");
        FUZZ_CHECK(d ? check.reply.data.json() == *d : check.reply.data.IsNull(), "data differs from its member");
        FUZZ_CHECK(check.accepted == (check.reply.ret == 0), "accepted does not follow ret");
        FUZZ_CHECK(check.accepted || check.refusal == "请求失败: " + result.error + ", URL: " + kUrl,
                   "refusal text: " + check.refusal);
        if (check.accepted) CheckReadings(check.reply.data);
    } else if (tested) {
        FUZZ_CHECK(!check.accepted, "a reply was accepted without being mapped");
    }
    if (body) CheckReadings(*body);
    return 0;
}
