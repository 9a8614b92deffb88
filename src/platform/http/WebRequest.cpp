/*
 * Drives a web request from the main thread: factories and setters collect options, SendWebRequest
 * hands a copy to a Flight on the network thread, and the request ends through Finish or
 * EndAborted. The Flight feeds the response handler under its mutex and posts the result back to
 * the main thread. While flight_ is set, status and byte count are read live from it; afterwards
 * from stored members. Both endings detach the handler from the Flight before using it themselves,
 * leave the driver's list, set done_ and then finish the operation.
 */
#include "platform/http/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <strings.h>

#include "platform/engine/Engine.h"
#include "platform/base/Exception.h"
#include "platform/http/BundleReceiver.h"
#include "platform/http/AudioClipReceiver.h"
#include "platform/http/TextureReceiver.h"
#include "platform/http/HttpDriver.h"
#include "platform/http/NetworkThread.h"

namespace http {
namespace {

constexpr const char* kAborted = "Request aborted";

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// The transfer of a request in flight. Its callbacks run on the network thread; the request's abort
// (main thread) and the handler calls take `mutex` in turn, so that once the request has let go of
// the handler, nothing calls it any more.
struct WebRequest::Flight final : Transfer {
    // The owner is held weakly, so a running transfer does not keep its request alive; dropping
    // the last reference to the request aborts it.
    Flight(TransferOptions options, std::shared_ptr<ResponseReceiver> handler, std::weak_ptr<WebRequest> owner)
        : Transfer(std::move(options)), handler(std::move(handler)), owner(std::move(owner)) {}

    engine::Status OnResponse(long status, int64_t contentLength) override {
        // Held during the handler call too, so Release on the main thread waits until a chunk in
        // progress has been taken.
        std::lock_guard lock(mutex);
        // An error status makes the transfer stop instead of downloading a body nobody wants.
        if (abandoned) return engine::Status::Error(engine::Status::Kind::Cancelled, kAborted);
        // Without a handler the body is accepted and dropped.
        return handler ? handler->Begin(status, contentLength) : engine::Status();
    }
    engine::Status OnData(std::span<const uint8_t> chunk) override {
        std::lock_guard lock(mutex);
        if (abandoned) return engine::Status::Error(engine::Status::Kind::Cancelled, kAborted);
        return handler ? handler->Receive(chunk) : engine::Status();
    }
    void OnEnd(TransferResult result) override {
        // The lambda is mutable so that the result can be moved on. If the request is gone when it
        // runs, lock() gives null and the result is dropped.
        network().PostToMain([owner = owner, result = std::move(result)]() mutable {
            if (auto request = owner.lock()) request->Finish(std::move(result));
        });
    }
    // Main thread: from now on the handler is the request's alone (so it also goes away on the main
    // thread); after an abort nothing calls it any more.
    void Release(bool abandon) {
        std::lock_guard lock(mutex);
        // Once set, the flag stays set, whatever a later call passes.
        abandoned = abandoned || abandon;
        handler.reset();
    }

    std::mutex mutex;
    bool abandoned = false;
    std::shared_ptr<ResponseReceiver> handler;
    std::weak_ptr<WebRequest> owner;
};

// ------------------------------------------------------------------ factories

std::shared_ptr<WebRequest> WebRequest::Create(std::string url, std::string method, std::shared_ptr<ResponseReceiver> download,
                                               std::shared_ptr<RawRequestBody> upload) {
    // The request must be owned by a shared_ptr, because SendWebRequest relies on
    // weak_from_this().
    std::shared_ptr<WebRequest> r(new WebRequest());
    // Raises for an unsupported method, before anything else is stored.
    r->set_method(std::move(method));
    r->options_.url = std::move(url);
    r->download_ = std::move(download);
    r->upload_ = std::move(upload);
    return r;
}

std::shared_ptr<WebRequest> WebRequest::Get(const Uri& uri) {
    return Create(uri.absoluteUri(), "GET", std::make_shared<BufferReceiver>());
}

std::shared_ptr<WebRequest> WebRequest::Head(const Uri& uri) { return Create(uri.absoluteUri(), "HEAD"); }

std::shared_ptr<WebRequest> WebRequest::Post(const Uri& uri, std::string_view postData) {
    // The text goes out as given; nothing here escapes it, so the caller passes it already
    // form-encoded.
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
    // Built before the next line moves url away. The URL is a plain string and is not parsed here,
    // unlike in the factories that take a Uri.
    auto handler = std::make_shared<AudioClipReceiver>(url, type);
    return Create(std::move(url), "GET", std::move(handler));
}

std::shared_ptr<WebRequest> WebRequest::GetAssetBundle(const Uri& uri, uint32_t crc) {
    return Create(uri.absoluteUri(), "GET", std::make_shared<BundleReceiver>(uri.absoluteUri(), crc));
}

// The driver holds a raw pointer to the request from Add on, so the request has to be removed from
// it before its memory goes.
WebRequest::~WebRequest() { Dispose(); }

// ------------------------------------------------------------------ set-up

void WebRequest::CheckChangeable() const {
    if (disposed_) throw engine::ObjectDisposedException("The request has been disposed");
    // sent_ stays set after the request has ended, so a finished request can be neither changed
    // nor sent again.
    if (sent_) throw engine::InvalidOperationException("The request has been sent already and cannot be changed");
}

void WebRequest::set_method(std::string method) {
    CheckChangeable();
    CheckMethod(method);
    options_.method = std::move(method);
}

void WebRequest::set_url(std::string url) {
    CheckChangeable();
    options_.url = std::move(url);
}

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    CheckChangeable();
    // Name and value are later joined into one line as "name: value"; a colon, blank or line break
    // in the name would change where the name ends.
    if (name.empty() || name.find_first_of(":\r\n ") != std::string::npos)
        throw engine::ArgumentException("Invalid header name '" + name + "'");
    if (value.find_first_of("\r\n") != std::string::npos)
        throw engine::ArgumentException("Header value of '" + name + "' contains a line break");
    auto it = std::find_if(options_.headers.begin(), options_.headers.end(), [&](auto& h) { return SameName(h.first, name); });
    if (it != options_.headers.end()) {
        // A header set twice keeps its first spelling and place: "Content-Type" and then
        // "content-type" leave one entry, with the second value.
        it->second = value;
    } else {
        options_.headers.emplace_back(name, value);
    }
}

std::optional<std::string> WebRequest::GetRequestHeader(const std::string& name) const {
    for (auto& h : options_.headers)
        if (SameName(h.first, name)) return h.second;
    return std::nullopt;
}

void WebRequest::set_timeout(int seconds) {
    CheckChangeable();
    options_.timeoutSeconds = seconds;
}

void WebRequest::set_connectTimeoutMs(long ms) {
    CheckChangeable();
    options_.connectTimeoutMs = ms;
}

void WebRequest::SetLowSpeedLimit(long bytesPerSecond, long seconds) {
    CheckChangeable();
    options_.lowSpeedLimit = bytesPerSecond;
    options_.lowSpeedTime = seconds;
}

void WebRequest::set_receiveBufferBytes(long bytes) {
    CheckChangeable();
    // Zero or less means libcurl's default size; 500 becomes 1024.
    options_.receiveBufferBytes = bytes <= 0 ? 0 : std::clamp<long>(bytes, 1024, CURL_MAX_READ_SIZE);
}

void WebRequest::set_responseReceiver(std::shared_ptr<ResponseReceiver> handler) {
    CheckChangeable();
    download_ = std::move(handler);
}

void WebRequest::set_requestBody(std::shared_ptr<RawRequestBody> handler) {
    CheckChangeable();
    upload_ = std::move(handler);
    // Transfer prefers a filled form to a raw body, so sections left here would hide the new body.
    form_.clear();
}

void WebRequest::SetFormSections(std::vector<MultipartFormSection> sections) {
    CheckChangeable();
    form_ = std::move(sections);
    upload_.reset();
}

// ------------------------------------------------------------------ sending

std::shared_ptr<WebRequestAsyncOperation> WebRequest::SendWebRequest() {
    if (disposed_) throw engine::ObjectDisposedException("The request has been disposed");
    if (sent_) throw engine::InvalidOperationException("The request has been sent already");
    auto& driver = engine::Current().GetService<HttpDriver>();
    sent_ = true;
    operation_.reset(new WebRequestAsyncOperation(weak_from_this()));
    // Must happen before Start, after which the network thread may already call the handler.
    if (download_) download_->UseDefaultBufferLimit(driver.maxBufferedBodyBytes());
    // The transfer gets its own copy, so the request's getters still answer after sending. The raw
    // body is shared with it, not copied.
    TransferOptions o = options_;
    o.body = upload_;
    o.form = form_;
    auto flight = std::make_shared<Flight>(std::move(o), download_, weak_from_this());
    driver.network()->Start(flight);
    // Setting this after Start is in time even for a transfer that fails at once: its result is
    // posted to the main thread, which is still busy here.
    flight_ = std::move(flight);
    driver_ = &driver;
    driver.Add(this);
    return operation_;
}

void WebRequest::Finish(TransferResult r) {
    // A result may already be queued when the request is aborted; it then arrives with done_ set
    // and must not overwrite the abort.
    if (done_ || disposed_ || !flight_) return;
    // From here on the network thread cannot reach the handler, so Complete below needs no lock.
    flight_->Release(false);
    flight_.reset();
    if (driver_) driver_->Remove(this);
    driver_ = nullptr;
    responseCode_ = r.response.status;
    downloadedBytes_ = r.bodyBytes;
    responseHeaders_ = std::move(r.response.headers);
    networkError_ = r.networkError;
    httpError_ = r.httpError;
    error_ = std::move(r.error);
    if (download_) {
        // The handler has the last word: if it refuses the body of a 200 response, the request
        // becomes a network error while responseCode_ stays 200.
        if (engine::Status completed = download_->Complete(networkError_, httpError_); !completed) {
            networkError_ = true;
            httpError_ = false;
            error_ = completed.message();
        }
        download_->done_ = true;
    }
    done_ = true;
    // done_ is set first, so whoever the operation notifies sees a finished request. The local
    // copy keeps the operation alive during the call.
    if (auto op = operation_) op->Finish();
}

void WebRequest::EndAborted() {
    // Noted first, since the steps below clear the state. A request that was never sent leaves at
    // the early return and can still be sent.
    bool inFlight = sent_ && !done_;
    if (auto flight = std::move(flight_)) {
        // Waits for a handler call in progress; without it the handler's Abort below could run
        // beside Receive.
        flight->Release(true);
        // No TransferResult will be used after an abort, so the counts so far are taken from the
        // flight.
        responseCode_ = flight->statusSoFar();
        downloadedBytes_ = flight->bodyBytesSoFar();
        if (driver_) driver_->network()->Cancel(std::move(flight));
    }
    if (driver_) driver_->Remove(this);
    driver_ = nullptr;
    if (!inFlight) return;
    if (download_) {
        // Abort takes the place of Complete here, so the handler gets one of the two for a sent
        // request.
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
    // Comes before disposed_ is set and the handler dropped, because it still needs the handler to
    // abort it.
    EndAborted();
    disposed_ = true;
    upload_.reset();
    form_.clear();
    form_.shrink_to_fit();
    // After this data() and text() are empty, while status, error and response headers stay
    // readable.
    download_.reset();
}

// ------------------------------------------------------------------ results

long WebRequest::responseCode() const { return flight_ ? flight_->statusSoFar() : responseCode_; }

uint64_t WebRequest::downloadedBytes() const { return flight_ ? flight_->bodyBytesSoFar() : downloadedBytes_; }

std::optional<std::string> WebRequest::GetResponseHeader(const std::string& name) const {
    // Filled by Finish alone, so there are no headers while the request runs or after an abort.
    for (auto& h : responseHeaders_)
        if (SameName(h.first, name)) return h.second;
    return std::nullopt;
}

// A span owns no memory, so it should not be kept beyond Dispose or a change of the handler.
std::span<const uint8_t> WebRequest::data() const { return download_ ? download_->data() : std::span<const uint8_t>{}; }

std::string WebRequest::text() const { return download_ ? download_->text() : std::string(); }

}  // namespace http
