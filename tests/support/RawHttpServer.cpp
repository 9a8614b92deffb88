/*
 * Serves canned bytes over plain POSIX sockets and does no HTTP parsing beyond looking for the
 * blank line that ends a head. The constructor binds and listens before it starts the worker
 * thread, which polls the listener, accepts one client at a time and hands it to Answer. The
 * worker and the public calls share the answer and the recorded heads under one mutex. An atomic
 * flag, tested between short polls, ends the loops, and Stop joins the worker before it closes the
 * listener.
 */
#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace testing_support {
namespace {

// Tested before each read, so a head can end up longer by almost one buffer: 65,535 bytes held
// plus 4,096 read gives 69,631.
constexpr size_t kMaxHead = 64 * 1024;

// Waits until `fd` is readable, at most `ms`; false on a time-out or an error.
bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR) continue;
        // A hang-up or a socket error also makes poll return 1; the recv or accept that follows
        // then reports it.
        return n > 0;
    }
}

}  // namespace

RawHttpServer::RawHttpServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("raw server: cannot make a socket");
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below overwrites addr with the chosen
    // one.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listener_);
        throw std::runtime_error("raw server: cannot listen on a loopback port");
    }
    port_ = ntohs(addr.sin_port);
    // Started last: listener_ and port_ are set by now, and a throw above leaves no thread to
    // join.
    thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() { Stop(); }

void RawHttpServer::Stop() {
    stopping_ = true;
    // The join has to come before the close, because Serve polls listener_ until it sees the flag.
    // A second call finds no joinable thread and a listener of -1, so it does nothing.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
}

std::string RawHttpServer::boundAddress() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // After Stop the descriptor is -1, the call fails and the result is an empty string.
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text) ? std::string(text) : std::string();
}

std::string RawHttpServer::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

void RawHttpServer::SetAnswer(std::string answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<std::string> RawHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t RawHttpServer::connections() const {
    std::lock_guard lock(mutex_);
    // Counts recorded heads, so a connection appears here only once Answer has finished reading
    // from it.
    return requests_.size();
}

void RawHttpServer::Serve() {
    while (!stopping_) {
        // The 20 ms limit bounds how long a stop goes unnoticed while no client connects.
        if (!Readable(listener_, 20)) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Answer(client);
        ::close(client);
    }
}

void RawHttpServer::Answer(int client) {
    std::string head;
    char buffer[4096];
    while (head.size() < kMaxHead && head.find("\r\n\r\n") == std::string::npos && !stopping_) {
        // Silence, a closed peer or an error ends the reading, but the connection is still
        // recorded, with a partial or empty head, and still answered.
        if (!Readable(client, 500)) break;
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
    }
    std::string answer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
        // Copied so that the sends run without the lock; a SetAnswer during a slow send affects
        // later connections only.
        answer = answer_;
    }
    size_t sent = 0;
    while (sent < answer.size() && !stopping_) {
        // MSG_NOSIGNAL turns a vanished client into an error here instead of a SIGPIPE that would
        // end the test process. send may take fewer bytes than offered, hence the running offset.
        ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(client, SHUT_WR);
    // Drop what the client still sends (a request body), so that closing with unread bytes does not
    // reset the connection before the client has read the answer.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!stopping_ && std::chrono::steady_clock::now() < until && Readable(client, 20)) {
        if (::recv(client, buffer, sizeof buffer, 0) <= 0) break;
    }
}

}  // namespace testing_support
