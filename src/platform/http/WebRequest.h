#pragma once
// An HTTP request over libcurl, sent through the engine's HTTP driver (HttpDriver.h): its transfer
// runs on the engine's network thread (NetworkThread.h), and it completes on the main thread in the
// engine's HTTP step (the frame's network step).
//
// Build a request (the factories or Create), set what it needs, SendWebRequest() once, then wait for
// the returned operation (yield it from a routine, await it from a task) or poll isDone().
//
// What a request does (the transfer rules of Transfer.h apply):
//   - Methods GET (default), HEAD, POST, PUT. Only http and https URLs are fetched; redirects are
//     followed (at most 10, to http and https only); TLS peers and host names are always verified.
//   - timeout (seconds): limits the whole transfer; applied only when > 0 (default 0: no limit).
//     connectTimeoutMs limits the connection set-up; lowSpeedLimit/lowSpeedTime end a transfer that
//     moves fewer than lowSpeedLimit bytes a second for lowSpeedTime seconds (inactivity limit).
//   - receiveBufferBytes: the size of libcurl's receive buffer, so the largest chunk handed to the
//     download handler (0, the default: libcurl's own, 16 KiB); a large download sets a larger one
//     so that it takes the bytes with fewer calls. Clamped to 1 KiB .. 10 MiB.
//   - Request headers (SetRequestHeader; "Range: bytes=N-" for a resumed download is one).
//   - Upload: raw bytes with a content type (RawRequestBody; an empty type sends no Content-Type
//     header), or multipart form sections built with libcurl's MIME API (POST only). GET and HEAD
//     send no body.
//   - Download: the handler takes the body as it arrives, on the network thread (ResponseReceiver.h:
//     buffer, file, sink, texture, audio clip, asset bundle); none: the body is read and dropped.
//   - Progress, readable while the request is in flight (they move between frames, as the network
//     thread receives): downloadedBytes() counts body bytes received so far; responseCode() is the
//     status of the response being read once its status line has arrived.
//
// After completion (isDone(), set at the frame's network step; flags and results change only then):
//   - isNetworkError(): no complete response: a bad or unsupported URL, name resolution, connection,
//     TLS, a time-out, an abort, a body cut short, too many redirects, an answer that is no HTTP
//     response (a status outside 100 to 599, a header line with a bare CR), or a download handler
//     that could not take the body (its write failed, a buffer limit). error() holds libcurl's message
//     or the handler's reason. A body longer than its Content-Length is flagged when the excess
//     arrives in the same read as the body's end; excess that arrives later lies past this response:
//     only the announced bytes are handed out, and a request that reuses the connection fails as a
//     network error.
//   - isHttpError(): a complete response with status 400 or above; error() is
//     "HTTP/1.1 <status> <reason>" with the standard reason phrase of the status.
//   - Neither flag: error() is empty.
//   - responseCode() (libcurl's reading of the final status line, the one status the client knows),
//     GetResponseHeader()/responseHeaders() of the final response (headers without a name are
//     dropped), and the handler's results (text(), data(), or the handler itself).
//
// Abort() ends a request in flight as a network error ("Request aborted") at once: the operation
// completes inside the call, and the download handler hears Abort() and nothing more (the call waits
// for a chunk the network thread is handing to the handler at that moment). Dispose() aborts a request
// in flight and drops its handlers and bodies; libcurl's handles of a transfer still in flight are
// freed by the network thread as soon as it has stopped it. The destructor disposes. Results read
// after Dispose stay as they were; the download handler is dropped.
//
// Raises: ArgumentException for an unknown method; InvalidOperationException when a request is sent
// twice or changed after sending, or libcurl cannot make its handle; ObjectDisposedException when a
// disposed request is sent; engine::UriFormatException from the factories that take URL text to parse
// (Uri.h).
//
// Threads: main thread only (where the engine runs its frames). The download handler's Begin and
// Receive run on the network thread (ResponseReceiver.h).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/AudioType.h"
#include "platform/http/ResponseReceiver.h"
#include "platform/http/MultipartFormSection.h"
#include "platform/http/RequestBody.h"
#include "platform/http/Transfer.h"
#include "platform/http/Uri.h"
#include "platform/http/WebRequestAsyncOperation.h"

namespace http {

class HttpDriver;

class WebRequest : public std::enable_shared_from_this<WebRequest> {
public:
    // A request of `method` for the URL text as given (not parsed: a bad URL ends as a network
    // error when sent).
    static std::shared_ptr<WebRequest> Create(std::string url = {}, std::string method = "GET",
                                              std::shared_ptr<ResponseReceiver> download = nullptr,
                                              std::shared_ptr<RawRequestBody> upload = nullptr);
    // GET with a buffered body.
    static std::shared_ptr<WebRequest> Get(const Uri& uri);
    // HEAD (no body).
    static std::shared_ptr<WebRequest> Head(const Uri& uri);
    // POST of `postData` as application/x-www-form-urlencoded bytes (sent as given), body buffered.
    static std::shared_ptr<WebRequest> Post(const Uri& uri, std::string_view postData);
    // POST of a multipart/form-data body of `sections`, body buffered.
    static std::shared_ptr<WebRequest> Post(const Uri& uri, std::vector<MultipartFormSection> sections);
    // PUT of `bytes` (content type application/octet-stream), body buffered.
    static std::shared_ptr<WebRequest> Put(const Uri& uri, std::vector<uint8_t> bytes);
    // GET with a texture download (TextureReceiver).
    static std::shared_ptr<WebRequest> GetTexture(const Uri& uri, bool readable = true);
    // GET of the URL text as given with an audio-clip download (AudioClipReceiver).
    static std::shared_ptr<WebRequest> GetAudioClip(std::string url, AudioType type);
    // GET with an asset-bundle download of the request's URL (BundleReceiver).
    static std::shared_ptr<WebRequest> GetAssetBundle(const Uri& uri, uint32_t crc);

    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // --- set-up (before sending)
    const std::string& method() const { return options_.method; }
    void set_method(std::string method);
    const std::string& url() const { return options_.url; }
    void set_url(std::string url);
    // Replaces an earlier value of the same header (names compare without case); an empty value
    // removes the header from the request (libcurl's own default included, e.g. Content-Type).
    void SetRequestHeader(const std::string& name, const std::string& value);
    std::optional<std::string> GetRequestHeader(const std::string& name) const;
    int timeout() const { return options_.timeoutSeconds; }
    void set_timeout(int seconds);
    long connectTimeoutMs() const { return options_.connectTimeoutMs; }
    void set_connectTimeoutMs(long ms);
    long lowSpeedLimit() const { return options_.lowSpeedLimit; }
    long lowSpeedTime() const { return options_.lowSpeedTime; }
    void SetLowSpeedLimit(long bytesPerSecond, long seconds);
    long receiveBufferBytes() const { return options_.receiveBufferBytes; }
    void set_receiveBufferBytes(long bytes);
    const std::shared_ptr<ResponseReceiver>& responseReceiver() const { return download_; }
    void set_responseReceiver(std::shared_ptr<ResponseReceiver> handler);
    const std::shared_ptr<RawRequestBody>& requestBody() const { return upload_; }
    // Replaces the upload body (and drops multipart sections).
    void set_requestBody(std::shared_ptr<RawRequestBody> handler);
    void SetFormSections(std::vector<MultipartFormSection> sections);
    const std::vector<MultipartFormSection>& formSections() const { return form_; }

    // --- sending
    std::shared_ptr<WebRequestAsyncOperation> SendWebRequest();
    void Abort();
    void Dispose();
    bool disposed() const { return disposed_; }

    // --- results
    bool isDone() const { return done_; }
    bool isNetworkError() const { return networkError_; }
    bool isHttpError() const { return httpError_; }
    const std::string& error() const { return error_; }
    long responseCode() const;
    uint64_t downloadedBytes() const;
    std::optional<std::string> GetResponseHeader(const std::string& name) const;
    // Headers of the final response in arrival order (a repeated header appears repeatedly).
    const std::vector<std::pair<std::string, std::string>>& responseHeaders() const { return responseHeaders_; }
    // The buffered body (empty unless the download handler buffers).
    std::span<const uint8_t> data() const;
    std::string text() const;

private:
    friend class HttpDriver;
    struct Flight;  // the transfer of a request in flight (WebRequest.cpp)
    WebRequest() = default;
    void CheckChangeable() const;
    void Finish(TransferResult result);  // the transfer's end, on the main thread at the network step
    void EndAborted();

    TransferOptions options_;  // what is sent, but for the bodies below
    std::shared_ptr<ResponseReceiver> download_;
    std::shared_ptr<RawRequestBody> upload_;
    std::vector<MultipartFormSection> form_;

    HttpDriver* driver_ = nullptr;     // set while in flight
    std::shared_ptr<Flight> flight_;   // set while in flight
    std::shared_ptr<WebRequestAsyncOperation> operation_;

    bool sent_ = false;
    bool done_ = false;
    bool disposed_ = false;
    bool networkError_ = false;
    bool httpError_ = false;
    long responseCode_ = 0;
    std::string error_;
    uint64_t downloadedBytes_ = 0;
    std::vector<std::pair<std::string, std::string>> responseHeaders_;
};

}  // namespace http
