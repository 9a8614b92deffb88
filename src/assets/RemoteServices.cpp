#include "assets/RemoteServices.h"

namespace Halcyra::Core {
namespace {

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    size_t start = 0;
    for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out += to;
    }
    out.append(text, start, std::string::npos);
    return out;
}

// Replaces every match of the pattern `folder` + "[a-zA-Z0-9]+/" (ASCII letters and digits), leftmost
// first and without overlap, with `folder` + "public/": a hand-written form of that regular
// expression (the standard library's regex cannot be built warning-free in every configuration).
std::string ReplaceFolderSegment(const std::string& url, const std::string& folder) {
    auto isAlnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    std::string out;
    size_t pos = 0;
    while (pos < url.size()) {
        size_t at = url.find(folder, pos);
        if (at == std::string::npos) break;
        size_t end = at + folder.size();
        while (end < url.size() && isAlnum(url[end])) ++end;
        if (end > at + folder.size() && end < url.size() && url[end] == '/') {
            out.append(url, pos, at - pos);
            out += folder + "public/";
            pos = end + 1;
        } else {
            out.append(url, pos, at + 1 - pos);
            pos = at + 1;
        }
    }
    out.append(url, pos, std::string::npos);
    return out;
}

}  // namespace

std::string RemoteServices::PublicFolderRewrite(const std::string& url) {
    if (url.find("zq_client_world") != std::string::npos) return ReplaceFolderSegment(url, "zq_client_world/");
    if (url.find("zq_client") != std::string::npos) return ReplaceFolderSegment(url, "zq_client/");
    return url;
}

std::string RemoteServices::VersionFolderRewrite(const std::string& url) {
    if (url.find("zq_client_world") != std::string::npos)
        return ReplaceAll(url, "/zq_client_world/", "/version/zq_client_world/");
    if (url.find("zq_client") != std::string::npos) return ReplaceAll(url, "/zq_client/", "/version/zq_client/");
    return url;
}

std::string RemoteServices::GetRemoteMainURL(const std::string& fileName) {
    return PublicFolderRewrite(_defaultHostServer + "/" + fileName);
}

std::string RemoteServices::GetRemoteFallbackURL(const std::string& fileName) {
    return PublicFolderRewrite(_fallbackHostServer + "/" + fileName);
}

std::string RemoteServices::GetRemoteVersionURL(const std::string& fileName) {
    return VersionFolderRewrite(_defaultHostServer + "/" + fileName);
}

std::string RemoteServices::GetRemoteFallbackVersionURL(const std::string& fileName) {
    return VersionFolderRewrite(_fallbackHostServer + "/" + fileName);
}

}  // namespace Halcyra::Core
