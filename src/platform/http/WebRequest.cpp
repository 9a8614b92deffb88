/*
 * Carries one HTTP request from set-up through a libcurl transfer to its final flags and error
 * text. SendWebRequest() builds the easy handle in Configure() and gives the request to the
 * driver; libcurl then calls the static callbacks, which find the request through their user
 * pointer and feed headers and body into it. Complete() or EndAborted() ends a running transfer:
 * both release the handles, set done_ and finish the operation. sent_, done_ and disposed_ guard
 * the order, so setters work only before sending and an ended request is not ended again. The
 * upload bytes and header list must live until the handles are released.
 */
#include "platform/http/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/engine/Engine.h"
#include "platform/base/Exception.h"
#include "platform/http/BundleReceiver.h"
#include "platform/http/AudioClipReceiver.h"
#include "platform/http/TextureReceiver.h"
#include "platform/http/HttpDriver.h"

namespace http {
namespace {

constexpr int kMaxRedirects = 10;
constexpr const char* kAborted = "Request aborted";

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The result views the caller's buffer, so a caller that keeps it must copy it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Reason phrases for responses whose status line carries none (HTTP/2 and later).
const char* StandardReason(long code) {
    switch (code) {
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
        // Other codes land here, for example 418.
        default: return "Unknown Error";
    }
}

}  // namespace

// ------------------------------------------------------------------ factories

std::shared_ptr<WebRequest> WebRequest::Create(std::string url, std::string method, std::shared_ptr<ResponseReceiver> download,
                                               std::shared_ptr<RawRequestBody> upload) {
    std::shared_ptr<WebRequest> r(new WebRequest());
    r->set_method(std::move(method));
    r->url_ = std::move(url);
    r->download_ = std::move(download);
    r->upload_ = std::move(upload);
    return r;
}

std::shared_ptr<WebRequest> WebRequest::Get(const Uri& uri) {
    return Create(uri.absoluteUri(), "GET", std::make_shared<BufferReceiver>());
}

std::shared_ptr<WebRequest> WebRequest::Head(const Uri& uri) { return Create(uri.absoluteUri(), "HEAD"); }

std::shared_ptr<WebRequest> WebRequest::Post(const Uri& uri, std::string_view postData) {
    auto upload = std::make_shared<RawRequestBody>(std::vector<uint8_t>(postData.begin(), postData.end()),
                                                     "application/x-www-form-urlencoded");
    return Create(uri.absoluteUri(), "POST", std::make_shared<BufferReceiver>(), std::move(upload));
}

std::shared_ptr<WebRequest> WebRequest::Post(const Uri& uri, std::vector<MultipartFormSection> sections) {
    auto r = Create(uri.absoluteUri(), "POST", std::make_shared<BufferReceiver>());
    r->form_ = std::move(sections);
    return r;
}

std::shared_ptr<WebRequest> WebRequest::Put(const Uri& uri, std::vector<uint8_t> bytes) {
    return Create(uri.absoluteUri(), "PUT", std::make_shared<BufferReceiver>(),
                  std::make_shared<RawRequestBody>(std::move(bytes), "application/octet-stream"));
}

std::shared_ptr<WebRequest> WebRequest::GetTexture(const Uri& uri, bool readable) {
    return Create(uri.absoluteUri(), "GET", std::make_shared<TextureReceiver>(readable));
}

std::shared_ptr<WebRequest> WebRequest::GetAudioClip(std::string url, AudioType type) {
    // The handler takes its copy of `url` before the next line moves the string away; in a single
    // call the order of the arguments would be unspecified.
    auto handler = std::make_shared<AudioClipReceiver>(url, type);
    return Create(std::move(url), "GET", std::move(handler));
}

std::shared_ptr<WebRequest> WebRequest::GetAssetBundle(const Uri& uri, uint32_t crc) {
    return Create(uri.absoluteUri(), "GET", std::make_shared<BundleReceiver>(uri.absoluteUri(), crc));
}

WebRequest::~WebRequest() { Dispose(); }

// ------------------------------------------------------------------ set-up

void WebRequest::CheckChangeable() const {
    // Disposal is tested first, so a request both sent and disposed reports the disposal. sent_ is
    // not reset, which makes a request single use.
    if (disposed_) throw engine::ObjectDisposedException("The request has been disposed");
    if (sent_) throw engine::InvalidOperationException("The request has been sent already and cannot be changed");
}

void WebRequest::set_method(std::string method) {
    CheckChangeable();
    if (method != "GET" && method != "HEAD" && method != "POST" && method != "PUT")
        throw engine::ArgumentException("Unsupported HTTP method '" + method + "' (GET, HEAD, POST or PUT)");
    method_ = std::move(method);
}

void WebRequest::set_url(std::string url) {
    CheckChangeable();
    url_ = std::move(url);
}

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    CheckChangeable();
    // A colon or space would end the name early, and a line break in name or value would start a
    // header of its own.
    if (name.empty() || name.find_first_of(":\r\n ") != std::string::npos)
        throw engine::ArgumentException("Invalid header name '" + name + "'");
    if (value.find_first_of("\r\n") != std::string::npos)
        throw engine::ArgumentException("Header value of '" + name + "' contains a line break");
    // A match keeps its place and its first spelling: setting "content-type" after "Content-Type"
    // changes only the value.
    auto it = std::find_if(headers_.begin(), headers_.end(), [&](auto& h) { return SameName(h.first, name); });
    if (it != headers_.end()) {
        it->second = value;
    } else {
        headers_.emplace_back(name, value);
    }
}

std::optional<std::string> WebRequest::GetRequestHeader(const std::string& name) const {
    for (auto& h : headers_)
        if (SameName(h.first, name)) return h.second;
    return std::nullopt;
}

void WebRequest::set_timeout(int seconds) {
    CheckChangeable();
    timeout_ = seconds;
}

void WebRequest::set_connectTimeoutMs(long ms) {
    CheckChangeable();
    connectTimeoutMs_ = ms;
}

void WebRequest::SetLowSpeedLimit(long bytesPerSecond, long seconds) {
    CheckChangeable();
    lowSpeedLimit_ = bytesPerSecond;
    lowSpeedTime_ = seconds;
}

void WebRequest::set_receiveBufferBytes(long bytes) {
    CheckChangeable();
    // Zero or less makes Configure() leave libcurl's default alone; other values are clamped, so
    // 500 becomes 1024.
    receiveBufferBytes_ = bytes <= 0 ? 0 : std::clamp<long>(bytes, 1024, CURL_MAX_READ_SIZE);
}

void WebRequest::set_responseReceiver(std::shared_ptr<ResponseReceiver> handler) {
    CheckChangeable();
    download_ = std::move(handler);
}

void WebRequest::set_requestBody(std::shared_ptr<RawRequestBody> handler) {
    CheckChangeable();
    upload_ = std::move(handler);
    // Configure() prefers form sections to a raw body, so leftover sections would hide the new
    // body.
    form_.clear();
}

void WebRequest::SetFormSections(std::vector<MultipartFormSection> sections) {
    CheckChangeable();
    form_ = std::move(sections);
    upload_.reset();
}

// ------------------------------------------------------------------ sending

void WebRequest::Configure() {
    easy_ = curl_easy_init();
    if (!easy_) throw engine::InvalidOperationException("libcurl could not create a transfer handle");
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    // Keeps libcurl from using signals, which act on the whole process, for its time-outs.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl writes into this member until the handle is cleaned up, so the buffer must outlive
    // the handle.
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, curlError_.data());
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &WebRequest::OnWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &WebRequest::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    // libcurl notes a body longer than its Content-Length only in its informational text.
    curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, &WebRequest::OnDebug);
    curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this);
    // The debug callback runs only in verbose mode.
    curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L);
    if (timeout_ > 0) curl_easy_setopt(easy_, CURLOPT_TIMEOUT, static_cast<long>(timeout_));
    if (connectTimeoutMs_ > 0) curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_);
    if (receiveBufferBytes_ > 0) curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, receiveBufferBytes_);
    if (lowSpeedLimit_ > 0 && lowSpeedTime_ > 0) {
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, lowSpeedLimit_);
        curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, lowSpeedTime_);
    }

    bool sendsBody = method_ == "POST" || method_ == "PUT";
    // A header set to an empty value counts as present too, so the upload's type is not added and
    // the loop below removes the header.
    bool ownContentType = GetRequestHeader("Content-Type").has_value();
    if (method_ == "HEAD") {
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (sendsBody && !form_.empty()) {
        mime_ = curl_mime_init(easy_);
        for (auto& s : form_) {
            curl_mimepart* part = curl_mime_addpart(mime_);
            curl_mime_name(part, s.name.c_str());
            curl_mime_data(part, reinterpret_cast<const char*>(s.data.data()), s.data.size());
            if (!s.fileName.empty()) curl_mime_filename(part, s.fileName.c_str());
            if (!s.contentType.empty()) curl_mime_type(part, s.contentType.c_str());
        }
        curl_easy_setopt(easy_, CURLOPT_MIMEPOST, mime_);
        // MIMEPOST makes the request a POST; this changes only the verb, and the body stays the
        // same.
        if (method_ == "PUT") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "PUT");
    } else if (sendsBody) {
        static const uint8_t kNone = 0;
        // A null POSTFIELDS would make libcurl ask a read callback for the body, so an empty body
        // points to a dummy byte with size 0.
        const uint8_t* body = upload_ && !upload_->data().empty() ? upload_->data().data() : &kNone;
        curl_off_t size = upload_ ? static_cast<curl_off_t>(upload_->data().size()) : 0;
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, size);
        // libcurl does not copy these bytes: upload_ has to stay until the handles are released.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body);
        if (method_ == "PUT") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "PUT");
        if (!ownContentType) {
            std::string type = upload_ ? upload_->contentType() : std::string();
            // "Content-Type:" with nothing after it tells libcurl to send no such header.
            headerList_ = curl_slist_append(headerList_, ("Content-Type:" + (type.empty() ? "" : " " + type)).c_str());
        }
    }
    // Removes the "Expect: 100-continue" header libcurl may add to uploads, and with it the wait
    // for the server's go-ahead.
    if (sendsBody) headerList_ = curl_slist_append(headerList_, "Expect:");
    for (auto& [name, value] : headers_) {
        // "Name;" sends a header with an empty value; "Name:" removes it.
        std::string line = value.empty() ? name + ":" : name + ": " + value;
        headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    // The list is not copied either; ReleaseHandles() frees it after the easy handle.
    if (headerList_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
}

std::shared_ptr<WebRequestAsyncOperation> WebRequest::SendWebRequest() {
    if (disposed_) throw engine::ObjectDisposedException("The request has been disposed");
    if (sent_) throw engine::InvalidOperationException("The request has been sent already");
    // Looked up before sent_ is set, so a throw here leaves the request unsent.
    auto& driver = engine::Current().GetService<HttpDriver>();
    sent_ = true;
    // The operation gets a weak pointer: the request owns the operation, and a strong one back
    // could keep both alive.
    operation_.reset(new WebRequestAsyncOperation(weak_from_this()));
    // Must come before the transfer starts, since Begin() already checks the limit.
    if (download_) download_->UseDefaultBufferLimit(driver.maxBufferedBodyBytes());
    try {
        Configure();
        driver.Add(this);
    } catch (...) {
        ReleaseHandles();
        throw;
    }
    return operation_;
}

size_t WebRequest::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto* r = static_cast<WebRequest*>(self);
    size_t n = size * count;
    r->downloadedBytes_ += n;
    if (!r->download_) return n;
    // Begin() runs with the first body bytes, so an empty body does not trigger it. The length is
    // -1 when the server sent none.
    if (!r->bodyBegun_) {
        r->bodyBegun_ = true;
        curl_off_t length = -1;
        curl_easy_getinfo(r->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (!r->download_->Begin(length, r->handlerError_)) return 0;
    }
    // Returning a count other than n makes libcurl stop with CURLE_WRITE_ERROR, which Complete()
    // pairs with handlerError_.
    if (!r->download_->Receive({reinterpret_cast<const uint8_t*>(data), n}, r->handlerError_)) return 0;
    return n;
}

size_t WebRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* r = static_cast<WebRequest*>(self);
    size_t n = size * count;
    std::string_view line = Trim(std::string_view(data, n));
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or an interim 1xx): its headers replace the earlier ones.
        r->responseHeaders_.clear();
        r->reason_.clear();
        // For "HTTP/1.1 404 Not Found" the code is "404" and the reason "Not Found". "HTTP/2 200"
        // has no second space: the rest is the code and the reason stays empty.
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            auto rest = line.substr(sp + 1);
            auto sp2 = rest.find(' ');
            std::string code(rest.substr(0, sp2));
            r->responseCode_ = std::strtol(code.c_str(), nullptr, 10);
            if (sp2 != std::string_view::npos) r->reason_ = std::string(Trim(rest.substr(sp2 + 1)));
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        // Copied, because libcurl's buffer is valid only during the callback. The blank line that
        // ends the headers has no colon and is skipped.
        r->responseHeaders_.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
    }
    return n;
}

int WebRequest::OnDebug(CURL*, int type, char* data, size_t size, void* self) {
    if (type != CURLINFO_TEXT) return 0;
    std::string_view text(data, size);
    // The flag hangs on this libcurl wording; Complete() turns it into a network error even when
    // the transfer code is CURLE_OK.
    if (text.starts_with("Excess found")) static_cast<WebRequest*>(self)->excessBody_ = true;
    return 0;
}

void WebRequest::Complete(int curlCode) {
    // An aborted request is already done, so a late call leaves its result alone.
    if (done_ || disposed_) return;
    auto code = static_cast<CURLcode>(curlCode);
    long status = 0;
    if (easy_) curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    responseCode_ = status;
    networkError_ = code != CURLE_OK || excessBody_;
    if (code != CURLE_OK) {
        // libcurl would report only a failed write; the handler's text says why.
        if (!handlerError_.empty() && code == CURLE_WRITE_ERROR) {
            error_ = handlerError_;
        } else {
            error_ = curlError_[0] ? std::string(curlError_.data()) : std::string(curl_easy_strerror(code));
        }
    } else if (excessBody_) {
        error_ = "Received more body bytes than the Content-Length announced";
    }
    httpError_ = !networkError_ && responseCode_ >= 400;
    // With no reason in the status line, 404 gives "HTTP/1.1 404 Not Found"; the version prefix is
    // fixed text.
    if (httpError_) error_ = "HTTP/1.1 " + std::to_string(responseCode_) + " " + (reason_.empty() ? StandardReason(responseCode_) : reason_);
    if (!networkError_ && !httpError_) error_.clear();
    ReleaseHandles();
    if (download_) {
        std::string handlerError;
        if (!download_->Complete(networkError_, httpError_, handlerError)) {
            networkError_ = true;
            // Keeps the two error flags from being set together.
            httpError_ = false;
            error_ = handlerError;
        }
        download_->done_ = true;
    }
    // Set before Finish(), so that whatever it wakes sees the final state, and an Abort() or
    // Dispose() made from there does not end the request again. The local copy keeps the operation
    // alive during the call.
    done_ = true;
    if (auto op = operation_) op->Finish();
}

void WebRequest::ReleaseHandles() {
    // The driver lets go first, while the handle still exists. The easy handle goes before the
    // MIME form and header list because it refers to both. Clearing the pointers lets this method
    // run again without freeing twice.
    if (driver_) driver_->Remove(this);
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

void WebRequest::EndAborted() {
    // Taken before anything changes: an unsent or finished request only has its handles released,
    // and its results stay.
    bool inFlight = sent_ && !done_;
    ReleaseHandles();
    if (!inFlight) return;
    if (download_) {
        download_->Abort();
        download_->done_ = true;
    }
    networkError_ = true;
    httpError_ = false;
    error_ = kAborted;
    done_ = true;
    if (auto op = operation_) op->Finish();
}

void WebRequest::Abort() { EndAborted(); }

void WebRequest::Dispose() {
    if (disposed_) return;
    // Ends the transfer before the upload bytes it reads from are dropped. download_ goes last, as
    // EndAborted() still calls it.
    EndAborted();
    disposed_ = true;
    upload_.reset();
    form_.clear();
    form_.shrink_to_fit();
    download_.reset();
}

// ------------------------------------------------------------------ results

std::optional<std::string> WebRequest::GetResponseHeader(const std::string& name) const {
    // A repeated header, such as Set-Cookie, gives its first value; responseHeaders() holds the
    // others too.
    for (auto& h : responseHeaders_)
        if (SameName(h.first, name)) return h.second;
    return std::nullopt;
}

// The handler is null when none was set or after Dispose(). The span of a buffering handler views
// its storage, so it must not outlive the handler.
std::span<const uint8_t> WebRequest::data() const { return download_ ? download_->data() : std::span<const uint8_t>{}; }

std::string WebRequest::text() const { return download_ ? download_->text() : std::string(); }

}  // namespace http
