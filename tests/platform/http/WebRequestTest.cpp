/*
 * Sends requests from the main thread to a loopback server and checks the status, headers, body
 * and kind of error that come back. Most tests go through Fetch, which sends a request and runs
 * frames until its operation is done, because a finished transfer is reported at a frame; Abort,
 * Dispose and the end of the engine finish an operation without one. A request is set up first and
 * then sent once. The file tests add a target with old content, which may change only when a
 * transfer succeeds as a whole.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/base/Exception.h"
#include "platform/files/MemoryFileSystem.h"
#include "platform/http/HttpDriver.h"
#include "platform/http/WebRequest.h"
#include "platform/tasks/Task.h"
#include "support/HttpTestSupport.h"
#include "support/TestEngine.h"
#include "support/TestHttpServer.h"

using http::BufferReceiver;
using http::FileReceiver;
using http::SinkReceiver;
using http::Uri;
using http::WebRequest;
using testing_support::FramesFor;
using testing_support::FramesUntil;
using testing_support::TestEngine;
using testing_support::TestHttpServer;

namespace {

class WebRequestTest : public ::testing::Test {
protected:
    TestHttpServer server;  // declared first: the engine (and its connections) goes before the server
    TestEngine t;

    // Returns the request even when it did not finish within maxMillis: the failure is recorded
    // and the caller's checks then run on whatever state it has. The server and engine used are
    // the fixture's.
    std::shared_ptr<WebRequest> Fetch(std::shared_ptr<WebRequest> r, int maxMillis = 10000) {
        auto op = r->SendWebRequest();
        EXPECT_TRUE(FramesUntil(t, [&] { return op->isDone(); }, maxMillis)) << r->url();
        return r;
    }
    // Uri::Parse throws for an address that is not absolute, so tests of such addresses use
    // WebRequest::Create with a plain string instead.
    std::shared_ptr<WebRequest> FetchGet(const std::string& path) { return Fetch(WebRequest::Get(Uri::Parse(server.Url(path)))); }
    http::HttpDriver& driver() { return t->GetService<http::HttpDriver>(); }
};

TEST_F(WebRequestTest, GetBuffersBodyStatusAndHeaders) {
    server.Serve("a.txt", "hello body", "text/plain");
    auto r = FetchGet("/files/a.txt");
    EXPECT_TRUE(r->isDone());
    EXPECT_FALSE(r->isNetworkError());
    EXPECT_FALSE(r->isHttpError());
    EXPECT_EQ(r->error(), "");
    EXPECT_EQ(r->responseCode(), 200);
    EXPECT_EQ(r->text(), "hello body");
    EXPECT_EQ(r->downloadedBytes(), 10u);
    // The name is found whatever its case: asked for in lower case here and in mixed case on the
    // next line.
    EXPECT_EQ(r->GetResponseHeader("content-type"), "text/plain");
    EXPECT_EQ(r->GetResponseHeader("Content-Length"), "10");
    EXPECT_EQ(driver().inFlight(), 0u);
}

TEST_F(WebRequestTest, EmptyBodyIsNoError) {
    server.Serve("empty", "");
    auto r = FetchGet("/files/empty");
    EXPECT_FALSE(r->isNetworkError());
    EXPECT_FALSE(r->isHttpError());
    EXPECT_EQ(r->responseCode(), 200);
    EXPECT_EQ(r->text(), "");
}

TEST_F(WebRequestTest, StatusCodesSetTheHttpErrorFlagFrom400AndKeepTheBody) {
    struct Case {
        int status;
        bool httpError;
        const char* error;
    } cases[] = {
        {200, false, ""},
        {204, false, ""},
        {399, false, ""},
        {400, true, "HTTP/1.1 400 Bad Request"},
        {404, true, "HTTP/1.1 404 Not Found"},
        {500, true, "HTTP/1.1 500 Internal Server Error"},
        {503, true, "HTTP/1.1 503 Service Unavailable"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A 204 answer has no body by definition, so none is asked for and the text is not
        // checked. The 399 case sits just below the limit at which the HTTP error flag begins.
        auto r = FetchGet("/status/" + std::to_string(c.status) + (c.status == 204 ? "" : "?body=payload"));
        EXPECT_FALSE(r->isNetworkError()) << r->error();
        EXPECT_EQ(r->isHttpError(), c.httpError);
        EXPECT_EQ(r->responseCode(), c.status);
        EXPECT_EQ(r->error(), c.error);
        if (c.status != 204) {
            EXPECT_EQ(r->text(), "payload");
        }
    }
}

TEST_F(WebRequestTest, TransfersWithoutACompleteResponseAreNetworkErrors) {
    // A DNS label may have at most 63 characters, so one of 70 cannot be resolved, whatever name
    // server the machine uses.
    std::string longLabel(70, 'a');
    struct Case {
        std::string name;
        std::string url;
        int timeout;
    } cases[] = {
        {"cut short", server.Url("/close?size=1000&after=100"), 0},
        {"Content-Length larger than the body", server.Url("/lie?declared=500&actual=50"), 0},
        {"redirect loop", server.Url("/loop"), 0},
        {"time-out", server.Url("/delay?ms=5000"), 1},
        {"other scheme", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/", 0},
        {"local file", "file:///etc/hostname", 0},
        {"not absolute", "/files/a", 0},
        {"not a URL", "no url at all", 0},
        {"unresolvable host name", "http://" + longLabel + ".invalid/", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Create takes the string as it is, and a bad address shows up as a network error once
        // sent. Uri::Parse would throw for some of these cases before there was a request to look
        // at.
        auto r = WebRequest::Create(c.url);
        r->set_responseReceiver(std::make_shared<BufferReceiver>());
        // The limit counts seconds: 1 ends the case whose answer is delayed by 5000 ms, and 0 sets
        // no limit.
        r->set_timeout(c.timeout);
        Fetch(r);
        EXPECT_TRUE(r->isNetworkError());
        // The two flags exclude each other here, even where a status line had arrived before the
        // transfer broke off.
        EXPECT_FALSE(r->isHttpError());
        EXPECT_FALSE(r->error().empty());
        EXPECT_EQ(r->text(), "") << "a body that did not arrive whole is not kept";
    }
}

// Bytes past the Content-Length that arrive in the same read as the body's end mark the response as
// broken; bytes that arrive later are past this response and cannot be told apart from the
// connection's next response (a request that reuses the connection then fails as a network error).
// Either way, no more than the announced bytes are ever handed out as a success.
TEST_F(WebRequestTest, BodyLongerThanItsContentLengthIsFlaggedOrCutToTheAnnouncedLength) {
    // Which of the two outcomes comes up depends on how the bytes are split among reads, so
    // several rounds are run and each may go either way.
    for (int i = 0; i < 5; ++i) {
        auto r = FetchGet("/lie?declared=10&actual=4000");
        if (r->isNetworkError()) {
            EXPECT_FALSE(r->error().empty());
            EXPECT_EQ(r->text(), "");
        } else {
            // A success has to hold exactly the 10 announced bytes out of the 4000 sent.
            EXPECT_EQ(r->text(), TestHttpServer::Pattern(0, 10));
        }
    }
}

TEST_F(WebRequestTest, RefusedConnectionIsANetworkError) {
    // Starting a server and stopping it again yields a port on which nothing listens any more.
    TestHttpServer other;
    std::string url = other.Url("/files/x");
    other.Stop();
    auto r = Fetch(WebRequest::Get(Uri::Parse(url)));
    EXPECT_TRUE(r->isNetworkError());
    // No status line ever arrived, so the code stays 0.
    EXPECT_EQ(r->responseCode(), 0);
    // Leaves out the first letter, so that both "Connect" and "connect" match.
    EXPECT_NE(r->error().find("onnect"), std::string::npos) << r->error();
}

TEST_F(WebRequestTest, UriParseAcceptsOnlyAbsoluteUrls) {
    for (const char* bad : {"", "relative/path", "/absolute/path", "http://", "http://host:99999/", "::"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Uri::Parse(bad), engine::UriFormatException);
    }
    EXPECT_EQ(Uri::Parse("http://127.0.0.1:8080/a?b=c").absoluteUri(), "http://127.0.0.1:8080/a?b=c");
    // The scheme is handed out in lower case however it was written.
    EXPECT_EQ(Uri::Parse("HTTPS://Example.org").scheme(), "https");
}

TEST_F(WebRequestTest, RedirectsAreFollowedUpToTen) {
    auto r = FetchGet("/redirect/3");
    EXPECT_FALSE(r->isNetworkError()) << r->error();
    EXPECT_EQ(r->responseCode(), 200);
    EXPECT_EQ(r->text(), "redirected");
    EXPECT_EQ(r->GetResponseHeader("Location"), std::nullopt) << "headers are those of the final response";
    // The limit includes ten: ten redirects still lead to the final response, the eleventh makes
    // the request a network error.
    auto ten = FetchGet("/redirect/10");
    EXPECT_FALSE(ten->isNetworkError());
    auto eleven = FetchGet("/redirect/11");
    EXPECT_TRUE(eleven->isNetworkError());
}

TEST_F(WebRequestTest, HeadGetsHeadersOnly) {
    server.Serve("h", std::string(1234, 'x'));
    auto r = Fetch(WebRequest::Head(Uri::Parse(server.Url("/files/h"))));
    EXPECT_FALSE(r->isNetworkError()) << r->error();
    EXPECT_EQ(r->responseCode(), 200);
    // The length is that of the body a GET would bring. HEAD brings none, and the missing 1234
    // bytes must not count as a transfer cut short.
    EXPECT_EQ(r->GetResponseHeader("Content-Length"), "1234");
    EXPECT_EQ(r->downloadedBytes(), 0u);
    EXPECT_EQ(server.requests().back().method, "HEAD");
}

TEST_F(WebRequestTest, PutPostAndMultipartReachTheServerAsBuilt) {
    auto put = Fetch(WebRequest::Put(Uri::Parse(server.Url("/echo")), {'a', 'b', 0, 'c'}));
    auto j = nlohmann::json::parse(put->text());
    EXPECT_EQ(j["method"], "PUT");
    // The explicit length 4 keeps the zero byte in the expected string; built from the literal
    // alone it would end after "ab". The upload must carry the zero byte through as well.
    EXPECT_EQ(j["body"], std::string("ab\0c", 4));
    EXPECT_EQ(j["contentType"], "application/octet-stream");

    auto post = Fetch(WebRequest::Post(Uri::Parse(server.Url("/echo")), "a=1&b=2"));
    j = nlohmann::json::parse(post->text());
    EXPECT_EQ(j["method"], "POST");
    EXPECT_EQ(j["body"], "a=1&b=2");
    EXPECT_EQ(j["contentType"], "application/x-www-form-urlencoded");

    // Two kinds of section: a plain field, and a file with its own name and content type. The
    // vector selects the multipart overload of Post.
    std::vector<http::MultipartFormSection> form{http::MultipartFormSection::Data("field", "value"),
                                                 http::MultipartFormSection::File("up", {1, 2, 3}, "f.bin", "application/x-thing")};
    auto multi = Fetch(WebRequest::Post(Uri::Parse(server.Url("/echo")), form));
    j = nlohmann::json::parse(multi->text());
    // Only the beginning is compared, as the boundary text that follows is not fixed by the test.
    EXPECT_NE(j["contentType"].get<std::string>().find("multipart/form-data; boundary="), std::string::npos);
    ASSERT_EQ(j["parts"].size(), 2u);
    // Keyed by name, so the checks do not depend on the order in which the server lists the parts.
    std::map<std::string, nlohmann::json> parts;
    for (auto& p : j["parts"]) parts[p["name"]] = p;
    EXPECT_EQ(parts["field"]["content"], "value");
    EXPECT_EQ(parts["up"]["filename"], "f.bin");
    EXPECT_EQ(parts["up"]["contentType"], "application/x-thing");
    EXPECT_EQ(parts["up"]["content"], std::string("\1\2\3"));
}

TEST_F(WebRequestTest, RawUploadWithEmptyContentTypeSendsNoContentTypeHeader) {
    auto r = WebRequest::Create(server.Url("/echo"), "PUT", std::make_shared<BufferReceiver>(),
                                std::make_shared<http::RawRequestBody>(std::vector<uint8_t>{'x'}, ""));
    Fetch(r);
    auto j = nlohmann::json::parse(r->text());
    // Null in the echo stands for a header that was not sent at all, which differs from one sent
    // with an empty value.
    EXPECT_TRUE(j["contentType"].is_null()) << j.dump();
    EXPECT_EQ(j["body"], "x");
}

TEST_F(WebRequestTest, RequestHeadersAndRangeRequests) {
    auto r = WebRequest::Get(Uri::Parse(server.Url("/bytes?size=100")));
    r->SetRequestHeader("Range", "bytes=10-19");
    r->SetRequestHeader("X-Test", "one");
    // Header names ignore case when set too: "x-test" replaces the "X-Test" of the line before,
    // and one header with the value "two" reaches the server.
    r->SetRequestHeader("x-test", "two");
    EXPECT_EQ(r->GetRequestHeader("X-TEST"), "two");
    Fetch(r);
    EXPECT_EQ(r->responseCode(), 206);
    // Both ends of a range count, so 10-19 is 10 bytes starting at offset 10.
    EXPECT_EQ(r->text(), TestHttpServer::Pattern(10, 10));
    EXPECT_EQ(server.requests().back().headers["x-test"], "two");

    // A server may ignore Range and send everything with status 200. That is a plain success and
    // the body is not cut, so a caller that resumes a download must check for 206 before
    // appending.
    auto ignored = WebRequest::Get(Uri::Parse(server.Url("/bytes-norange?size=100")));
    ignored->SetRequestHeader("Range", "bytes=10-19");
    Fetch(ignored);
    EXPECT_EQ(ignored->responseCode(), 200);
    EXPECT_EQ(ignored->text(), TestHttpServer::Pattern(0, 100));
}

TEST_F(WebRequestTest, LargeAndTrickledBodiesArriveWhole) {
    constexpr uint64_t kSize = 8u << 20;
    auto big = FetchGet("/bytes?size=" + std::to_string(kSize));
    ASSERT_FALSE(big->isNetworkError()) << big->error();
    ASSERT_EQ(big->data().size(), kSize);
    // Compared inside EXPECT_TRUE to keep 8 MiB of text out of a failure message.
    EXPECT_TRUE(big->text() == TestHttpServer::Pattern(0, kSize));

    // 50 bytes in chunks of 7 arrive as seven full chunks and a last one of a single byte.
    auto slow = FetchGet("/trickle?size=50&chunk=7&ms=5");
    EXPECT_FALSE(slow->isNetworkError()) << slow->error();
    EXPECT_EQ(slow->text(), TestHttpServer::Pattern(0, 50));
}

TEST_F(WebRequestTest, BufferedBodyOverTheLimitIsANetworkErrorWithAnEmptyBody) {
    // Set on the driver, so it holds for requests whose receiver was given no limit of its own,
    // such as those of FetchGet.
    driver().set_maxBufferedBodyBytes(1000);
    auto r = FetchGet("/bytes?size=5000");
    EXPECT_TRUE(r->isNetworkError());
    EXPECT_NE(r->error().find("buffer limit of 1000 bytes"), std::string::npos) << r->error();
    EXPECT_EQ(r->text(), "");
    // Announced within the limit but longer (no trust in Content-Length): still stopped at the limit.
    auto own = WebRequest::Create(server.Url("/trickle?size=3000&chunk=1000&ms=1"), "GET", std::make_shared<BufferReceiver>(2000));
    Fetch(own);
    EXPECT_TRUE(own->isNetworkError());
    // Exactly 1000 bytes still fit a limit of 1000.
    auto fits = FetchGet("/bytes?size=1000");
    EXPECT_FALSE(fits->isNetworkError()) << fits->error();
    EXPECT_EQ(fits->data().size(), 1000u);
}

TEST_F(WebRequestTest, StalledServerWithoutTimeOutWaitsWhileFramesGoOn) {
    auto r = WebRequest::Get(Uri::Parse(server.Url("/stall?size=100&after=10")));
    EXPECT_EQ(r->timeout(), 0);
    auto op = r->SendWebRequest();
    // The frames are counted around 300 ms of waiting. More than 50 of them leaves each under 6 ms
    // on average, which a loop held up by the stalled transfer could not reach.
    int64_t before = t->frameCount();
    FramesFor(t, 300);
    EXPECT_GT(t->frameCount() - before, 50) << "the frame loop never blocks on the transfer";
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(r->downloadedBytes(), 10u);
    EXPECT_EQ(r->responseCode(), 200) << "known once the status line arrived";
    EXPECT_EQ(driver().inFlight(), 1u);
    // Disposing a request in flight ends it as an abort. Operation, error text and in-flight count
    // are checked with no frame in between, and the request's results can still be read
    // afterwards.
    r->Dispose();
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(r->isNetworkError());
    EXPECT_EQ(r->error(), "Request aborted");
    EXPECT_EQ(driver().inFlight(), 0u);
}

TEST_F(WebRequestTest, InactivityAndTotalLimitsEndStalledTransfers) {
    auto slow = WebRequest::Get(Uri::Parse(server.Url("/stall?size=100&after=10")));
    // After the first 10 bytes nothing more comes, so the rate falls below 1 byte per second for 1
    // second and the transfer is ended.
    slow->SetLowSpeedLimit(1, 1);
    Fetch(slow);
    EXPECT_TRUE(slow->isNetworkError());

    auto timed = WebRequest::Get(Uri::Parse(server.Url("/stall?size=100&after=10")));
    // Limits the whole transfer to one second, whether bytes arrive or not.
    timed->set_timeout(1);
    EXPECT_EQ(timed->timeout(), 1);
    Fetch(timed);
    EXPECT_TRUE(timed->isNetworkError());
    EXPECT_NE(timed->error().find("timed out"), std::string::npos) << timed->error();
}

// The operation is taken by value, so the suspended coroutine keeps it. The bool behind resumed
// must outlive the task.
tasks::Task<void> AwaitSend(std::shared_ptr<http::WebRequestAsyncOperation> op, bool* resumed) {
    co_await op;
    *resumed = true;
}

// The address is taken by value because callers pass a temporary, to which a reference would
// dangle once the coroutine suspends. The request is a local of the coroutine and so lives until
// its text has been read.
tasks::Task<std::string> FetchText(std::string url) {
    auto r = WebRequest::Get(Uri::Parse(url));
    co_await r->SendWebRequest();
    co_return r->text();
}

TEST_F(WebRequestTest, AbortEndsTheRequestAndWakesATask) {
    auto r = WebRequest::Get(Uri::Parse(server.Url("/stall?size=100&after=0")));
    auto op = r->SendWebRequest();
    bool taskResumed = false;
    auto task = AwaitSend(op, &taskResumed);
    FramesFor(t, 50);
    EXPECT_FALSE(taskResumed);
    // No frame runs between this call and the checks, so the waiting task has to be resumed inside
    // Abort.
    r->Abort();
    EXPECT_TRUE(taskResumed);
    EXPECT_TRUE(r->isNetworkError());
    EXPECT_FALSE(op->KeepWaiting());
    // An aborted request has still been sent: it cannot be sent again, nor can its settings be
    // changed.
    EXPECT_THROW(r->SendWebRequest(), engine::InvalidOperationException);
    EXPECT_THROW(r->set_timeout(3), engine::InvalidOperationException);
}

// Exists only to have a component on which a routine can be started.
class Host : public engine::Component {};

// Yielding the operation suspends the routine until that is done. out and frame are references, so
// the variables behind them must live as long as the routine runs.
engine::Iterator YieldingRoutine(std::shared_ptr<WebRequest> r, std::string& out, int64_t& frame) {
    co_yield r->SendWebRequest();
    out = r->text();
    frame = engine::Current().frameCount();
}

TEST_F(WebRequestTest, RoutinesAndTasksResumeWhenTheSendCompletes) {
    server.Serve("r", "routine body");
    auto host = engine::SceneObject::Create("host")->AddComponent<Host>();
    std::string routineText;
    // -1 stands for "not yet resumed". The routine writes its text first and the frame count last,
    // so a count of 0 or more means that the text is there.
    int64_t frame = -1;
    host->StartRoutine(YieldingRoutine(WebRequest::Get(Uri::Parse(server.Url("/files/r"))), routineText, frame));

    auto task = FetchText(server.Url("/files/r"));
    ASSERT_TRUE(FramesUntil(t, [&] { return frame >= 0 && task.IsCompleted(); }));
    EXPECT_EQ(routineText, "routine body");
    EXPECT_EQ(task.GetResult(), "routine body");
}

TEST_F(WebRequestTest, SinkHandlerStreamsAndMayStop) {
    std::string got;
    // This value and the status of 0 are ones the answer does not have, so the checks fail if the
    // second callback is never called.
    int64_t announced = -2;
    long status = 0;
    // The first callback takes the chunks, the second hears status and length before the body.
    // Returning false from either ends the transfer as a network error, each with its own message.
    auto sink = std::make_shared<SinkReceiver>(
        [&](std::span<const uint8_t> c) {
            got.append(reinterpret_cast<const char*>(c.data()), c.size());
            return true;
        },
        [&](long code, int64_t length) {
            status = code;
            announced = length;
            return true;
        });
    auto r = Fetch(WebRequest::Create(server.Url("/bytes?size=300000"), "GET", sink));
    EXPECT_FALSE(r->isNetworkError());
    EXPECT_EQ(status, 200) << "the handler learns the status with the length";
    EXPECT_EQ(announced, 300000);
    EXPECT_TRUE(got == TestHttpServer::Pattern(0, 300000));

    // A handler that takes only some answers refuses the others from the status it is given.
    auto picky = std::make_shared<SinkReceiver>([](std::span<const uint8_t>) { return true; },
                                                [](long code, int64_t) { return code == 200; });
    // The refusal outweighs the status: a 404 would otherwise be an HTTP error, but here the
    // request ends as a network error with the receiver's message.
    auto refused = Fetch(WebRequest::Create(server.Url("/status/404?body=nope"), "GET", picky));
    EXPECT_TRUE(refused->isNetworkError());
    EXPECT_EQ(refused->error(), "The receiver refused the response body");

    // The second callback may be left out, and then any status is accepted. This receiver gives up
    // at its first chunk.
    auto stopper = std::make_shared<SinkReceiver>([](std::span<const uint8_t>) { return false; });
    auto stopped = Fetch(WebRequest::Create(server.Url("/bytes?size=300000"), "GET", stopper));
    EXPECT_TRUE(stopped->isNetworkError());
    EXPECT_EQ(stopped->error(), "The receiver stopped the transfer");
}

TEST_F(WebRequestTest, ReceiveBufferBoundsTheChunksHandedToTheHandler) {
    // libcurl hands at most its buffer's size per call; the request passes the size it was given,
    // clamped to what libcurl takes.
    struct Case {
        long asked;
        long kept;
    };
    // 4096 is kept, 100 is raised to 1024 and 64 MiB is lowered to 10 MiB. 0 stays 0 and names no
    // size, so no bound is checked for it below.
    for (Case c : {Case{4096, 4096}, Case{100, 1024}, Case{0, 0}, Case{long{64} << 20, long{10} << 20}}) {
        SCOPED_TRACE(c.asked);
        size_t largest = 0;
        std::string got;
        auto sink = std::make_shared<SinkReceiver>([&](std::span<const uint8_t> chunk) {
            largest = std::max(largest, chunk.size());
            got.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            return true;
        });
        auto r = WebRequest::Create(server.Url("/bytes?size=300000"), "GET", sink);
        r->set_receiveBufferBytes(c.asked);
        // The clamped value can be read back at once, before the request is sent.
        EXPECT_EQ(r->receiveBufferBytes(), c.kept);
        Fetch(r);
        EXPECT_FALSE(r->isNetworkError()) << r->error();
        EXPECT_TRUE(got == TestHttpServer::Pattern(0, 300000));
        if (c.kept > 0) {
            EXPECT_LE(largest, static_cast<size_t>(c.kept));
        }
        // The size is fixed once the request has been sent, even after it has finished.
        EXPECT_THROW(r->set_receiveBufferBytes(8192), engine::InvalidOperationException);
    }
}

class FileHandlerTest : public WebRequestTest {
protected:
    // Made from the engine's data folder. The members of the base class are constructed first, so
    // t is ready when this initializer runs.
    std::filesystem::path target = t.data().path() / "dl" / "file.bin";
    void SetUp() override {
        std::filesystem::create_directories(target.parent_path());
        t.data().Write("dl/file.bin", "old content");
    }
    // Counts every entry in the target's folder, so a leftover partial file is noticed whatever
    // its name. 1 means that the target is alone.
    size_t FilesInFolder() const {
        size_t n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(target.parent_path())) ++n;
        return n;
    }
};

TEST_F(FileHandlerTest, SuccessReplacesTheTarget) {
    auto r = Fetch(WebRequest::Create(server.Url("/bytes?size=70000"), "GET", std::make_shared<FileReceiver>(target)));
    EXPECT_FALSE(r->isNetworkError()) << r->error();
    EXPECT_TRUE(testing_support::ReadFile(target) == TestHttpServer::Pattern(0, 70000));
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(FileHandlerTest, FailuresLeaveTheTargetAsItWasAndNoPartialFile) {
    // One case each for an HTTP error whose body arrives whole, a connection closed in mid-body,
    // and a body shorter than announced. The 404 matters most: its body is complete, yet must not
    // replace the file.
    const char* paths[] = {"/status/404?body=nope", "/close?size=100000&after=1000", "/lie?declared=5000&actual=10"};
    for (const char* p : paths) {
        SCOPED_TRACE(p);
        auto r = Fetch(WebRequest::Create(server.Url(p), "GET", std::make_shared<FileReceiver>(target)));
        EXPECT_TRUE(r->isNetworkError() || r->isHttpError());
        EXPECT_EQ(testing_support::ReadFile(target), "old content");
        EXPECT_EQ(FilesInFolder(), 1u);
    }
    auto aborted = WebRequest::Create(server.Url("/stall?size=100&after=50"), "GET", std::make_shared<FileReceiver>(target));
    aborted->SendWebRequest();
    // Lets the 50 bytes arrive before the request is disposed, so that there is partial data to
    // clear away.
    FramesUntil(t, [&] { return aborted->downloadedBytes() == 50; });
    aborted->Dispose();
    // No frame has run since Dispose, so the clean-up has to be done by the time that call
    // returns.
    EXPECT_EQ(testing_support::ReadFile(target), "old content");
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(FileHandlerTest, AFileThatCannotBeWrittenIsANetworkError) {
    auto missingFolder = t.data().path() / "no" / "such" / "folder" / "f.bin";
    auto r = Fetch(WebRequest::Create(server.Url("/bytes?size=10"), "GET", std::make_shared<FileReceiver>(missingFolder)));
    EXPECT_TRUE(r->isNetworkError());
    EXPECT_NE(r->error().find("Cannot create"), std::string::npos) << r->error();
    // The receiver does not create missing folders on its own.
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
    // The target is a folder: the rename fails after a complete transfer.
    auto folderTarget = t.data().path() / "dl" / "sub";
    // The inner folder makes the target a directory with content, which a file cannot replace by a
    // rename. It also shows below that the failed attempt removed nothing.
    std::filesystem::create_directories(folderTarget / "inner");
    auto rename = Fetch(WebRequest::Create(server.Url("/bytes?size=10"), "GET", std::make_shared<FileReceiver>(folderTarget)));
    EXPECT_TRUE(rename->isNetworkError());
    EXPECT_NE(rename->error().find("Cannot rename"), std::string::npos) << rename->error();
    EXPECT_TRUE(std::filesystem::is_directory(folderTarget / "inner"));
}

TEST_F(FileHandlerTest, TheBodyGoesThroughTheFileSystemItIsGiven) {
    files::MemoryFileSystem memory;
    // The memory file system starts without the target's folder, and the receiver would not create
    // it.
    memory.CreateFolders(target.parent_path());
    auto r = Fetch(WebRequest::Create(server.Url("/bytes?size=70000"), "GET", std::make_shared<FileReceiver>(target, memory)));
    EXPECT_FALSE(r->isNetworkError()) << r->error();
    const std::string body = memory.ReadText(target);
    EXPECT_TRUE(body == TestHttpServer::Pattern(0, 70000));
    // The same path on disk still has its old text, which shows that the body went to the memory
    // file system alone.
    EXPECT_EQ(testing_support::ReadFile(target), "old content");

    // A fault of that file system ends the request as a network error naming it.
    memory.FailWrites(target);
    auto failed = Fetch(WebRequest::Create(server.Url("/bytes?size=10"), "GET", std::make_shared<FileReceiver>(target, memory)));
    EXPECT_TRUE(failed->isNetworkError());
    EXPECT_NE(failed->error().find("injected write failure"), std::string::npos) << failed->error();
    // The content left by the first, successful request must outlast the failed write.
    EXPECT_EQ(memory.ReadText(target), body);
}

TEST_F(WebRequestTest, SetUpErrorsAreRaised) {
    auto r = WebRequest::Create(server.Url("/x"));
    EXPECT_THROW(r->set_method("DELETE"), engine::ArgumentException);
    EXPECT_THROW(r->SetRequestHeader("Bad Name", "v"), engine::ArgumentException);
    // A line break inside a value would end the header and start another one on the wire, so the
    // value is refused when it is set.
    EXPECT_THROW(r->SetRequestHeader("X", "a\r\nInjected: yes"), engine::ArgumentException);
    r->set_timeout(30);
    EXPECT_EQ(r->timeout(), 30);
    r->Dispose();
    // A disposed request throws another exception than one that was already sent, which gives
    // InvalidOperationException.
    EXPECT_THROW(r->SendWebRequest(), engine::ObjectDisposedException);
}

// Request and operation are held outside the engine's block, so their final state can be read once
// the engine is gone. No frame can run by then, which leaves the abort to the engine's
// destruction.
TEST(WebRequestEngineTest, EngineGoingAwayAbortsRequestsInFlight) {
    TestHttpServer server;
    std::shared_ptr<WebRequest> r;
    std::shared_ptr<http::WebRequestAsyncOperation> op;
    {
        TestEngine t;
        r = WebRequest::Get(Uri::Parse(server.Url("/stall?size=10&after=1")));
        op = r->SendWebRequest();
        // Runs frames for 50 ms so that the transfer is under way when the engine goes.
        FramesFor(t, 50);
    }
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(r->isNetworkError());
    EXPECT_EQ(r->error(), "Request aborted");
}

TEST_F(WebRequestTest, ManyParallelRequestsComplete) {
    std::vector<std::shared_ptr<WebRequest>> rs;
    for (int i = 0; i < 40; ++i) {
        // The sizes run from 1000 to 1039, so a body delivered to the wrong request would show in
        // its length.
        rs.push_back(WebRequest::Get(Uri::Parse(server.Url("/bytes?size=" + std::to_string(1000 + i)))));
        // The returned operation is dropped. The request completes all the same, and isDone on the
        // request itself is what the wait below looks at.
        rs.back()->SendWebRequest();
    }
    ASSERT_TRUE(FramesUntil(t, [&] {
        for (auto& r : rs)
            if (!r->isDone()) return false;
        return true;
    }));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(rs[i]->text(), TestHttpServer::Pattern(0, 1000 + i));
}

}  // namespace
