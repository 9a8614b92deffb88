// Requests to the dev server: the input is sent as it is, as the bytes of one connection, to the dev
// server's routes (apps/devserver/Server.h) listening on 127.0.0.1, and the answer is read back.
//
// The server serves a folder beside which lies a file with a secret text, and answers the gate API
// from a config of two areas, builds, a whitelist and a refusal. Besides "no crash" it checks:
// - the server answers every connection and closes it (within 10 s), and keeps answering;
//   (the sending side is closed after the input, so that the server sees its end at once);
// - what comes back is HTTP/1.1 responses, the first with a status from 100 to 599;
// - nothing outside the served folder is ever sent (the secret text never appears);
// - the first response, when it answers the gate API, is a JSON object with an integer ret and st and a
//   text errorMessage; with ret 0 its data names a configured area, has no "{port}" left in its
//   addresses and says whether the account is whitelisted;
// - the first response, when it is a file of the folder (200) or a part of one (206 with a single
//   Content-Range), holds exactly those bytes of that file, and a Content-Range never passes the
//   file's end; an unsatisfiable range (416 with a Content-Range) names the size of a file of the folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "apps/devserver/GateConfig.h"
#include "apps/devserver/Server.h"
#include "platform/json/Json.h"
#include "support/FuzzSupport.h"
#include "support/TestEngine.h"

namespace {

const char* kSecret = "SECRET-4e1f9a0c-beside-the-served-folder";

const char* kConfig = R"({
  "hotResUrl": "http://127.0.0.1:{port}/res/{0}/Android",
  "areas": [
    {"areaId": 1, "areaUrls": ["127.0.0.1:9001"], "serverState": 2,
     "configVersionUrl": "http://127.0.0.1:{port}/cfg/version_%s.json", "preloadList": ["p1"], "preloadListHigh": ["h1"]},
    {"areaId": 2, "areaUrls": [], "hotResUrl": "http://area2/{port}/"}
  ],
  "builds": [{"buildNo": 1800}, {"buildNo": 1801, "hotResUrl": "http://build1801:{port}/"}, {"buildNo": 1799}],
  "whitelist": ["vip", "a&b c"],
  "refusals": [{"buildNo": 1799, "ret": 3, "errorMessage": "维护中"}]
})";

// The server, made once and never torn down (its threads run until the process ends).
struct Fixture {
    testing_support::TempDir root;
    devserver::GateConfig config;
    std::map<std::string, std::string> files;  // path below the folder -> bytes
    httplib::Server server;
    std::atomic<int> port{0};
    std::thread thread;

    Fixture() {
        root.Write("secret.txt", kSecret);
        root.Write("packages-secret.txt", kSecret);  // shares the folder's name as a prefix
        std::string bundle;
        for (int i = 0; i < 5000; ++i) bundle += static_cast<char>((i * 7 + i / 251) & 0xFF);
        files = {{"Main/Main.version", "1.0.3"},
                 {"Main/Main_1.0.3.manifest", R"({"package":"Main","version":"1.0.3","bundles":[]})"},
                 {"Main/ui.bundle", bundle},
                 {"index.html", "<html>packages</html>"},
                 {"Main/a b%20c.txt", "name with a blank and a percent sign"}};
        for (auto& [path, bytes] : files) root.Write("packages/" + path, bytes);
        config = json::Mapper::FromJson<devserver::GateConfig>(kConfig);
        devserver::Routes routes;
        routes.config = &config;
        routes.packages = root.path() / "packages";
        routes.boundPort = &port;
        FUZZ_CHECK(devserver::SetUpRoutes(server, routes), "the routes are set up");
        server.set_read_timeout(2, 0);
        server.set_write_timeout(2, 0);
        port = server.bind_to_any_port("127.0.0.1");
        FUZZ_CHECK(port > 0, "the server binds a loopback port");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
};

// Sends the bytes on a new connection, closes the sending side and reads until the server closes.
std::optional<std::string> Exchange(int port, const uint8_t* data, size_t size) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(fd >= 0, std::string("a socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    int connected = -1;
    for (int attempt = 0; attempt < 50 && connected != 0; ++attempt) {
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (connected != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FUZZ_CHECK(connected == 0, std::string("the server takes connections: ") + std::strerror(errno));
    // The server may answer and close before it has read everything: a failed send is no fault.
    for (size_t sent = 0; sent < size;) {
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool closed = false;
    char buf[65536];
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) closed = true;  // a reset after the answer counts as the end too
        else answer.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!closed) return std::nullopt;
    return answer;
}

struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The first response of the answer; its body as far as Content-Length says (none after a HEAD).
// The connection's sending side is closed right after the input, and the server library stops writing
// once it sees that (it checks the peer before each write): a response may end before its body has
// come, which `complete` says.
Response FirstResponse(const std::string& answer, bool head, bool& complete) {
    Response r;
    FUZZ_CHECK(answer.rfind("HTTP/1.1 ", 0) == 0, "the answer is no HTTP/1.1 response: " + answer.substr(0, 200));
    const size_t lineEnd = answer.find("\r\n");
    FUZZ_CHECK(lineEnd != std::string::npos && lineEnd >= 12, "status line: " + answer.substr(0, 200));
    r.status = std::atoi(answer.substr(9, 3).c_str());
    FUZZ_CHECK(r.status >= 100 && r.status <= 599, "status " + answer.substr(9, 3));
    const size_t headersEnd = answer.find("\r\n\r\n");
    FUZZ_CHECK(headersEnd != std::string::npos, "the first response's header ends: " + answer.substr(0, 400));
    for (size_t at = lineEnd + 2; at < headersEnd;) {
        size_t end = answer.find("\r\n", at);
        const std::string line = answer.substr(at, end - at);
        const size_t colon = line.find(':');
        FUZZ_CHECK(colon != std::string::npos, "header line: " + line);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        r.headers[Lower(line.substr(0, colon))] = value;
        at = end + 2;
    }
    complete = true;
    if (!head && r.headers.count("content-length")) {
        const size_t length = std::stoul(r.headers["content-length"]);
        complete = answer.size() >= headersEnd + 4 + length;
        r.body = answer.substr(headersEnd + 4, length);
    }
    return r;
}

void CheckGateAnswer(const Fixture& f, const Response& r) {
    json::Json j;
    FUZZ_CHECK(fuzz_support::Accepts([&] { j = json::ParseDocument(r.body); }) && j.is_object(),
               "the gate answer is a JSON object: " + r.body);
    FUZZ_CHECK(j.contains("ret") && j["ret"].is_number_integer() && j.contains("st") && j["st"].is_number_integer() &&
                   j.contains("errorMessage") && j["errorMessage"].is_string(),
               "ret, st and errorMessage: " + r.body);
    if (j["ret"] != 0) return;
    FUZZ_CHECK(j.contains("data") && j["data"].is_object(), "an accepted answer has data: " + r.body);
    const auto& d = j["data"];
    FUZZ_CHECK(d["areaId"] == 1 || d["areaId"] == 2, "the area is a configured one: " + r.body);
    FUZZ_CHECK(d["isInWhitelist"].is_boolean(), "isInWhitelist: " + r.body);
    for (const char* key : {"hotResUrl", "configVersionUrl"})
        FUZZ_CHECK(d[key].is_string() && d[key].get<std::string>().find("{port}") == std::string::npos &&
                       (d[key] == "" || d[key].get<std::string>().find(std::to_string(f.port.load())) != std::string::npos),
                   std::string(key) + " names the bound port: " + r.body);
}

void CheckFileAnswer(const Fixture& f, const Response& r) {
    if (r.status == 416) {
        // A Range header the library cannot read is answered 416 before any route sees it, without a
        // Content-Range; one that it reads but no byte of the file satisfies names the file's size.
        auto range = r.headers.find("content-range");
        if (range == r.headers.end()) return;
        FUZZ_CHECK(range->second.rfind("bytes */", 0) == 0, "an unsatisfiable range names the file's size only: " + range->second);
        bool known = false;
        for (const auto& [path, bytes] : f.files) known = known || range->second == "bytes */" + std::to_string(bytes.size());
        FUZZ_CHECK(known, "a 416 that names no file's size: " + range->second);
        return;
    }
    if (r.status == 200) {
        bool known = false;
        for (const auto& [path, bytes] : f.files) known = known || r.body == bytes;
        FUZZ_CHECK(known, "a 200 body that is no file of the folder: " + r.body.substr(0, 200));
        return;
    }
    auto range = r.headers.find("content-range");
    if (range == r.headers.end()) return;  // several ranges come as multipart/byteranges
    unsigned long long first = 0, last = 0, total = 0;
    FUZZ_CHECK(std::sscanf(range->second.c_str(), "bytes %llu-%llu/%llu", &first, &last, &total) == 3 && first <= last &&
                   last < total,
               "Content-Range: " + range->second);
    bool known = false;
    for (const auto& [path, bytes] : f.files)
        known = known || (bytes.size() == total && bytes.compare(first, last - first + 1, r.body) == 0);
    FUZZ_CHECK(known, "a 206 body that is no part of a file of the folder: " + range->second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* f = new Fixture();  // never destroyed: the server's threads outlive the run
    const auto answer = Exchange(f->port, data, size);
    FUZZ_CHECK(answer.has_value(), "the server neither answered nor closed the connection within 10 s");
    FUZZ_CHECK(answer->find(kSecret) == std::string::npos, "a file outside the served folder was sent");
    if (answer->empty()) return 0;  // nothing that reads as a request line: closed without an answer
    const std::string input(reinterpret_cast<const char*>(data), size);
    bool complete = false;
    const Response first = FirstResponse(*answer, input.rfind("HEAD ", 0) == 0, complete);
    if (!complete) return 0;
    auto type = first.headers.find("content-type");
    if (first.status == 200 && type != first.headers.end() && type->second.rfind("application/json", 0) == 0) {
        CheckGateAnswer(*f, first);
    } else if ((first.status == 200 || first.status == 206 || first.status == 416) && input.rfind("GET ", 0) == 0) {
        CheckFileAnswer(*f, first);
    }
    return 0;
}
