#include "apps/devserver/Server.h"

#include <chrono>
#include <map>
#include <optional>
#include <system_error>

namespace devserver {
namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The size of the regular file that `path` (the decoded request path) names inside `folder`, as the
// static folder serves it ("/" and ".../" name index.html); nothing for any other path.
std::optional<uint64_t> ServedFileSize(const std::filesystem::path& folder, const std::string& path) {
    if (folder.empty() || path.empty() || path.front() != '/') return std::nullopt;
    std::filesystem::path rel = std::filesystem::path(path.substr(1) + (path.back() == '/' ? "index.html" : "")).lexically_normal();
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return std::nullopt;
    std::error_code ec;
    const auto file = folder / rel;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    return size;
}

// The requested ranges made to fit a file of `size` bytes, as absolute first and last bytes; the
// ranges no byte of the file satisfies are left out.
httplib::Ranges FittingRanges(const httplib::Ranges& asked, uint64_t size) {
    httplib::Ranges out;
    const auto end = static_cast<ssize_t>(size);
    for (auto [first, last] : asked) {
        if (first < 0) {  // the last `last` bytes
            if (last <= 0 || end == 0) continue;
            out.emplace_back(last >= end ? 0 : end - last, end - 1);
        } else if (first < end) {
            out.emplace_back(first, last < 0 || last >= end ? end - 1 : last);
        }
    }
    return out;
}

}  // namespace

bool SetUpRoutes(httplib::Server& server, const Routes& routes) {
    if (routes.log) {
        server.set_logger([log = routes.log](const httplib::Request& req, const httplib::Response& res) {
            log(req.method + " " + req.target + " -> " + std::to_string(res.status));
        });
    }
    if (!routes.packages.empty()) {
        if (!std::filesystem::is_directory(routes.packages)) return false;
        if (!server.set_mount_point("/", routes.packages.string())) return false;
    }
    // The library writes a part's Content-Range from the range as asked, not as served: "bytes=499-99499"
    // of a 5000-byte file came back as "bytes 499-99499/5000" over bytes 499 to 4999, and a range past
    // the end as itself instead of "bytes */5000". Ranges are made to fit the file before it is served
    // (the request is the library's own object, handed over as const); an answer that is no file is
    // sent whole, as a server may.
    server.set_pre_routing_handler([packages = routes.packages](const httplib::Request& req, httplib::Response& res) {
        if (req.ranges.empty()) return httplib::Server::HandlerResponse::Unhandled;
        auto& ranges = const_cast<httplib::Ranges&>(req.ranges);
        const auto size = ServedFileSize(packages, req.path);
        if (!size) {
            ranges.clear();
            return httplib::Server::HandlerResponse::Unhandled;
        }
        ranges = FittingRanges(ranges, *size);
        if (!ranges.empty()) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(*size));
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/api/gm/sys/versions", [config = routes.config, port = routes.boundPort](const httplib::Request& req,
                                                                                         httplib::Response& res) {
        std::map<std::string, std::string> query;
        for (auto& [k, v] : req.params) query.emplace(k, v);
        res.set_content(Answer(*config, query, port->load(), NowMs()), "application/json; charset=utf-8");
    });
    return true;
}

}  // namespace devserver
