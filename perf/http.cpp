// HTTP client throughput and per-frame cost, against nginx on loopback (so the server is not what is
// measured). The benchmark starts nginx with its own configuration under a temporary prefix on a free
// loopback port and stops it at the end.
//   BM_Download10Parallel  10 bodies of 32 MiB at once through the client (frames back to back,
//                          buffered handlers); bytes_per_second
//   BM_RawCurlMulti        the same 10 downloads with a plain libcurl multi loop into buffers
//   BM_FramePoll/N         one engine HTTP step with N requests in flight (0: idle; 100: transfers
//                          that nginx paces at 1 KiB/s, none completing during the run)
// Goal: BM_Download10Parallel at 0.9x BM_RawCurlMulti or better; BM_FramePoll/0 under 1 us, and
// BM_FramePoll/100 never blocking (microseconds, not milliseconds).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/http/HttpDriver.h"
#include "platform/http/WebRequest.h"

namespace {

constexpr size_t kBodySize = size_t{32} << 20;
constexpr int kParallel = 10;

int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    int port = ntohs(addr.sin_port);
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

// nginx in the foreground (no daemon, no master process) under a temporary prefix; one instance for
// the whole run.
class Nginx {
public:
    Nginx() {
        std::random_device rd;
        prefix_ = std::filesystem::temp_directory_path() / ("halcyra-bench-nginx-" + std::to_string(rd()));
        std::filesystem::create_directories(prefix_ / "html");
        std::filesystem::create_directories(prefix_ / "logs");
        {
            std::ofstream body(prefix_ / "html" / "body.bin", std::ios::binary);
            std::string chunk(1 << 20, '\0');
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
            for (size_t i = 0; i < kBodySize / chunk.size(); ++i) body.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) Start(FreeLoopbackPort());
        if (pid_ <= 0) throw std::runtime_error("nginx did not start (is Debian's nginx installed?)");
    }
    ~Nginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(prefix_, ec);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void Start(int port) {
        std::ofstream conf(prefix_ / "nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\nerror_log " << (prefix_ / "logs" / "error.log").string()
             << " error;\npid " << (prefix_ / "nginx.pid").string() << ";\nevents { worker_connections 1024; }\n"
             << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 100000;\n"
             << "  client_body_temp_path " << (prefix_ / "tmp").string() << ";\n"
             << "  proxy_temp_path " << (prefix_ / "tmp").string() << ";\n  fastcgi_temp_path " << (prefix_ / "tmp").string()
             << ";\n  uwsgi_temp_path " << (prefix_ / "tmp").string() << ";\n  scgi_temp_path " << (prefix_ / "tmp").string() << ";\n"
             << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << (prefix_ / "html").string() << ";\n"
             << "    location /slow/ { alias " << (prefix_ / "html").string() << "/; limit_rate 1k; }\n  }\n}\n";
        conf.close();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::execlp("nginx", "nginx", "-p", prefix_.c_str(), "-c", (prefix_ / "nginx.conf").c_str(), static_cast<char*>(nullptr));
            ::execl("/usr/sbin/nginx", "nginx", "-p", prefix_.c_str(), "-c", (prefix_ / "nginx.conf").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 500; ++i) {
            if (Connectable(port)) {
                pid_ = pid;
                port_ = port;
                return;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return;  // exited (port taken?): try another
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::path prefix_;
    pid_t pid_ = -1;
    int port_ = 0;
};

Nginx& Server() {
    static Nginx nginx;
    return nginx;
}

struct BenchEngine {
    std::filesystem::path folder;
    std::unique_ptr<engine::Engine> engine;
    BenchEngine() {
        std::random_device rd;
        folder = std::filesystem::temp_directory_path() / ("halcyra-bench-http-" + std::to_string(rd()));
        std::filesystem::create_directories(folder);
        engine::EngineOptions opt;
        opt.contentFolder = folder;
        opt.dataFolder = folder;
        opt.clock = std::make_shared<engine::ManualClock>();
        engine = std::make_unique<engine::Engine>(std::move(opt));
    }
    ~BenchEngine() {
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_Download10Parallel(benchmark::State& state) {
    std::string url = Server().Url("/body.bin");
    BenchEngine be;
    for (auto _ : state) {
        std::vector<std::shared_ptr<http::WebRequest>> requests;
        for (int i = 0; i < kParallel; ++i) {
            requests.push_back(http::WebRequest::Get(http::Uri::Parse(url)));
            requests.back()->SendWebRequest();
        }
        for (;;) {
            be.engine->Step(1.0 / 60.0);
            bool all = true;
            for (auto& r : requests) all = all && r->isDone();
            if (all) break;
        }
        for (auto& r : requests)
            if (r->isNetworkError() || r->data().size() != kBodySize) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kParallel * static_cast<int64_t>(kBodySize));
}
BENCHMARK(BM_Download10Parallel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    auto* buffer = static_cast<std::vector<uint8_t>*>(user);
    buffer->insert(buffer->end(), data, data + size * count);
    return size * count;
}

void BM_RawCurlMulti(benchmark::State& state) {
    std::string url = Server().Url("/body.bin");
    CURLM* multi = curl_multi_init();
    for (auto _ : state) {
        std::vector<std::vector<uint8_t>> buffers(kParallel);
        std::vector<CURL*> easies;
        for (int i = 0; i < kParallel; ++i) {
            CURL* e = curl_easy_init();
            curl_easy_setopt(e, CURLOPT_URL, url.c_str());
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &AppendBody);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, &buffers[i]);
            curl_multi_add_handle(multi, e);
            easies.push_back(e);
        }
        int running = 1;
        while (running) {
            curl_multi_perform(multi, &running);
            int left = 0;
            while (curl_multi_info_read(multi, &left)) {
            }
        }
        for (auto* e : easies) {
            curl_multi_remove_handle(multi, e);
            curl_easy_cleanup(e);
        }
        for (auto& b : buffers)
            if (b.size() != kBodySize) state.SkipWithError("download failed");
    }
    curl_multi_cleanup(multi);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kParallel * static_cast<int64_t>(kBodySize));
}
BENCHMARK(BM_RawCurlMulti)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_FramePoll(benchmark::State& state) {
    int inFlight = static_cast<int>(state.range(0));
    BenchEngine be;
    auto& driver = be.engine->GetService<http::HttpDriver>();
    // Requests that stay in flight: nginx sends /slow/ bodies at 1 KiB a second.
    std::vector<std::shared_ptr<http::WebRequest>> requests;
    for (int i = 0; i < inFlight; ++i) {
        auto sink = std::make_shared<http::SinkReceiver>([](std::span<const uint8_t>) { return true; });
        requests.push_back(http::WebRequest::Create(Server().Url("/slow/body.bin"), "GET", sink));
        requests.back()->SendWebRequest();
    }
    for (auto _ : state) driver.Step();
    state.counters["in_flight_at_end"] = static_cast<double>(driver.inFlight());
    for (auto& r : requests) r->Dispose();
}
BENCHMARK(BM_FramePoll)->Arg(0)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
