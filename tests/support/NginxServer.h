#pragma once
// nginx on loopback for integration tests: serves a folder as it is (Range requests answered with
// 206, as a static resource server does). The constructor writes its own configuration under a
// temporary prefix, starts nginx in the foreground on a free 127.0.0.1 port (a few ports are tried)
// and waits until it accepts connections; the destructor stops it and removes the prefix.
// Available() is false when Debian's nginx is not installed (tests skip then). With a throttled
// prefix (for example "/slow/"), the same folder is also served below it at 1 KiB a second, for
// transfers that must stay in flight.
//
// Threads: one owner thread.
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace testing_support {

class NginxServer {
public:
    static bool Available();
    // Raises std::runtime_error when nginx cannot be started.
    explicit NginxServer(std::filesystem::path root, std::string throttledPrefix = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;

private:
    bool Start(int port);
    std::filesystem::path root_;
    std::string throttledPrefix_;
    std::filesystem::path prefix_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace testing_support
