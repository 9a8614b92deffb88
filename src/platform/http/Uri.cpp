/*
 * Turns URL text into a Uri by letting libcurl parse it and reading the parts back. A unique_ptr
 * owns the parser handle, so the throw on rejected text frees it too.
 */
#include "platform/http/Uri.h"

#include <curl/curl.h>

#include <memory>

#include "platform/base/Exception.h"

namespace http {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string Part(CURLU* u, CURLUPart part) {
    char* out = nullptr;
    // A missing part gives an empty string.
    if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return {};
    std::string s(out);
    curl_free(out);
    return s;
}

}  // namespace

Uri Uri::Parse(std::string_view text) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) throw engine::UriFormatException("Invalid URI: the URL parser could not be created");
    // The view need not end in a zero byte, which the C call needs.
    std::string owned(text);
    // No default scheme: a text without one is not an absolute URL.
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, owned.c_str(), 0);
    if (rc != CURLUE_OK)
        throw engine::UriFormatException("Invalid URI: " + std::string(curl_url_strerror(rc)) + " (\"" + owned + "\")");
    Uri uri;
    uri.text_ = Part(u.get(), CURLUPART_URL);
    uri.scheme_ = Part(u.get(), CURLUPART_SCHEME);
    uri.host_ = Part(u.get(), CURLUPART_HOST);
    return uri;
}

}  // namespace http
