// Local dev server for the demo and the tests: answers the gate API from a config file (see
// GateConfig.h) and serves a folder of packed packages as a static server (GET with Range, HEAD).
// Binds 127.0.0.1 only. Usage: devserver [--config FILE] [--packages DIR] [--port N]
// --port 0 takes a free port; the bound port is printed as "devserver: listening on http://127.0.0.1:N/".
// Exits 1 with one line when the port is taken or the options or config cannot be used.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "apps/devserver/GateConfig.h"
#include "apps/devserver/Server.h"
#include "platform/base/Exception.h"

namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr int kDefaultPort = 7888;

const char* kUsage =
    "usage: devserver [--config FILE] [--packages DIR] [--port N]\n"
    "  --config FILE   gate answers, areas, builds, whitelist, refusals (format: apps/devserver/GateConfig.h)\n"
    "  --packages DIR  folder served at / (default: the config's \"packages\")\n"
    "  --port N        port on 127.0.0.1 (default 7888; 0 takes a free one)\n";

bool PortInUse(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, kHost, &addr.sin_addr);
    bool inUse = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return inUse;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path configFile, packages;
    int port = kDefaultPort;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "devserver: " << name << " needs a value\n" << kUsage;
                std::exit(1);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--config") {
            configFile = value("--config");
        } else if (a == "--packages") {
            packages = value("--packages");
        } else if (a == "--port") {
            std::string v = value("--port");
            char* end = nullptr;
            long p = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || p < 0 || p > 65535) {
                std::cerr << "devserver: --port takes a number from 0 to 65535, not \"" << v << "\"\n";
                return 1;
            }
            port = static_cast<int>(p);
        } else {
            std::cerr << "devserver: unknown option " << a << "\n" << kUsage;
            return 1;
        }
    }

    devserver::GateConfig config;
    if (!configFile.empty()) {
        try {
            config = devserver::GateConfig::Load(configFile);
        } catch (const engine::Exception& e) {
            std::cerr << "devserver: " << e.what() << "\n";
            return 1;
        }
        if (packages.empty() && !config.packages.empty()) {
            packages = config.packages;
            if (packages.is_relative()) packages = configFile.parent_path() / packages;
        }
    }

    // SIGINT and SIGTERM stop the server from a thread of its own (sigwait), not from a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    // Address reuse only: the library's default also sets port sharing, with which a second
    // server would bind a taken port without notice.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    std::mutex outMutex;
    std::atomic<int> boundPort{port};
    devserver::Routes routes;
    routes.config = &config;
    routes.packages = packages;
    routes.boundPort = &boundPort;
    routes.log = [&](const std::string& line) {
        std::lock_guard lock(outMutex);
        std::cout << "devserver: " << line << std::endl;
    };
    if (!devserver::SetUpRoutes(server, routes)) {
        std::cerr << "devserver: the packages folder " << packages.string() << " does not exist\n";
        return 1;
    }

    if (port == 0) {
        boundPort = server.bind_to_any_port(kHost);
        if (boundPort.load() < 0) {
            std::cerr << "devserver: cannot listen on " << kHost << "\n";
            return 1;
        }
    } else if (!server.bind_to_port(kHost, port)) {
        if (PortInUse(port))
            std::cerr << "devserver: port " << port << " on " << kHost << " is already in use\n";
        else
            std::cerr << "devserver: cannot listen on " << kHost << ":" << port << "\n";
        return 1;
    }
    {
        std::lock_guard lock(outMutex);
        std::cout << "devserver: listening on http://" << kHost << ":" << boundPort.load() << "/" << std::endl;
    }
    std::atomic<bool> signalled{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        signalled = true;
        server.stop();
    });
    bool ok = server.listen_after_bind();
    // Wake the stopper when the server ended on its own (the signal stays blocked, so sigwait takes it).
    if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return ok ? 0 : 1;
}
