/*
 * Runs a cpp-httplib server whose routes give good and deliberately faulty answers. Listen builds
 * a fresh server, registers the routes, binds and starts the accept thread; Outage calls it again
 * for the same port, and the recorded requests and registered files outlive the restart because
 * they are kept outside the server object. Handlers run on pool threads, record their request
 * first, and share those two collections with the public calls under one mutex. Slow routes sleep
 * in Wait, which watches the stop flag, so Stop can end them before it joins the threads.
 */
#include "support/TestHttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace testing_support {
namespace {

uint64_t Num(const httplib::Request& req, const char* key, uint64_t fallback = 0) {
    // An absent parameter gives the fallback, while text that does not start with a number makes
    // stoull throw.
    if (!req.has_param(key)) return fallback;
    return std::stoull(req.get_param_value(key));
}

std::string Lower(std::string s) {
    // Taking unsigned char keeps bytes above 0x7F from reaching tolower as negative values, which
    // is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// Bytes depend on the absolute offset, so a part fetched from K equals the same slice of the full
// body. Byte 0 is 3, byte 1 is 134 and byte 256 is (33536 + 7 + 3) & 0xFF = 10; the block term 7
// makes a shift by exactly 256 visible too.
std::string TestHttpServer::Pattern(uint64_t offset, uint64_t size) {
    std::string s(size, '\0');
    for (uint64_t i = 0; i < size; ++i) s[i] = static_cast<char>(PatternByte(offset + i));
    return s;
}

TestHttpServer::TestHttpServer() {
    port_ = Listen(0);
    if (port_ <= 0) throw std::runtime_error("test server: cannot bind a loopback port");
}

int TestHttpServer::Listen(int port) {
    server_ = std::make_unique<httplib::Server>();
    // A stalled handler holds its pool thread, so the pool has to be wide enough for the
    // connections a test keeps open at once. The library owns the returned queue.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_->set_keep_alive_max_count(1000);
    // Idle keep-alive connections hold a server thread; a short wait lets Stop() finish soon even
    // when a client still holds one.
    server_->set_keep_alive_timeout(1);
    Routes();
    // bind_to_port answers with a bool and bind_to_any_port with the port or -1; both are brought
    // to one form, a port above 0 or a failure.
    int bound = port > 0 ? (server_->bind_to_port("127.0.0.1", port) ? port : -1) : server_->bind_to_any_port("127.0.0.1");
    if (bound <= 0) return bound;
    // A failed bind has returned by now, so this thread exists only for a server that owns its
    // port.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket listens already (connections queue); wait until the accept loop runs, bounded.
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

TestHttpServer::~TestHttpServer() { Stop(); }

void TestHttpServer::Stop() {
    // Raised first: handlers and the outage thread see it in Wait and return, otherwise the joins
    // below could hang on a /stall without ms. The outage thread is joined before server_ is
    // touched because it may be replacing it through Listen.
    stopping_ = true;
    if (outage_.joinable()) outage_.join();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

void TestHttpServer::Outage(std::chrono::milliseconds length) {
    // An earlier outage has to finish first, since its thread assigns server_ and thread_, and
    // assigning over a joinable std::thread ends the process.
    if (outage_.joinable()) outage_.join();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    outage_ = std::thread([this, length] {
        // False means that Stop came during the pause, so the server stays down.
        if (!Wait(static_cast<int>(length.count()))) return;
        // The old socket's port may take a moment to be free again.
        for (int i = 0; i < 200 && !stopping_; ++i) {
            // 200 tries with 5 ms between them give the port about a second; a stop ends the tries
            // earlier.
            if (Listen(port_) > 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

std::string TestHttpServer::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

void TestHttpServer::Serve(const std::string& name, std::string body, std::string contentType, int status) {
    std::lock_guard lock(mutex_);
    // A second call with the same name replaces body, type and status together.
    files_[name] = {std::move(body), std::move(contentType), status};
}

std::vector<TestHttpServer::RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t TestHttpServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool TestHttpServer::Wait(int ms) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    while (!stopping_) {
        // The loop tests the stop flag before the deadline, so a wait that has run out still
        // returns false once the server stops.
        if (ms >= 0 && std::chrono::steady_clock::now() >= until) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void TestHttpServer::Record(const void* r) {
    // The header declares only httplib::Server, hence the untyped pointer; callers must pass an
    // httplib::Request.
    const auto& req = *static_cast<const httplib::Request*>(r);
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    // The map holds one value per name, so of a header sent twice the last one visited stays.
    for (auto& [k, v] : req.headers) rec.headers[Lower(k)] = v;
    rec.body = req.body;
    rec.time = std::chrono::steady_clock::now();
    // Locked for the append only; the copies above are made without holding up other handlers.
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(rec));
}

void TestHttpServer::Routes() {
    auto& s = *server_;
    s.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        File file;
        {
            std::lock_guard lock(mutex_);
            auto it = files_.find(req.matches[1].str());
            if (it == files_.end()) {
                res.status = 404;
                res.set_content("no such file", "text/plain");
                return;
            }
            // Copied so that the response is filled without the lock and a Serve call meanwhile
            // cannot change it halfway.
            file = it->second;
        }
        // A 200 is left unset, so that the library can choose between 200 and 206 for a Range
        // request; another status goes out as registered.
        if (file.status != 200) res.status = file.status;
        res.set_content(file.body, file.contentType);
    });
    s.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        res.status = std::stoi(req.matches[1].str());
        res.set_content(req.has_param("body") ? req.get_param_value("body") : "", "text/plain");
    });
    s.Get("/delay", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        if (!Wait(static_cast<int>(Num(req, "ms")))) return;
        res.set_content("delayed", "text/plain");
    });
    s.Get("/bytes", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        res.set_content(Pattern(0, Num(req, "size")), "application/octet-stream");
    });
    s.Get("/bytes-norange", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        // Forget the parsed Range so the server sends the whole body with 200.
        const_cast<httplib::Request&>(req).ranges.clear();
        res.set_content(Pattern(0, Num(req, "size")), "application/octet-stream");
    });
    s.Get("/stall", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        // Capped at size, so the first part never runs past the announced length.
        uint64_t size = Num(req, "size"), after = std::min(Num(req, "after"), size);
        // A missing ms becomes -1, which Wait treats as endless.
        int ms = req.has_param("ms") ? static_cast<int>(Num(req, "ms")) : -1;
        res.status = 200;
        // The library calls the provider again with the offset reached until size bytes are out.
        // With size=10 and after=4 the first call sends bytes 0 to 3; the second starts at 4,
        // waits and sends 4 to 9.
        res.set_content_provider(size, "application/octet-stream", [this, size, after, ms](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < after) {
                auto part = Pattern(offset, after - offset);
                return sink.write(part.data(), part.size());
            }
            if (!Wait(ms)) return false;
            auto rest = Pattern(offset, size - offset);
            return sink.write(rest.data(), rest.size());
        });
    });
    s.Get("/close", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        uint64_t size = Num(req, "size"), after = std::min(Num(req, "after"), size);
        res.status = 200;
        // With size=10 and after=4 the first call sends four bytes and the second returns false,
        // six short of the announced length.
        res.set_content_provider(size, "application/octet-stream", [after](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= after) return false;  // the server drops the connection
            auto part = Pattern(offset, after - offset);
            return sink.write(part.data(), part.size());
        });
    });
    s.Get("/lie", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        uint64_t declared = Num(req, "declared"), actual = Num(req, "actual");
        res.status = 200;
        // declared=10, actual=4 stops short at offset 4; declared=4, actual=10 writes all ten in
        // the first call, six more than announced.
        res.set_content_provider(declared, "application/octet-stream", [actual](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= actual) return false;
            auto body = Pattern(offset, actual - offset);
            return sink.write(body.data(), body.size());
        });
    });
    s.Get("/trickle", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        // A chunk of 0 is raised to 1, since an empty write would never move the offset on.
        uint64_t size = Num(req, "size"), chunk = std::max<uint64_t>(1, Num(req, "chunk", 1));
        int ms = static_cast<int>(Num(req, "ms"));
        res.status = 200;
        res.set_content_provider(size, "application/octet-stream", [this, size, chunk, ms](size_t offset, size_t, httplib::DataSink& sink) {
            // No wait before the first chunk: size=10 and chunk=4 give 4, 4 and 2 bytes with two
            // waits between them.
            if (offset > 0 && !Wait(ms)) return false;
            auto part = Pattern(offset, std::min<uint64_t>(chunk, size - offset));
            return sink.write(part.data(), part.size());
        });
    });
    s.Get("/badrange", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        uint64_t size = Num(req, "size");
        std::string range = req.get_header_value("Range");
        // A missing header reads as an empty string and fails this prefix test, so the request
        // gets the whole body.
        if (range.rfind("bytes=", 0) != 0) {
            res.set_content(Pattern(0, size), "application/octet-stream");
            return;
        }
        // stoull stops at the dash, so "bytes=4-" gives 4. A start past the end is cut to size and
        // leaves an empty body.
        uint64_t from = std::min<uint64_t>(std::stoull(range.substr(6)), size);
        // The answer's own Content-Range, whatever was asked; the server library must not redo it.
        const_cast<httplib::Request&>(req).ranges.clear();
        res.status = 206;
        // The default claims the whole range even when the body starts later: size=10 with
        // "bytes=4-" sends bytes 4 to 9 under "bytes 0-9/10".
        res.set_header("Content-Range", req.has_param("range") ? req.get_param_value("range")
                                                               : "bytes 0-" + std::to_string(size - 1) + "/" + std::to_string(size));
        res.set_content(Pattern(from, size - from), "application/octet-stream");
    });
    s.Get(R"(/redirect/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        // The number is the count of 302 hops: /redirect/2 leads through /redirect/1 to the body
        // at /redirect/0.
        int n = std::stoi(req.matches[1].str());
        if (n <= 0) {
            res.set_content("redirected", "text/plain");
            return;
        }
        res.set_redirect("/redirect/" + std::to_string(n - 1), 302);
    });
    s.Get("/loop", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        res.set_redirect("/loop", 302);
    });
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        nlohmann::json j;
        j["method"] = req.method;
        // A default-constructed json is null, which keeps a missing header apart from an empty
        // one.
        j["contentType"] = req.has_header("Content-Type") ? nlohmann::json(req.get_header_value("Content-Type")) : nlohmann::json();
        j["body"] = req.body;
        j["headers"] = nlohmann::json::object();
        for (auto& [k, v] : req.headers) j["headers"][Lower(k)] = v;
        j["parts"] = nlohmann::json::array();
        for (auto& [name, part] : req.files)
            j["parts"].push_back({{"name", part.name}, {"filename", part.filename}, {"contentType", part.content_type}, {"content", part.content}});
        // dump() throws for strings that are not valid UTF-8, so this route takes text bodies
        // only.
        res.set_content(j.dump(), "application/json");
    };
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Get("/echo", echo);
    s.Put(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        res.status = std::stoi(req.matches[1].str());
    });
    s.Post(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        Record(&req);
        res.status = std::stoi(req.matches[1].str());
        res.set_content(req.has_param("body") ? req.get_param_value("body") : "", "text/plain");
    });
}

}  // namespace testing_support

// ThreadSanitizer: Debian's cpp-httplib is a prebuilt (uninstrumented) library, so the sanitizer does
// not see the synchronisation inside its thread pool and reports its workers' memory accesses as
// races. Ignore accesses made from inside that library only; everything of ours stays checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
