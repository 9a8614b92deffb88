// Native SDK answers (the URL-encoded JSON result records) through QXNativeBridge's answer methods,
// and the synchronous channel configuration record.
//
// The first input byte picks the answer kind, the rest is the answer text. A refused answer leaves its
// callback waiting and uncalled; an accepted one calls it once, keeps it only for the kinds that keep
// theirs, and hands over a record that survives a round trip through the mapper's writer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/json/Json.h"
#include "sdk/QXNativeBridge.h"
#include "support/FuzzSupport.h"
#include "support/TestEngine.h"

using QXSDK::Callback;
using QXSDK::QXNativeBridge;

namespace {

// Compares the written texts, not the records, so T needs no equality operator. The first written
// text is the reference; spacing or unknown members in the fuzz input play no part.
template <class T>
void CheckRoundTrip(const T& record) {
    const std::string written = json::Mapper::ToJson(record);
    std::optional<T> again;
    FUZZ_CHECK(fuzz_support::Accepts([&] { again = json::FieldUtility::FromJson<T>(written); }),
               "a written record reads back: " + written);
    // `again` can still be empty after a completed read, so it is tested before it is
    // dereferenced.
    FUZZ_CHECK(again && json::Mapper::ToJson(*again) == written, "round trip changed the record: " + written);
}

// Puts a counting callback in the bridge's slot, feeds the text to the answer method, then judges
// the call count and whether the slot is still filled. T follows from the type of the callback
// field, so each kind is checked with its own record type.
template <class T>
void Answer(QXNativeBridge& bridge, Callback<T> QXNativeBridge::*field,
            void (QXNativeBridge::*answer)(const QXNativeBridge::Params&), bool keeps, const std::string& text) {
    int calls = 0;
    std::optional<T> received;
    // The lambda refers to this call's locals, so it must not stay in the bridge after Answer
    // returns.
    bridge.*field = [&](const std::optional<T>& r) {
        ++calls;
        received = r;
    };
    const bool accepted = fuzz_support::Accepts([&] { (bridge.*answer)(text); });
    // Read before the next line empties the slot, which would otherwise make every kind look
    // one-shot.
    const bool waiting = static_cast<bool>(bridge.*field);
    bridge.*field = nullptr;
    if (!accepted) {
        // A method that calls back first and raises afterwards fails here, so an answer has to be
        // judged before its callback runs.
        FUZZ_CHECK(calls == 0, "a refused answer called its callback");
        FUZZ_CHECK(waiting, "a refused answer dropped its waiting callback");
        return;
    }
    FUZZ_CHECK(calls == 1, "an accepted answer calls its callback once, not " + std::to_string(calls));
    FUZZ_CHECK(waiting == keeps, keeps ? "this kind keeps its callback" : "a one-shot callback was kept");
    // A callback may get an empty record; that still counts as its one call, and only the round
    // trip is skipped.
    if (received) CheckRoundTrip(*received);
}

// Hides the record type behind one signature, so that kinds with different T fit in one vector.
struct Kind {
    std::function<void(QXNativeBridge&, const std::string&)> run;
};

// `keeps` is true for kinds whose callback must still be in its slot after an accepted answer.
#define ANSWER(field, method, keeps) \
    Kind { [](QXNativeBridge& b, const std::string& t) { Answer(b, &QXNativeBridge::field, &QXNativeBridge::method, keeps, t); } }

const std::vector<Kind>& Kinds() {
    // The position in this list is what the input's first byte selects, so inserting, removing or
    // reordering entries changes what saved inputs exercise. With these 22 entries, byte 25 gives
    // 25 % 22 = 3, the logout answer.
    static const std::vector<Kind> kinds = {
        ANSWER(privacyCallback, PrivateCallback, false),
        ANSWER(initCallback, InitCallback, false),
        ANSWER(loginCallback, LoginCallback, false),
        ANSWER(logoutCallback, LogoutCallback, true),
        ANSWER(roleInfoCallback, RoleInfoCallback, false),
        ANSWER(queryProductCallback, ProductCallback, false),
        ANSWER(payCallback, PayCallback, false),
        ANSWER(adInitCallback, AdInitCallback, false),
        ANSWER(adShowCallback, AdShowCallback, false),
        ANSWER(sensitiveWordCallback, SensitiveWordCallback, false),
        ANSWER(sensitiveWordCheckCallback, SensitiveWordCheckCallback, false),
        ANSWER(feedbackCallback, FeedbackCallback, true),
        ANSWER(subscribeAppUpdateCallback, SubscribeAppUpdateCallback, false),
        ANSWER(openGameCenterCallback, OpenGameCenterCallback, false),
        ANSWER(getGameClubDataCallback, GetGameClubDataCallback, false),
        ANSWER(loadRecommendCallback, LoadRecommendCallback, false),
        ANSWER(showRecommendCallback, ShowRecommendCallback, false),
        ANSWER(reviewCallback, ReviewCallback, false),
        ANSWER(bindTAThirdPlatformCallback, BindTAThirdPlatformCallback, false),
        ANSWER(trackEventCallback, TrackEventCallback, false),
        ANSWER(gameCenterRankScoreCallback, GameCenterRankScoreCallback, false),
        // The channel configuration comes back as plain JSON from a synchronous call.
        Kind{[](QXNativeBridge&, const std::string& t) {
            std::optional<QuorvexSDKApp::Model::QXConfig> config;
            if (!fuzz_support::Accepts([&] { config = json::FieldUtility::FromJson<QuorvexSDKApp::Model::QXConfig>(t); }))
                return;
            if (config) CheckRoundTrip(*config);
        }},
    };
    return kinds;
}

// The engine member is constructed before the constructor body runs, so it exists when the object
// and its bridge component are created. `bridge` does not own the component.
struct Fixture {
    testing_support::TestEngine t;
    QXNativeBridge* bridge = nullptr;
    Fixture() {
        auto obj = engine::SceneObject::Create("NativeBridgeUnderTest");
        bridge = obj->AddComponent<QXNativeBridge>();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no kind to pick, and size - 1 below would wrap around.
    if (size == 0) return 0;
    // Built once and shared by later inputs, which is why Answer has to leave its callback slot
    // empty.
    static Fixture f;
    f.t.log().Clear();
    const auto& kinds = Kinds();
    // A one-byte input is valid and gives an empty answer text.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    kinds[data[0] % kinds.size()].run(*f.bridge, text);
    return 0;
}
