/*
 * Sends single HTTP requests to a loopback port and runs a devserver child whose port is read from
 * its own output. The constructor polls that output until the port is known or the tries run out.
 * Stopping sends SIGTERM first and then blocks until the child has ended.
 */
#include "support/DevServerProcess.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include <httplib.h>

namespace testing_support {

HttpReply HttpRequest(int port, const std::string& method, const std::string& path,
                      const std::map<std::string, std::string>& headers) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    c.set_read_timeout(5);
    httplib::Headers h(headers.begin(), headers.end());
    auto res = method == "HEAD" ? c.Head(path.c_str(), h) : c.Get(path.c_str(), h);
    HttpReply r;
    // Without a response the reply keeps ok false and status 0.
    if (!res) return r;
    r.ok = true;
    r.status = res->status;
    r.body = res->body;
    for (auto& [k, v] : res->headers) r.headers[k] = v;
    return r;
}

namespace {

std::vector<std::string> WithFreePort(std::vector<std::string> args) {
    // Port 0 makes the system choose a free port.
    args.insert(args.begin(), {"--port", "0"});
    return args;
}

}  // namespace

DevServer::DevServer(std::vector<std::string> args) : child_("devserver", WithFreePort(std::move(args))) {
    // Wait (at most about 5 seconds) for the line that names the bound port.
    const std::string listening = "listening on http://127.0.0.1:";
    for (int i = 0; i < 500 && port_ == 0; ++i) {
        std::string out = output();
        size_t at = out.find(listening);
        size_t end = at == std::string::npos ? at : out.find('/', at + listening.size());
        if (end != std::string::npos) port_ = std::stoi(out.substr(at + listening.size(), end - at - listening.size()));
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int DevServer::Stop() {
    child_.Signal(SIGTERM);
    return child_.Wait();
}

}  // namespace testing_support
