#pragma once
// A loopback server that answers every connection with the same raw bytes (status line, headers and
// body exactly as given, however malformed), then closes the connection: for answers no HTTP library
// would write. It listens on 127.0.0.1 only, on an ephemeral port; the constructor starts it, Stop()
// or the destructor stops it.
//
// Each connection: the request head is read (up to its blank line, at most 64 KiB, or until the client
// stops sending for a moment), the answer is written, the sending side is shut down, and what the
// client still sends meanwhile is read and dropped (until it pauses for 20 ms, at most 2 s), so that
// the client sees the whole answer and then the end of the connection.
//
// Threads: one thread of its own serves the connections one after another; the public calls may come
// from any thread.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class RawHttpServer {
public:
    explicit RawHttpServer(std::string answer = {});
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return port_; }
    // The address the listening socket is bound to, as text ("127.0.0.1").
    std::string boundAddress() const;
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path = "/") const;
    // The bytes every later connection is answered with.
    void SetAnswer(std::string answer);
    // The request heads received so far, in order.
    std::vector<std::string> requests() const;
    size_t connections() const;
    void Stop();

private:
    void Serve();
    void Answer(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string answer_;
    std::vector<std::string> requests_;
};

}  // namespace testing_support
