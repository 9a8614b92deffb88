#pragma once
// A loopback HTTP server for tests (cpp-httplib on 127.0.0.1, an ephemeral port), with faults to
// inject. Started by the constructor, stopped by Stop() or the destructor; every wait inside a
// handler ends early when the server stops, so stopping never hangs on a stalled response.
//
// Routes (query values are decimal numbers unless said otherwise):
//   /files/<name>                       a body registered with Serve(); Range requests get 206
//                                       (when served with 200)
//   /status/<code>?body=TEXT            that status with TEXT as the body (text/plain)
//   /delay?ms=N                         waits N ms before the headers, then "delayed"
//   /bytes?size=N                       N pattern bytes (PatternByte), honours Range (206 / 416)
//   /bytes-norange?size=N               N pattern bytes, always 200 with the whole body (ignores Range)
//   /stall?size=N&after=K&ms=M          sends K of N bytes, stalls M ms (until stopped when absent),
//                                       then the rest
//   /close?size=N&after=K               announces N bytes, sends K, closes the connection
//   /lie?declared=D&actual=A            announces Content-Length D, sends A bytes (A > D: too long)
//   /trickle?size=N&chunk=C&ms=M        N bytes in chunks of C with M ms between them
//   /badrange?size=N&range=TEXT         N pattern bytes; a request with "Range: bytes=K-" gets 206 with
//                                       "Content-Range: TEXT" (default "bytes 0-<N-1>/N") and bytes K..N-1
//   /redirect/<n>                       302 to /redirect/<n-1>; /redirect/0 answers "redirected"
//   /loop                               302 to itself
//   /echo (POST, PUT, GET)              JSON {"method", "contentType" (null when absent), "body",
//                                       "headers": {lower-case name: value}, "parts": [{"name",
//                                       "filename", "contentType", "content"}] for multipart forms}
// HEAD works on every GET route (headers only).
//
// requests() records each request that reached a handler (method, path, target, headers, body, the
// time it arrived).
//
// Outage(length) stops the server at once (new connections are refused; requests in flight finish
// first, so a stalled one holds it up) and listens again on the same port after `length`; it returns
// once the server is down.
//
// Threads: handlers run on the server's own threads; the public calls may come from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace testing_support {

class TestHttpServer {
public:
    struct RecordedRequest {
        std::string method;
        std::string path;
        std::string target;  // the request target as sent: path and query, not decoded
        std::map<std::string, std::string> headers;  // lower-case names
        std::string body;
        std::chrono::steady_clock::time_point time;
    };

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;
    // Serves `body` at /files/<name> with `status`.
    void Serve(const std::string& name, std::string body, std::string contentType = "application/octet-stream", int status = 200);
    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;
    void Stop();
    void Outage(std::chrono::milliseconds length);

    // Byte i of every generated body.
    static uint8_t PatternByte(uint64_t i) { return static_cast<uint8_t>((i * 131 + (i >> 8) * 7 + 3) & 0xFF); }
    static std::string Pattern(uint64_t offset, uint64_t size);

private:
    void Routes();
    // A new server with the routes, bound to `port` (0: a free one); returns the port.
    int Listen(int port);
    // Sleeps `ms` (forever when negative) or until the server stops; false when it stopped.
    bool Wait(int ms) const;
    void Record(const void* request);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::thread outage_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    struct File {
        std::string body;
        std::string contentType;
        int status = 200;
    };
    std::map<std::string, File> files_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace testing_support
