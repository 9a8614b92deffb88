/*
 * Starts a private nginx on a free loopback port and stops it again. The constructor creates a
 * temporary prefix and calls Start with up to five candidate ports; Start writes the
 * configuration, forks and polls until the port accepts a connection. pid_ and port_ are set only
 * on success, so pid_ tells the constructor's loop and the destructor whether a server is running.
 */
#include "support/NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

const char* const kNginxPaths[] = {"/usr/sbin/nginx", "/usr/bin/nginx"};

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed before nginx binds, so another process can take the port in between; that is why the
// constructor tries several. Returns 0 on failure.
int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool Connectable(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool NginxServer::Available() {
    for (auto* p : kNginxPaths)
        if (::access(p, X_OK) == 0) return true;
    return false;
}

// The root is made absolute because nginx resolves a relative one against its own prefix, not the
// test's working directory.
NginxServer::NginxServer(std::filesystem::path root, std::string throttledPrefix)
    : root_(std::filesystem::absolute(root)), throttledPrefix_(std::move(throttledPrefix)) {
    std::random_device rd;
    prefix_ = std::filesystem::temp_directory_path() / ("halcyra-test-nginx-" + std::to_string(rd()));
    std::filesystem::create_directories(prefix_ / "logs");
    std::filesystem::create_directories(prefix_ / "tmp");
    for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt)
        if (int port = FreeLoopbackPort()) Start(port);
    if (pid_ <= 0) {
        // A constructor that throws gets no destructor call, so the prefix is removed here.
        std::error_code ec;
        std::filesystem::remove_all(prefix_, ec);
        throw std::runtime_error("nginx did not start");
    }
}

NginxServer::~NginxServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(prefix_, ec);
}

std::string NginxServer::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

bool NginxServer::Start(int port) {
    auto tmp = (prefix_ / "tmp").string();
    {
        // The inner scope closes the stream, so the whole configuration is on disk before nginx
        // reads it.
        std::ofstream conf(prefix_ / "nginx.conf");
        // With no daemon and no master process, the forked pid is the server itself, which is what
        // kill and waitpid need.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log " << (prefix_ / "logs" / "error.log").string()
             << " error;\npid " << (prefix_ / "nginx.pid").string() << ";\nevents { worker_connections 256; }\n"
             << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 100000;\n"
             << "  client_body_temp_path " << tmp << ";\n  proxy_temp_path " << tmp << ";\n  fastcgi_temp_path " << tmp
             << ";\n  uwsgi_temp_path " << tmp << ";\n  scgi_temp_path " << tmp << ";\n"
             << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root_.string() << ";\n";
        // alias replaces the matched prefix, so with "/slow/" a request for /slow/a.bin reads
        // a.bin from the root.
        if (!throttledPrefix_.empty())
            conf << "    location " << throttledPrefix_ << " { alias " << root_.string() << "/; limit_rate 1k; }\n";
        conf << "  }\n}\n";
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        // execl returns only on failure, so the loop moves on to the next path.
        for (auto* p : kNginxPaths) ::execl(p, "nginx", "-p", prefix_.c_str(), "-c", (prefix_ / "nginx.conf").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) return false;
    // Up to 500 tries 10 ms apart, about 5 seconds.
    for (int i = 0; i < 500; ++i) {
        if (Connectable(port)) {
            pid_ = pid;
            port_ = port;
            return true;
        }
        int status = 0;
        // WNOHANG returns 0 while the child runs; a match means it has exited and is already
        // reaped, so no kill follows.
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;  // exited (port taken?): try another
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return false;
}

}  // namespace testing_support
