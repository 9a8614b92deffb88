#pragma once
// A devserver child process for tests, and a tiny loopback HTTP client of the tests' own.
// (Kept apart from the launcher's headers: the HTTP library's TLS headers declare a global UI.)
#include <map>
#include <string>
#include <vector>

#include "support/Process.h"

namespace testing_support {

struct HttpReply {
    bool ok = false;  // a response arrived
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// GET (or HEAD) of `path` on 127.0.0.1:`port` with 5-second time-outs.
HttpReply HttpRequest(int port, const std::string& method, const std::string& path,
                      const std::map<std::string, std::string>& headers = {});

// Starts build/bin/devserver with "--port 0" and `args`, and waits (bounded) for its bound port.
class DevServer {
public:
    explicit DevServer(std::vector<std::string> args);
    ~DevServer() { Stop(); }
    // 0 when the server did not report a port.
    int port() const { return port_; }
    std::string output() { return child_.output(); }
    // SIGTERM, then the exit code (-1 when it did not exit normally).
    int Stop();
    HttpReply Get(const std::string& path, const std::map<std::string, std::string>& headers = {}) const {
        return HttpRequest(port_, "GET", path, headers);
    }
    HttpReply Head(const std::string& path) const { return HttpRequest(port_, "HEAD", path); }

private:
    ChildProcess child_;
    int port_ = 0;
};

}  // namespace testing_support
