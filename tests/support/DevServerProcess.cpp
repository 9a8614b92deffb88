/*
 * Runs the devserver binary as a child process and talks to it over loopback HTTP. The constructor
 * forks, sends the child's stdout and stderr into one pipe and starts a reader thread that gathers
 * the text in output_ under mutex_. It then polls that text for the bound port, which later
 * requests use. Stop ends the child first, because the reader finishes only when the pipe reaches
 * its end.
 */
#include "support/DevServerProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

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
    // No response leaves the defaults, ok false and status 0, so a test can tell this from an HTTP
    // error status.
    if (!res) return r;
    r.ok = true;
    r.status = res->status;
    r.body = res->body;
    // A header sent more than once keeps only its last value here.
    for (auto& [k, v] : res->headers) r.headers[k] = v;
    return r;
}

DevServer::DevServer(std::vector<std::string> args) {
    args.insert(args.begin(), {"--port", "0"});
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::string prog = std::string(HALCYRA_BIN_DIR) + "/devserver";
        std::vector<char*> argv{prog.data()};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its own write end, or read would never return 0 and the join in Stop
    // would hang.
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0) {
            std::lock_guard lock(mutex_);
            output_.append(buf, static_cast<size_t>(n));
        }
    });
    // Wait (at most about 5 seconds) for the line that names the bound port.
    const std::string listening = "listening on http://127.0.0.1:";
    for (int i = 0; i < 500 && port_ == 0; ++i) {
        std::string out = output();
        size_t at = out.find(listening);
        // Requiring the '/' after the digits keeps a half-arrived line from being parsed: "...:41"
        // waits until "...:41873/" is there.
        size_t end = at == std::string::npos ? at : out.find('/', at + listening.size());
        if (end != std::string::npos) port_ = std::stoi(out.substr(at + listening.size(), end - at - listening.size()));
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string DevServer::output() {
    std::lock_guard lock(mutex_);
    return output_;
}

int DevServer::Stop() {
    // A repeated call, such as the destructor after an explicit Stop, returns the stored code.
    if (pid_ <= 0) return exit_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    reader_.join();
    close(fd_);
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_;
}

}  // namespace testing_support
