#include <gtest/gtest.h>

#include "platform/android/FormUrlCodec.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Messages.h"
#include "sdk/QXNativeBridge.h"
#include "support/TestEngine.h"

using namespace QXSDK;
using namespace QXSDK::Model;
using testing_support::TestEngine;

// An answer whose numbers do not fit the record (or that nests too deep to read) is a bad answer: it
// never reaches the callback as a different value (4294967297 as status 1, the success code).
TEST(QXAnswerNumbersTest, AnswersWhoseNumbersDoNotFitAreRefusedAndTheCallbackKeepsWaiting) {
    engine::DeviceInfo device;
    device.platform = engine::RuntimePlatform::Android;
    TestEngine t(device);
    auto* bridge = QXNativeBridge::GetInstance();
    const std::string answers[] = {
        R"({"status":4294967297,"isSuccess":true})",
        R"({"status":-2147483649})",
        R"({"status":1e400})",
        R"({"status":1,"extra":)" + std::string(5000, '[') + std::string(5000, ']') + "}",
    };
    for (auto& answer : answers) {
        SCOPED_TRACE(answer.substr(0, 60));
        int calls = 0;
        bridge->loginCallback = [&](const std::optional<QXLoginModel>&) { ++calls; };
        t.log().Clear();
        EXPECT_EQ(engine::DeliverMessage("NativeBridge", "LoginCallback", android::FormUrlEncode(answer)),
                  engine::MessageDelivery::Failed);
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(bridge->loginCallback);
        EXPECT_TRUE(t.log().ContainsSubstring("JsonException"));
    }
    int status = 0;
    bridge->loginCallback = [&](const std::optional<QXLoginModel>& r) { status = r ? r->status : -1; };
    bridge->LoginCallback(android::FormUrlEncode(R"({"status":2147483647})"));
    EXPECT_EQ(status, 2147483647);
    bridge->loginCallback = nullptr;
}
