/*
 * Runs the request manager's fetch, download and upload routines against a local HTTP server and
 * checks what the callbacks receive and what the log says. Each test starts a request, then steps
 * engine frames until a callback or the idle counters show that it ended, because nothing
 * completes without frames. The fixture shares one server, one engine and one manager instance
 * within a test, plus a URL that nothing answers. Log lines are compared whole in many tests, so a
 * test that makes several requests clears the log between them.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/WebRequestMgr.h"
#include "platform/base/Debug.h"
#include "platform/http/AudioClipReceiver.h"
#include "platform/http/BundleReceiver.h"
#include "platform/http/HttpDriver.h"
#include "platform/http/TextureReceiver.h"
#include "platform/http/WebRequest.h"
#include "support/HttpTestSupport.h"
#include "support/MediaSamples.h"
#include "support/TestEngine.h"
#include "support/TestHttpServer.h"

using Halcyra::Core::WebRequestMgr;
using testing_support::FramesFor;
using testing_support::FramesUntil;
using testing_support::TestEngine;
using testing_support::TestHttpServer;

namespace {

// These prefixes must match the logged text character for character: the tests append the
// requested URL and compare the result with the complete list of logged lines.
const std::string kTextureLine = "WebRequestMgrGetTextureAsyn()/ Get Texture is error! url:";
const std::string kTextLine = "WebRequestMgrGetTextAsyn()/ Get Text is error! url:";
const std::string kBundleLine = "WebRequestMgrGetAssetBundleAsyn()/ Get AssetBundle is error! url:";
const std::string kClipLine = "WebRequestMgrGetAudioClipAsyn()/ Get AudioClip is error! url:";

// The engine is declared after the server, so it is destroyed first, while the server that its
// requests talk to still exists.
class WebRequestMgrTest : public ::testing::Test {
protected:
    TestHttpServer server;
    TestEngine t;
    WebRequestMgr* mgr = nullptr;
    std::string refused;

    void SetUp() override {
        mgr = WebRequestMgr::Instance();
        // This second server dies when SetUp returns, so its URL stays well formed but has no
        // listener. Tests use it to provoke a network error, as opposed to an HTTP status.
        TestHttpServer gone;
        refused = gone.Url("/files/x");
    }
    // The loader is registered through a static call and would outlive the test. The one
    // registered below captures locals by reference, so leaving it in place would let a later call
    // write to dead variables.
    void TearDown() override { http::BundleReceiver::RegisterLoader({}); }

    http::HttpDriver& driver() { return t->GetService<http::HttpDriver>(); }
    // Frames until `flag` is set and no request is in flight.
    void Settle(const bool& flag) {
        ASSERT_TRUE(FramesUntil(t, [&] { return flag && driver().inFlight() == 0; }));
    }
    // For requests whose callback is null, throws or is not expected, so there is no flag to wait
    // on. Waiting for the routines as well as the driver lets their final logging and disposal
    // happen before the checks.
    void SettleRequests() {
        ASSERT_TRUE(FramesUntil(t, [&] { return driver().inFlight() == 0 && t->runningRoutines() == 0; }));
    }
    size_t ErrorLines() { return t.log().Count(engine::LogType::Error); }
    size_t Exceptions() { return t.log().Count(engine::LogType::Exception); }
};

// After the immediate destruction the fixture's pointer refers to a destroyed manager, so the rest
// of the test uses only the newly obtained one.
TEST_F(WebRequestMgrTest, InstanceIsOnePersistentObjectRemadeAfterDestruction) {
    EXPECT_EQ(WebRequestMgr::Instance(), mgr);
    ASSERT_NE(mgr->sceneObject(), nullptr);
    EXPECT_EQ(mgr->sceneObject()->name(), "WebRequestMgr");
    EXPECT_TRUE(mgr->sceneObject()->persistent());
    engine::Object::DestroyImmediate(mgr->sceneObject());
    auto* again = WebRequestMgr::Instance();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->destroyed());
    EXPECT_TRUE(again->sceneObject()->persistent());
    int live = 0;
    // Each comparison adds 0 or 1, so the total counts live root objects with that name. A result
    // of 2 would mean that the destroyed manager was not the only one.
    for (auto& r : t->rootObjects()) live += r->name() == "WebRequestMgr" && !r->destroyed();
    EXPECT_EQ(live, 1);
}

// The body is copied inside the callback, while the request is still undisposed. The shared
// pointer kept in the outer variable keeps the object alive, so its disposed state and response
// code can be read later.
TEST_F(WebRequestMgrTest, GetHandsTheFinishedRequestAndDisposesItAfterTheCallback) {
    server.Serve("g", "get body", "text/plain");
    std::shared_ptr<http::WebRequest> seen;
    // Starts as true so that the later check for false passes only if the callback really stored a
    // value.
    bool disposedInCallback = true, called = false;
    std::string text;
    mgr->Get(server.Url("/files/g"), [&](const std::shared_ptr<http::WebRequest>& r) {
        called = true;
        seen = r;
        disposedInCallback = r->disposed();
        text = r->text();
    }, 0);
    EXPECT_FALSE(called) << "the callback comes on a later frame";
    Settle(called);
    EXPECT_EQ(text, "get body");
    EXPECT_FALSE(disposedInCallback);
    EXPECT_TRUE(seen->disposed()) << "disposed right after the callback returned";
    EXPECT_EQ(seen->responseCode(), 200);
    EXPECT_EQ(ErrorLines(), 0u);
}

// Zero and negative arguments both leave the request's timeout at 0, while 30 and 1 arrive
// unchanged. Get is tried with all four values and Post with 30.
TEST_F(WebRequestMgrTest, TimeoutIsSetOnlyWhenPositive) {
    struct Case {
        int32_t given;
        int expected;
    } cases[] = {{0, 0}, {-3, 0}, {30, 30}, {1, 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.given);
        // An empty optional differs from 0, so a callback that never ran cannot pass for a timeout
        // of zero.
        std::optional<int> timeout;
        bool called = false;
        mgr->Get(server.Url("/status/200"), [&](const std::shared_ptr<http::WebRequest>& r) {
            called = true;
            timeout = r->timeout();
        }, c.given);
        Settle(called);
        EXPECT_EQ(timeout, c.expected);
    }
    std::optional<int> postTimeout;
    bool called = false;
    mgr->Post(server.Url("/echo"), std::string("{}"), [&](const std::shared_ptr<http::WebRequest>& r) {
        called = true;
        postTimeout = r->timeout();
    }, 30);
    Settle(called);
    EXPECT_EQ(postTimeout, 30);
}

// Get calls back on failure too and logs no error line, so telling the kinds of failure apart is
// the caller's job. A 404 raises only the HTTP flag; the refused and the closed connection raise
// only the network flag.
TEST_F(WebRequestMgrTest, GetLeavesTheFlagsToTheCallback) {
    struct Case {
        std::string url;
        bool network, http;
    } cases[] = {{server.Url("/status/404?body=x"), false, true}, {refused, true, false}, {server.Url("/close?size=100&after=5"), true, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        bool called = false, net = false, httpErr = false;
        mgr->Get(c.url, [&](const std::shared_ptr<http::WebRequest>& r) {
            called = true;
            net = r->isNetworkError();
            httpErr = r->isHttpError();
        }, 0);
        Settle(called);
        EXPECT_EQ(net, c.network);
        EXPECT_EQ(httpErr, c.http);
    }
    EXPECT_EQ(ErrorLines(), 0u);
}

// Seven bad URLs give seven logged exceptions, counted before any frame has run. GetAudioClip and
// DownloadFile are left out because they treat a bad URL as a failed request, which their own
// tests cover.
TEST_F(WebRequestMgrTest, UrlsThatDoNotParseEndTheRoutineWithItsErrorAndNoCallback) {
    bool called = false;
    auto cb = [&](const std::shared_ptr<http::WebRequest>&) { called = true; };
    mgr->Get("not a url", cb, 0);
    mgr->GetTexture("/relative", [&](const std::shared_ptr<engine::Texture2D>&) { called = true; });
    mgr->GetText("", [&](const std::string&) { called = true; });
    mgr->GetAssetBundle("::", [&](const std::shared_ptr<engine::Asset>&) { called = true; });
    mgr->Post("nope", std::vector<http::MultipartFormSection>{}, cb, 0);
    mgr->Post("nope", std::string("{}"), cb, 0);
    mgr->UploadByPut("nope", {1}, [&](bool) { called = true; });
    EXPECT_EQ(Exceptions(), 7u) << "each routine ended at once inside its call";
    EXPECT_EQ(t->runningRoutines(), 0u);
    t.Frames(5);
    EXPECT_FALSE(called);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(t.log().ContainsSubstring("UriFormatException"));
    // GetPost is an ordinary call that builds the request at once, so the parse error reaches the
    // caller directly instead of ending up in the log.
    EXPECT_THROW(mgr->GetPost("bad url", "{}", 0), engine::UriFormatException);
}

// Covers a successful download, then three failures: an unparsable URL, a 500 and a refused
// connection. Each failure still calls back with a flag raised, and no exception is logged.
TEST_F(WebRequestMgrTest, DownloadFileWritesTheFileAndPassesBadUrlsToTheClient) {
    auto target = t.data().path() / "down.bin";
    bool called = false, net = true;
    mgr->DownloadFile(server.Url("/bytes?size=5000"), target.string(), [&](const std::shared_ptr<http::WebRequest>& r) {
        called = true;
        net = r->isNetworkError();
    });
    Settle(called);
    EXPECT_FALSE(net);
    EXPECT_TRUE(testing_support::ReadFile(target) == TestHttpServer::Pattern(0, 5000));
    EXPECT_EQ(server.requests().back().method, "GET");

    // The target exists beforehand, so the loop can show that a failed download leaves the earlier
    // content untouched, including when the server answered with an error status.
    t.data().Write("keep.bin", "previous");
    for (std::string url : {std::string("not a url"), server.Url("/status/500"), refused}) {
        SCOPED_TRACE(url);
        bool done = false, anyFlag = false;
        mgr->DownloadFile(url, (t.data().path() / "keep.bin").string(), [&](const std::shared_ptr<http::WebRequest>& r) {
            done = true;
            anyFlag = r->isNetworkError() || r->isHttpError();
        });
        Settle(done);
        EXPECT_TRUE(anyFlag);
        EXPECT_EQ(testing_support::ReadFile(t.data().path() / "keep.bin"), "previous");
    }
    EXPECT_EQ(Exceptions(), 0u);
}

// A new file gets 0666 with the umask bits removed: a umask of 027 gives 0640 and 077 gives 0600.
// A file that already exists keeps its own mode whatever the umask says.
TEST_F(WebRequestMgrTest, DownloadFileGivesANewFileTheModeOfAnyNewFileAndKeepsAReplacedOnesMode) {
    auto modeOf = [](const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        // The mask drops the file type bits from st_mode and keeps the permission bits together
        // with the set-id and sticky bits, so the value can be compared with a plain octal mode.
        return st.st_mode & 07777;
    };
    auto download = [&](const std::filesystem::path& target) {
        bool done = false, failed = true;
        mgr->DownloadFile(server.Url("/bytes?size=100"), target.string(), [&](const std::shared_ptr<http::WebRequest>& r) {
            done = true;
            failed = r->isNetworkError() || r->isHttpError();
        });
        Settle(done);
        EXPECT_FALSE(failed) << target;
    };
    // The umask belongs to the whole process, so the old value is saved here and put back on the
    // last line. A return added in between would leave later tests with a changed umask.
    const mode_t previous = ::umask(022);
    const struct {
        mode_t umask;
        mode_t expected;
    } fresh[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
    for (const auto& c : fresh) {
        SCOPED_TRACE(c.umask);
        ::umask(c.umask);
        // The umask goes into the name in decimal, so 022 gives new-18.bin and 077 gives
        // new-63.bin. Distinct names matter because reusing one would exercise the replacement
        // rule instead of the new-file rule.
        auto target = t.data().path() / ("new-" + std::to_string(c.umask) + ".bin");
        download(target);
        EXPECT_EQ(modeOf(target), c.expected);
    }
    ::umask(022);
    auto kept = t.data().Write("kept.bin", "old");
    // Under the current umask of 022 a new file would get 0644. The unusual 0604 therefore shows
    // that the mode was carried over from the replaced file.
    std::filesystem::permissions(kept, static_cast<std::filesystem::perms>(0604));
    download(kept);
    EXPECT_EQ(modeOf(kept), 0604u);
    EXPECT_TRUE(testing_support::ReadFile(kept) == TestHttpServer::Pattern(0, 100));
    ::umask(previous);
}

// Success is checked on a decoded 6 x 5 image, whose pixel data must be 6 * 5 * 4 = 120 bytes. An
// HTTP error, a refused connection and an undecodable body all end in null plus one log line.
TEST_F(WebRequestMgrTest, GetTextureYieldsTheTextureOrNullWithOneErrorLine) {
    std::string png = testing_support::EncodeImage(testing_support::ImageFormat::Png, 6, 5);
    server.Serve("t.png", png, "image/png");
    std::shared_ptr<engine::Texture2D> tex;
    bool called = false;
    mgr->GetTexture(server.Url("/files/t.png"), [&](const std::shared_ptr<engine::Texture2D>& x) {
        called = true;
        tex = x;
    });
    Settle(called);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 6);
    EXPECT_EQ(tex->height(), 5);
    EXPECT_EQ(tex->GetPixels32().size(), 6u * 5u * 4u);
    EXPECT_EQ(ErrorLines(), 0u);

    server.Serve("bad.png", "not an image");
    struct Case {
        std::string url;
    } cases[] = {{server.Url("/status/404?body=" + std::string("x"))}, {refused}, {server.Url("/files/bad.png")}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        t.log().Clear();
        bool got = false;
        // Starts with the valid texture from the first half, so a null afterwards must have been
        // assigned by the callback.
        std::shared_ptr<engine::Texture2D> result = tex;
        mgr->GetTexture(c.url, [&](const std::shared_ptr<engine::Texture2D>& x) {
            got = true;
            result = x;
        });
        Settle(got);
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(t.Lines(), std::vector<std::string>{kTextureLine + c.url});
    }
}

// The manager's callback shows only null and the general error line. The test therefore repeats
// the fetch with its own requests, whose receivers it can ask for the reason the decoding was
// turned down.
TEST_F(WebRequestMgrTest, ADownloadedMediaBombYieldsNothingAndItsHandlerSaysWhy) {
    // A run-length TGA header of 16384 x 16384 pixels without pixels, and a FLAC claiming 60 M frames.
    const std::string bomb("\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x00\x40\x20\x08", 18);
    std::string flac = testing_support::EncodeSilence(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8, 48000, 4096);
    const uint64_t claimed = 60000000;
    // FLAC stores its total sample count in 36 bits: the low half of byte 21, then bytes 22 to 25.
    // The upper half of byte 21 belongs to the sample size and must survive, hence the 0xF0 mask.
    flac[21] = static_cast<char>((flac[21] & 0xF0) | ((claimed >> 32) & 0x0F));
    // Writes the low 32 bits in big-endian order, with i = 0 placing the lowest byte at 25. For
    // 60000000, which is 0x03938700, bytes 22 to 25 become 03 93 87 00.
    for (int i = 0; i < 4; ++i) flac[25 - i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
    server.Serve("bomb.tga", bomb);
    server.Serve("bomb.flac", flac);

    bool got = false;
    std::shared_ptr<engine::Texture2D> tex = std::make_shared<engine::Texture2D>(1, 1, std::vector<uint8_t>(4), true);
    mgr->GetTexture(server.Url("/files/bomb.tga"), [&](const std::shared_ptr<engine::Texture2D>& x) {
        got = true;
        tex = x;
    });
    Settle(got);
    EXPECT_EQ(tex, nullptr);
    EXPECT_EQ(t.Lines(), std::vector<std::string>{kTextureLine + server.Url("/files/bomb.tga")});

    auto texture = http::WebRequest::GetTexture(http::Uri::Parse(server.Url("/files/bomb.tga")));
    auto clip = http::WebRequest::GetAudioClip(server.Url("/files/bomb.flac"), http::AudioType::Unknown);
    texture->SendWebRequest();
    clip->SendWebRequest();
    // These requests are sent without the manager, so there is no callback to set a flag and their
    // own completion state is polled.
    ASSERT_TRUE(FramesUntil(t, [&] { return texture->isDone() && clip->isDone(); }));
    // The cast is unchecked. It relies on the request having been built by the matching factory
    // call above, which determines the receiver type.
    auto textureHandler = std::static_pointer_cast<http::TextureReceiver>(texture->responseReceiver());
    auto clipHandler = std::static_pointer_cast<http::AudioClipReceiver>(clip->responseReceiver());
    EXPECT_EQ(textureHandler->texture(), nullptr);
    // At 4 bytes per pixel, 16384 * 16384 * 4 bytes is exactly 1024 MiB.
    EXPECT_EQ(textureHandler->decodeError(),
              "TGA image of 16384 x 16384 pixels: decoding it takes 1024 MiB, more than the 256 MiB a texture may take");
    EXPECT_EQ(clipHandler->audioClip(), nullptr);
    // At 4 bytes per sample, 8 * 60000000 * 4 is 1920000000 bytes, about 1831 MiB. The text is
    // compared whole, so rewording the message or changing the limit means changing this line too.
    EXPECT_EQ(clipHandler->decodeError(),
              "audio of 8 channels and 60000000 frames decodes to 1831 MiB, more than the 256 MiB a clip may take");
    // Nobody else disposes requests made directly by the test, and that has to wait until the
    // receivers have been read.
    texture->Dispose();
    clip->Dispose();
}

TEST_F(WebRequestMgrTest, GetTextureWithAnHttpErrorIgnoresAnImageBody) {
    // A 404 whose body is a valid image still yields null.
    server.Serve("img", testing_support::EncodeImage(testing_support::ImageFormat::Png, 2, 2), "image/png", 404);
    bool got = false;
    // A real texture as the starting value makes the null check meaningful, since an untouched
    // variable would fail it.
    auto result = std::make_shared<engine::Texture2D>(1, 1, std::vector<uint8_t>(4), true);
    std::string url = server.Url("/files/img");
    mgr->GetTexture(url, [&](const std::shared_ptr<engine::Texture2D>& x) {
        got = true;
        result = x;
    });
    Settle(got);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(t.Lines(), std::vector<std::string>{kTextureLine + url});
}

// The log line depends on whether the text is empty, not on the status. A 404 with a body logs
// nothing, whereas a 200 without one logs the error line. The closed connection hands over an
// empty string as well.
TEST_F(WebRequestMgrTest, GetTextHandsTheBodyWhateverTheStatus) {
    struct Case {
        std::string url;
        std::string text;
        bool errorLine;
    } cases[] = {
        {server.Url("/status/200?body=plain"), "plain", false},
        {server.Url("/status/404?body=missing%20page"), "missing page", false},
        {server.Url("/status/200"), "", true},
        {server.Url("/status/500"), "", true},
        {refused, "", true},
        {server.Url("/close?size=100&after=10"), "", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        t.log().Clear();
        bool got = false;
        // A marker that no case expects, so an empty result has to come from the callback.
        std::string text = "unset";
        mgr->GetText(c.url, [&](const std::string& s) {
            got = true;
            text = s;
        });
        Settle(got);
        EXPECT_EQ(text, c.text);
        if (c.errorLine) {
            EXPECT_EQ(t.Lines(), std::vector<std::string>{kTextLine + c.url});
        } else {
            EXPECT_TRUE(t.Lines().empty());
        }
    }
}

// The same URL is fetched before and after a loader is registered, which shows that a successful
// response alone does not make a bundle. Every failing case still calls back, with null.
TEST_F(WebRequestMgrTest, GetAssetBundleIsNullWithoutALoaderOrOnEitherFlag) {
    server.Serve("b", "bundle bytes");
    bool got = false;
    std::shared_ptr<engine::Asset> bundle = std::make_shared<engine::Asset>();
    mgr->GetAssetBundle(server.Url("/files/b"), [&](const std::shared_ptr<engine::Asset>& b) {
        got = true;
        bundle = b;
    });
    Settle(got);
    EXPECT_EQ(bundle, nullptr) << "no bundle loader is registered yet";
    EXPECT_EQ(t.Lines(), std::vector<std::string>{kBundleLine + server.Url("/files/b")});

    std::string seenUrl;
    uint32_t seenCrc = 0;
    http::BundleReceiver::RegisterLoader([&](std::span<const uint8_t> bytes, const std::string& url, uint32_t crc) {
        seenUrl = url;
        seenCrc = crc;
        // The span only refers to the received bytes, so they are copied into the asset that
        // outlives this call.
        auto a = std::make_shared<engine::TextAsset>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return std::static_pointer_cast<engine::Asset>(a);
    });
    t.log().Clear();
    got = false;
    mgr->GetAssetBundle(server.Url("/files/b"), [&](const std::shared_ptr<engine::Asset>& b) {
        got = true;
        bundle = b;
    });
    Settle(got);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(std::static_pointer_cast<engine::TextAsset>(bundle)->text(), "bundle bytes");
    EXPECT_EQ(seenUrl, server.Url("/files/b"));
    EXPECT_EQ(seenCrc, 0xFFFFFFFFu);
    EXPECT_TRUE(t.Lines().empty());

    // The loader is still registered here, so null can only come from the failed request. The 404
    // carries a body, which must not become a bundle.
    for (std::string url : {server.Url("/status/404?body=bundle"), refused}) {
        SCOPED_TRACE(url);
        t.log().Clear();
        got = false;
        mgr->GetAssetBundle(url, [&](const std::shared_ptr<engine::Asset>& b) {
            got = true;
            bundle = b;
        });
        Settle(got);
        EXPECT_EQ(bundle, nullptr);
        EXPECT_EQ(t.Lines(), std::vector<std::string>{kBundleLine + url});
    }
}

// Unlike the texture, text and bundle calls, a failed clip request does not call back; the log
// line is its only sign. An unparsable URL gives the same line instead of an exception.
TEST_F(WebRequestMgrTest, GetAudioClipCallsBackOnlyOnSuccess) {
    server.Serve("a.wav", testing_support::EncodeAudio(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 4000), "audio/wav");
    bool got = false;
    std::shared_ptr<engine::AudioClip> clip;
    mgr->GetAudioClip(server.Url("/files/a.wav"), [&](const std::shared_ptr<engine::AudioClip>& c) {
        got = true;
        clip = c;
    }, http::AudioType::Wav);
    Settle(got);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->samples, 4000);
    EXPECT_EQ(clip->frequency, 8000);
    EXPECT_EQ(clip->channels, 1);
    // 4000 frames at 8000 per second last 0.5 seconds.
    EXPECT_NEAR(clip->length, 0.5f, 1e-4);
    EXPECT_EQ(clip->name(), "a");
    EXPECT_EQ(ErrorLines(), 0u);

    for (std::string url : {server.Url("/status/404?body=x"), refused, std::string("not a url")}) {
        SCOPED_TRACE(url);
        t.log().Clear();
        bool called = false;
        mgr->GetAudioClip(url, [&](const std::shared_ptr<engine::AudioClip>&) { called = true; }, http::AudioType::Unknown);
        // Waiting for the callback's flag would time out here, because these requests must end
        // without calling back.
        SettleRequests();
        EXPECT_FALSE(called);
        EXPECT_EQ(t.Lines(), std::vector<std::string>{kClipLine + url});
    }
}

// The two overloads are told apart by the body argument: a list of sections goes out as a
// multipart form, a string as JSON. The server echoes the request, so the checks see what really
// arrived.
TEST_F(WebRequestMgrTest, PostsSendTheFormAndTheJson) {
    bool called = false;
    nlohmann::json form;
    mgr->Post(server.Url("/echo"), {http::MultipartFormSection::Data("k", "v"), http::MultipartFormSection::File("f", {'1', '2'}, "a.txt", "text/plain")},
              [&](const std::shared_ptr<http::WebRequest>& r) {
                  called = true;
                  form = nlohmann::json::parse(r->text());
              }, 0);
    Settle(called);
    EXPECT_EQ(form["method"], "POST");
    ASSERT_EQ(form["parts"].size(), 2u);

    // The flag is still true from the first post and must be cleared, or the wait could end before
    // the second response was stored.
    called = false;
    nlohmann::json json;
    const std::string text = "{\"name\":\"\xE5\x90\x8D\xE5\xAD\x97\"}";
    mgr->Post(server.Url("/echo"), text, [&](const std::shared_ptr<http::WebRequest>& r) {
        called = true;
        json = nlohmann::json::parse(r->text());
    }, 0);
    Settle(called);
    EXPECT_EQ(json["method"], "POST");
    EXPECT_EQ(json["contentType"], "application/json");
    EXPECT_EQ(json["body"], text) << "UTF-8 bytes unchanged";
}

// The callback receives just a bool, so an HTTP error and a network error look alike to the
// caller. A 204 without content counts as success just as a 200 does.
TEST_F(WebRequestMgrTest, UploadByPutAnswersTrueOnlyWithoutFlags) {
    struct Case {
        std::string url;
        bool expected;
    } cases[] = {{server.Url("/status/204"), true}, {server.Url("/status/200"), true}, {server.Url("/status/500"), false}, {refused, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Serves as both the waiting flag and the answer: it has a value only once the callback
        // has run, even when that value is false.
        std::optional<bool> result;
        mgr->UploadByPut(c.url, {'d', 'a', 't', 'a'}, [&](bool ok) { result = ok; });
        ASSERT_TRUE(FramesUntil(t, [&] { return result.has_value(); }));
        EXPECT_EQ(result, c.expected);
    }
    auto reqs = server.requests();
    ASSERT_FALSE(reqs.empty());
    // The first recorded request belongs to the 204 case. The refused case never reaches this
    // server, so it leaves no record.
    EXPECT_EQ(reqs.front().method, "PUT");
    EXPECT_EQ(reqs.front().body, "data");
    EXPECT_EQ(reqs.front().headers.count("content-type"), 0u) << "the empty content type sends no header";
}

// The four lines come from the texture's 404, the empty text, the bundle without a loader and the
// clip's 500. The other five calls log nothing, whatever their outcome. The vector and string
// types are spelled out to pick the right Post overload.
TEST_F(WebRequestMgrTest, NullCallbacksStillSendLogAndDispose) {
    mgr->Get(server.Url("/status/200"), nullptr, 0);
    mgr->DownloadFile(server.Url("/status/200"), (t.data().path() / "n.bin").string(), nullptr);
    mgr->GetTexture(server.Url("/status/404"), nullptr);
    mgr->GetText(server.Url("/status/200"), nullptr);
    mgr->GetAssetBundle(server.Url("/status/200"), nullptr);
    mgr->GetAudioClip(server.Url("/status/500"), nullptr, http::AudioType::Wav);
    mgr->Post(server.Url("/echo"), std::vector<http::MultipartFormSection>{}, nullptr, 0);
    mgr->Post(server.Url("/echo"), std::string("{}"), nullptr, 0);
    mgr->UploadByPut(server.Url("/echo"), {}, nullptr);
    SettleRequests();
    EXPECT_EQ(server.requestCount(), 9u);
    EXPECT_EQ(ErrorLines(), 4u) << "texture, text, bundle and audio-clip lines";
    EXPECT_EQ(Exceptions(), 0u);
}

// The request is stored before the throw so that its state can be inspected afterwards. The
// exception ends up in the log once and does not escape into the frame loop.
TEST_F(WebRequestMgrTest, ACallbackThatThrowsStillDisposesTheRequest) {
    std::shared_ptr<http::WebRequest> seen;
    mgr->Get(server.Url("/status/200"), [&](const std::shared_ptr<http::WebRequest>& r) {
        seen = r;
        throw engine::InvalidOperationException("callback failed");
    }, 0);
    SettleRequests();
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->disposed());
    EXPECT_EQ(Exceptions(), 1u);
    EXPECT_TRUE(t.log().ContainsSubstring("callback failed"));
}

// The stalled response keeps the request in flight, so the routine is still waiting when it is
// stopped. Disposal must then happen without the routine reaching its normal end, and the callback
// must stay silent.
TEST_F(WebRequestMgrTest, StoppingAWaitingRoutineDisposesItsRequest) {
    bool called = false;
    mgr->Get(server.Url("/stall?size=10&after=1"), [&](const std::shared_ptr<http::WebRequest>&) { called = true; }, 0);
    FramesFor(t, 30);
    EXPECT_EQ(driver().inFlight(), 1u);
    mgr->StopAllRoutines();
    t.Frames(2);
    EXPECT_EQ(driver().inFlight(), 0u) << "the routine object went away and disposed its request";
    EXPECT_FALSE(called);
}

// Sending takes two further steps by the caller: obtaining the routine from sendRequest and
// starting it. Unlike the callback methods, this route leaves disposal to the caller, so the
// response can be read after the routine has ended.
TEST_F(WebRequestMgrTest, GetPostBuildsWithoutSendingAndSendRequestLogsTheBody) {
    auto w = mgr->GetPost(server.Url("/echo"), "{\"a\":1}", 30);
    EXPECT_EQ(w->timeout(), 30);
    EXPECT_EQ(w->method(), "POST");
    EXPECT_EQ(w->GetRequestHeader("Content-Type"), "application/json");
    EXPECT_EQ(mgr->GetPost(server.Url("/echo"), "{}", 0)->timeout(), 0);
    FramesFor(t, 30);
    EXPECT_EQ(server.requestCount(), 0u) << "GetPost sends nothing";

    auto routine = mgr->sendRequest(w);
    t.Frames(3);
    EXPECT_EQ(server.requestCount(), 0u) << "the routine is not started";
    mgr->StartRoutine(routine);
    // Waits for the routine as well as the request, because the log line checked below is written
    // by the routine.
    ASSERT_TRUE(FramesUntil(t, [&] { return w->isDone() && t->runningRoutines() == 0; }));
    auto j = nlohmann::json::parse(w->text());
    EXPECT_EQ(j["body"], "{\"a\":1}");
    EXPECT_EQ(j["contentType"], "application/json");
    EXPECT_TRUE(t.log().Contains("###readTest finish  ret is " + w->text()));
    EXPECT_FALSE(w->disposed()) << "the caller owns the request";
    EXPECT_THROW(routine->Reset(), engine::NotSupportedException);
    w->Dispose();
}

}  // namespace
