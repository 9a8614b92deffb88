/*
 * Runs one HTTP request through a libcurl easy handle. Prepare turns the options into handle
 * settings on the starting thread; libcurl then calls the static callbacks with the object as
 * their user pointer. OnHeader checks lines and publishes the status, and OnWrite passes the body
 * on to the virtual OnResponse and OnData. What goes wrong there is noted in members, which End
 * weighs against libcurl's own result code. End must read status, headers and error text before
 * ReleaseHandles frees the handle, and calls OnEnd last.
 */
#include "platform/http/Transfer.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>

#include "platform/base/Exception.h"
#include "platform/http/NetworkThread.h"

namespace http {
namespace {

// A long because curl_easy_setopt is variadic and reads this option's argument as a long; an int
// could be misread.
constexpr long kMaxRedirects = 10;
constexpr const char* kAborted = "Request aborted";

// Sizes are compared first, so strncasecmp stays within both views, which need not end in a zero
// byte.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A header line as libcurl hands it over, for an error text: control bytes escaped, cut short.
std::string Shown(std::string_view line) {
    // The limit counts input bytes, not output: byte 0x1b becomes the four characters \x1b
    // (kHex[1], kHex[11]), so 120 bytes can grow to 480 characters before the dots.
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : line.substr(0, 120)) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (line.size() > 120) out += "...";
    return out;
}

}  // namespace

const char* StandardReason(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        default: return "Unknown Error";
    }
}

// The prefix is fixed text, whatever protocol version the connection used: 404 gives "HTTP/1.1 404
// Not Found", 418 gives "HTTP/1.1 418 Unknown Error".
std::string HttpErrorText(long status) { return "HTTP/1.1 " + std::to_string(status) + " " + StandardReason(status); }

std::optional<std::string> ResponseHead::Header(std::string_view name) const {
    for (auto& h : headers)
        if (SameName(h.first, name)) return h.second;
    return std::nullopt;
}

// The comparison is exact, so "get" in lower case raises too.
void CheckMethod(const std::string& m) {
    if (m != "GET" && m != "HEAD" && m != "POST" && m != "PUT")
        throw engine::ArgumentException("Unsupported HTTP method '" + m + "' (GET, HEAD, POST or PUT)");
}

// Checks the member, since the parameter has been moved from by the time the body runs.
Transfer::Transfer(TransferOptions options) : options_(std::move(options)) { CheckMethod(options_.method); }

// Frees what is left when End never ran, for instance after Prepare raised halfway; after End the
// pointers are null and this does nothing. OnEnd is not called from here.
Transfer::~Transfer() { ReleaseHandles(); }

engine::Status Transfer::OnResponse(long, int64_t) { return {}; }
engine::Status Transfer::OnData(std::span<const uint8_t>) { return {}; }

// The easy handle goes first because it still refers to the form and the header list, which
// libcurl does not copy. Each pointer is nulled, so a second call is harmless.
void Transfer::ReleaseHandles() {
    if (easy_) {
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
    if (mime_) {
        curl_mime_free(mime_);
        mime_ = nullptr;
    }
    if (headerList_) {
        curl_slist_free_all(headerList_);
        headerList_ = nullptr;
    }
}

void Transfer::Prepare(NetworkThread& network, std::shared_ptr<curl_slist> connectTo) {
    network_ = &network;
    // Kept in a member because libcurl uses the list without copying it; it has to live as long as
    // the handle.
    connectTo_ = std::move(connectTo);
    easy_ = curl_easy_init();
    if (!easy_) throw engine::InvalidOperationException("libcurl could not create a transfer handle");
    const auto& o = options_;
    // Leads from a bare handle back to this object, so the object must outlive the handle.
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_URL, o.url.c_str());
    // Keeps libcurl from using signals for time-outs, which would disturb a process with several
    // threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, curlError_.data());
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    // libcurl notes a body longer than its Content-Length only in its informational text.
    curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &Transfer::OnDebug);
    curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this);
    // Without verbose mode libcurl never calls the debug function, and OnDebug could not set
    // excessBody_.
    curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L);
    if (connectTo_) curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_.get());
    // Zero or a negative number sets nothing here or below, which leaves libcurl's own default in
    // force.
    if (o.timeoutSeconds > 0) curl_easy_setopt(easy_, CURLOPT_TIMEOUT, static_cast<long>(o.timeoutSeconds));
    if (o.connectTimeoutMs > 0) curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, o.connectTimeoutMs);
    if (o.receiveBufferBytes > 0)
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, std::clamp<long>(o.receiveBufferBytes, 1024, CURL_MAX_READ_SIZE));
    // Both numbers are needed: 100 and 30 end a transfer that stays below 100 bytes a second for
    // 30 seconds, while 100 and 0 set no limit.
    if (o.lowSpeedLimit > 0 && o.lowSpeedTime > 0) {
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, o.lowSpeedLimit);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, o.lowSpeedTime);
    }

    bool sendsBody = o.method == "POST" || o.method == "PUT";
    bool ownContentType = false;
    for (auto& h : o.headers) ownContentType = ownContentType || SameName(h.first, "Content-Type");
    auto append = [this](const std::string& line) {
        // On failure curl_slist_append returns null and leaves the old list intact, so headerList_
        // changes only on success and is still freed by ReleaseHandles.
        curl_slist* next = curl_slist_append(headerList_, line.c_str());
        if (!next) throw engine::InvalidOperationException("libcurl could not build the request headers");
        headerList_ = next;
    };
    if (o.method == "HEAD") {
        // A filled form wins over a raw body. POST or PUT with an empty form falls through to the
        // raw branch and, without a body, sends zero bytes.
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (sendsBody && !o.form.empty()) {
        mime_ = curl_mime_init(easy_);
        if (!mime_) throw engine::InvalidOperationException("libcurl could not build the form");
        for (auto& s : o.form) {
            curl_mimepart* part = curl_mime_addpart(mime_);
            curl_mime_name(part, s.name.c_str());
            // The explicit size lets the data hold zero bytes; libcurl copies it into the part.
            curl_mime_data(part, reinterpret_cast<const char*>(s.data.data()), s.data.size());
            if (!s.fileName.empty()) curl_mime_filename(part, s.fileName.c_str());
            if (!s.contentType.empty()) curl_mime_type(part, s.contentType.c_str());
        }
        curl_easy_setopt(easy_, CURLOPT_MIMEPOST, mime_);
        // Replaces just the verb; the request is otherwise built like a form POST.
        if (o.method == "PUT") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "PUT");
    } else if (sendsBody) {
        static const uint8_t kNone = 0;
        const auto* body = o.body.get();
        // An empty body still needs a non-null pointer: given null, libcurl would ask its read
        // callback for the data. The size of 0 keeps kNone itself from being sent.
        const uint8_t* bytes = body && !body->data().empty() ? body->data().data() : &kNone;
        curl_off_t size = body ? static_cast<curl_off_t>(body->data().size()) : 0;
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, size);
        // libcurl does not copy these bytes; options_ holds the body for as long as the handle
        // exists.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, bytes);
        if (o.method == "PUT") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "PUT");
        if (!ownContentType) {
            std::string type = body ? body->contentType() : std::string();
            // "Content-Type:" with nothing after it tells libcurl to send no such header.
            append("Content-Type:" + (type.empty() ? "" : " " + type));
        }
    }
    // Stops libcurl from announcing the body with "Expect: 100-continue" and waiting for the
    // server's answer before sending it.
    if (sendsBody) append("Expect:");
    for (auto& [name, value] : o.headers) append(value.empty() ? name + ":" : name + ": " + value);
    if (headerList_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
}

std::optional<std::string> Transfer::ResponseHeader(std::string_view name) const {
    if (!easy_) return std::nullopt;
    // The C function needs a terminated string, which a string_view does not promise.
    std::string key(name);
    curl_header* h = nullptr;
    // Index 0 is the first header of that name, and -1 picks the last request of a redirect chain.
    if (curl_easy_header(easy_, key.c_str(), 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h) return std::nullopt;
    return std::string(h->value);
}

size_t Transfer::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    // Counted before the callbacks can refuse the chunk. Relaxed order is enough because no other
    // data is published through the counter.
    t->bodyBytes_.fetch_add(n, std::memory_order_relaxed);
    if (!t->bodyBegun_) {
        t->bodyBegun_ = true;
        // Stays -1 when the response announces no length, and OnResponse gets that value.
        curl_off_t length = -1;
        curl_easy_getinfo(t->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        long status = 0;
        curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &status);
        if (engine::Status begun = t->OnResponse(status, static_cast<int64_t>(length)); !begun) {
            t->callbackError_ = begun.message();
            // Any count other than n makes libcurl stop with CURLE_WRITE_ERROR, the code under
            // which End reports callbackError_.
            return 0;
        }
    }
    if (engine::Status taken = t->OnData({reinterpret_cast<const uint8_t*>(data), n}); !taken) {
        t->callbackError_ = taken.message();
        return 0;
    }
    return n;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    std::string_view line(data, n);
    std::string_view content = line;
    // Takes off one LF and one CR, so "X-A: 1\r\n" passes, while "X-A: 1\rX-B: 2\r\n" and a line
    // ending in "\r\r\n" keep a CR and are refused.
    if (content.ends_with('\n')) content.remove_suffix(1);
    if (content.ends_with('\r')) content.remove_suffix(1);
    if (content.find('\r') != std::string_view::npos) {
        t->callbackError_ = "The response holds a header line with a bare CR: \"" + Shown(line) + "\"";
        return 0;
    }
    long status = 0;
    curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &status);
    // Runs for each header line, so during a redirect other threads may read 302 first and 200
    // later.
    t->status_.store(status, std::memory_order_relaxed);
    return n;
}

int Transfer::OnDebug(CURL*, int type, char* data, size_t size, void* self) {
    if (type != CURLINFO_TEXT) return 0;
    std::string_view text(data, size);
    // This relies on the wording of libcurl's message; were it to change, excessBody_ would stay
    // false and End would accept such a body.
    if (text.starts_with("Excess found")) static_cast<Transfer*>(self)->excessBody_ = true;
    return 0;
}

void Transfer::End(int curlCode, bool aborted) {
    TransferResult r;
    r.aborted = aborted;
    r.bodyBytes = bodyBytesSoFar();
    auto code = static_cast<CURLcode>(curlCode);
    long status = 0;
    if (easy_) {
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        // Headers and trailers of the last response, as libcurl parsed them.
        curl_header* prev = nullptr;
        // The headers belong to the easy handle, so they are copied out here, before it is freed.
        while (curl_header* h = curl_easy_nextheader(easy_, CURLH_HEADER | CURLH_TRAILER, -1, prev)) {
            prev = h;
            // libcurl keeps a name's trailing blanks ("X-A : 1") and, for an empty value on a line
            // that ends in a lone LF, the LF as the value; a header without a name is dropped.
            std::string_view name = h->name ? std::string_view(h->name) : std::string_view();
            std::string_view value = h->value ? std::string_view(h->value) : std::string_view();
            auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
            while (!name.empty() && blank(name.back())) name.remove_suffix(1);
            while (!value.empty() && blank(value.back())) value.remove_suffix(1);
            while (!value.empty() && blank(value.front())) value.remove_prefix(1);
            // Reached also by a name made of blanks alone, which the trimming above has emptied.
            if (name.empty()) continue;
            r.response.headers.emplace_back(std::string(name), std::string(value));
        }
    }
    r.response.status = status;
    status_.store(status, std::memory_order_relaxed);
    // The first matching case decides: an abort hides whatever code libcurl gave, a libcurl
    // failure hides the status, and 400 to 599 counts as an HTTP error only for a response that
    // arrived whole.
    if (aborted) {
        r.networkError = true;
        r.error = kAborted;
    } else if (code != CURLE_OK) {
        r.networkError = true;
        // The callback's reason is used only with the code its refusal causes; an empty reason
        // falls back to libcurl's text.
        if (!callbackError_.empty() && code == CURLE_WRITE_ERROR) {
            r.error = callbackError_;
        } else {
            r.error = curlError_[0] ? std::string(curlError_.data()) : std::string(curl_easy_strerror(code));
        }
    } else if (excessBody_) {
        r.networkError = true;
        r.error = "Received more body bytes than the Content-Length announced";
    } else if (status < 100 || status > 599) {
        r.networkError = true;
        r.error = "The server answered with status " + std::to_string(status) + ", which is no HTTP status (100 to 599)";
    } else if (status >= 400) {
        r.httpError = true;
        r.error = HttpErrorText(status);
    }
    // The error buffer and headers have been copied by now. OnEnd comes last, so nothing here
    // touches the object after it.
    ReleaseHandles();
    OnEnd(std::move(r));
}

}  // namespace http
