// How the client reads answers that are not what a well-behaved server sends, against a loopback
// server that answers raw bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/WebRequest.h"
#include "support/HttpTestSupport.h"
#include "support/RawHttpServer.h"
#include "support/TestEngine.h"

using http::WebRequest;
using testing_support::FramesUntil;
using testing_support::RawHttpServer;
using testing_support::TestEngine;

namespace {

struct Answered {
    std::shared_ptr<WebRequest> request;
    bool done = false;
};

class HttpAnswersTest : public ::testing::Test {
protected:
    RawHttpServer server;  // declared first: the engine (and its connections) goes before the server
    TestEngine t;

    // A GET answered with `answer`, run until it is done.
    Answered Fetch(const std::string& answer) {
        server.SetAnswer(answer);
        Answered a;
        a.request = WebRequest::Get(http::Uri::Parse(server.Url("/x")));
        auto op = a.request->SendWebRequest();
        a.done = FramesUntil(t, [&] { return op->isDone(); });
        return a;
    }
};

// One status everywhere: libcurl's reading of the status line. A status outside 100 to 599 is no
// HTTP answer at all.
TEST_F(HttpAnswersTest, TheStatusIsLibcurlsReadingAndOnlyHttpStatusesCountAsAnswers) {
    struct Case {
        const char* name;
        std::string answer;
        long status;
        bool networkError;
        bool httpError;
        std::string errorPart;
    } cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab", 200, false, false, ""},
        {"a version libcurl does not know", "HTTP/x 206 Partial Content\r\nContent-Length: 2\r\n\r\nab", 200, false, false, ""},
        {"two blanks before the status", "HTTP/1.1  206 Partial Content\r\nContent-Length: 2\r\n\r\nab", 206, false, false, ""},
        {"status 999", "HTTP/1.1 999 Odd\r\nContent-Length: 2\r\n\r\nab", 999, true, false, "999"},
        {"status 600", "HTTP/1.0 600 Odd\r\nContent-Length: 2\r\n\r\nab", 600, true, false, "600"},
        {"a reason of the server's own", "HTTP/1.1 404 Gone Fishing\r\nContent-Length: 2\r\n\r\nab", 404, false, true,
         "HTTP/1.1 404 Not Found"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = Fetch(c.answer);
        ASSERT_TRUE(a.done);
        auto& r = *a.request;
        EXPECT_EQ(r.responseCode(), c.status);
        EXPECT_EQ(r.isNetworkError(), c.networkError) << r.error();
        EXPECT_EQ(r.isHttpError(), c.httpError) << r.error();
        if (c.errorPart.empty()) {
            EXPECT_EQ(r.error(), "");
            EXPECT_EQ(r.text(), "ab");
        } else {
            EXPECT_NE(r.error().find(c.errorPart), std::string::npos) << r.error();
        }
        if (c.networkError) {
            EXPECT_EQ(r.text(), "") << "no body is handed out from what is no answer";
        }
    }
}

TEST_F(HttpAnswersTest, AHeaderLineWithABareCrIsRefused) {
    for (std::string line : {"X-A: 1\rInjected: 2", "X-A: 1\r", "\rX-A: 1"}) {
        SCOPED_TRACE(line);
        auto a = Fetch("HTTP/1.1 200 OK\r\n" + line + "\r\nContent-Length: 2\r\n\r\nab");
        ASSERT_TRUE(a.done);
        EXPECT_TRUE(a.request->isNetworkError());
        EXPECT_NE(a.request->error().find("bare CR"), std::string::npos) << a.request->error();
        EXPECT_EQ(a.request->GetResponseHeader("Injected"), std::nullopt);
        EXPECT_EQ(a.request->text(), "");
    }
}

// The headers handed out are the final response's, as libcurl read them, tidied: no header without a
// name, no blanks around names and values, no line end in a value.
TEST_F(HttpAnswersTest, HeadersAreTheFinalResponsesWithoutNamelessOnesOrLineEnds) {
    struct Case {
        const char* name;
        std::string answer;
        std::vector<std::pair<std::string, std::optional<std::string>>> headers;
    } cases[] = {
        {"nameless and spaced", "HTTP/1.1 200 OK\r\n: nameless\r\nX-Spaced : v\r\nX-B: w\r\nContent-Length: 2\r\n\r\nab",
         {{"X-Spaced", "v"}, {"X-B", "w"}}},
        // Lone LFs end lines (they are no bare CRs); libcurl gives an empty value so ended as "\n".
        {"lines ended by LF", "HTTP/1.1 200 OK\nX-A: 1\nX-Empty:\nContent-Length: 2\n\nab", {{"X-A", "1"}, {"X-Empty", ""}}},
        {"after an interim answer",
         "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nX-Final: 2\r\nContent-Length: 2\r\n\r\nab",
         {{"X-Interim", std::nullopt}, {"X-Final", "2"}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = Fetch(c.answer);
        ASSERT_TRUE(a.done);
        ASSERT_FALSE(a.request->isNetworkError()) << a.request->error();
        EXPECT_EQ(a.request->responseCode(), 200);
        EXPECT_EQ(a.request->text(), "ab");
        for (auto& [name, value] : a.request->responseHeaders()) {
            EXPECT_FALSE(name.empty()) << value;
            EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << name;
        }
        for (auto& [name, value] : c.headers) EXPECT_EQ(a.request->GetResponseHeader(name), value) << name;
    }
}

}  // namespace
