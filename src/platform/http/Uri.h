#pragma once
// Absolute URLs checked by libcurl's URL parser.
//
// Uri::Parse accepts only an absolute URL (a scheme and, for http and https, a host); it keeps the
// parser's normalised text. Parse raises engine::UriFormatException with the parser's message for
// any text the parser rejects (relative paths, empty text, bad ports, spaces ...). Which schemes a
// request may use is the client's business (WebRequest.h): Parse accepts "ftp://host/" as a URL.
//
// Threads: any.
#include <string>
#include <string_view>

namespace http {

class Uri {
public:
    static Uri Parse(std::string_view text);

    const std::string& absoluteUri() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }

private:
    Uri() = default;
    std::string text_;
    std::string scheme_;
    std::string host_;
};

}  // namespace http
