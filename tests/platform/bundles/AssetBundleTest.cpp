// Bundles from bytes: the asset the HTTP layer's bundle download hands out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/bundles/AssetBundle.h"
#include "platform/bundles/BundleManager.h"
#include "platform/http/BundleReceiver.h"
#include "platform/http/WebRequest.h"
#include "support/TestEngine.h"
#include "support/TestHttpServer.h"

using namespace bundles;

namespace {

// The view made from a literal ends before the terminating zero, so that byte is not part of the
// data.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Two entries in separate folders, built in memory so that the tests need no bundle file on disk.
std::vector<uint8_t> SampleBundle() {
    BundleWriter w;
    w.Add("Assets/Ui/a.json", Bytes(R"({"k":1})"));
    w.Add("Assets/Data/d.asset", Bytes(R"({"rows":[1,2]})"));
    return w.Finish();
}

}  // namespace

TEST(AssetBundleTest, Crc32MatchesTheStandardCheckValue) {
    EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32({}), 0u);
}

TEST(AssetBundleTest, FromBytesLoadsEntriesAndRejectsBadInput) {
    auto bytes = SampleBundle();
    auto b = AssetBundle::FromBytes(bytes, "sample");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetAllAssetNames().size(), 2u);
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(b->LoadAsset("Assets/Ui/a.json"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), R"({"k":1})");
    // An unknown name gives null, not an exception, unlike damaged bundle bytes below.
    EXPECT_EQ(b->LoadAsset("Assets/missing.json"), nullptr);
    // The caller's CRC: "any" values and the right one pass, another one fails.
    EXPECT_NE(AssetBundle::FromBytes(bytes, "sample", 0xFFFFFFFFu), nullptr);
    EXPECT_NE(AssetBundle::FromBytes(bytes, "sample", Crc32(bytes)), nullptr);
    // Flipping the lowest bit gives a value that is sure to differ from the real CRC.
    EXPECT_THROW(AssetBundle::FromBytes(bytes, "sample", Crc32(bytes) ^ 1), PackageFormatException);
    // Truncated or garbled bytes are refused.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    // Only the refusal matters here; the exception type is left open.
    EXPECT_ANY_THROW(AssetBundle::FromBytes(cut, "cut"));
    EXPECT_ANY_THROW(AssetBundle::FromBytes(Bytes("not a bundle at all, just text"), "text"));
}

TEST(AssetBundleTest, ResponseReceiverBuildsTheBundleFromTheBody) {
    testing_support::TestEngine t;
    // The result is dropped because the call is made for its effect: the receiver needs a loader
    // before it can turn a body into a bundle.
    t->GetService<BundleManager>();
    ASSERT_TRUE(http::BundleReceiver::HasLoader());
    testing_support::TestHttpServer server;
    auto bytes = SampleBundle();
    server.Serve("ui.bundle", std::string(bytes.begin(), bytes.end()));
    server.Serve("junk.bundle", "junk");
    for (auto [name, ok] : {std::pair{"ui.bundle", true}, std::pair{"junk.bundle", false}}) {
        SCOPED_TRACE(name);
        // This CRC value accepts any content, so the junk file has to fail on its bytes and not on
        // a checksum mismatch.
        auto r = http::WebRequest::GetAssetBundle(http::Uri::Parse(server.Url(std::string("/files/") + name)), 0xFFFFFFFFu);
        r->SendWebRequest();
        // The request advances while frames run, and the short sleep gives the server time to
        // answer. The limit of 5000 rounds, at least five seconds of sleep, turns a hang into a
        // failure.
        for (int i = 0; i < 5000 && !r->isDone(); ++i) {
            t.Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(r->isDone());
        // The static cast relies on the request having been made by GetAssetBundle, which installs
        // this receiver type.
        auto handler = std::static_pointer_cast<http::BundleReceiver>(r->responseReceiver());
        auto bundle = std::dynamic_pointer_cast<AssetBundle>(handler->assetBundle());
        // The junk request finishes as well, but its receiver holds no bundle.
        EXPECT_EQ(bundle != nullptr, ok);
        if (bundle) {
            EXPECT_TRUE(bundle->Contains("Assets/Data/d.asset"));
        }
    }
    server.Stop();
}
