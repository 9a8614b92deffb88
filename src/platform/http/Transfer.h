#pragma once
// One HTTP transfer of the engine's HTTP layer: the lower-level interface beneath WebRequest, for work
// whose data and end are handled off the main thread (the bundle downloader). A transfer runs on the
// network thread of the engine's HTTP driver (NetworkThread.h) and hears of its response there:
//
//   class Fetch : public http::Transfer {
//       engine::Status OnData(std::span<const uint8_t> chunk) override;  // network thread
//       void OnEnd(http::TransferResult result) override;               // network thread
//   };
//   network.Start(std::make_shared<Fetch>(options));
//
// What a transfer sends (TransferOptions): GET (default), HEAD, POST or PUT of an http or https URL;
// redirects are followed (at most 10, to http and https only); TLS peers and host names are always
// verified. `timeoutSeconds` limits the whole transfer (0: none); `connectTimeoutMs` the connection
// set-up; `lowSpeedLimit`/`lowSpeedTime` end a transfer that moves fewer than lowSpeedLimit bytes a
// second for lowSpeedTime seconds (an inactivity limit). `receiveBufferBytes` is libcurl's receive
// buffer, so the largest chunk handed to OnData (0: libcurl's 16 KiB; clamped to 1 KiB .. 10 MiB).
// Request headers replace libcurl's own of the same name; an empty value removes that header. POST
// and PUT send `body` (raw bytes with their content type; an empty type sends no Content-Type) or the
// multipart `form`; GET and HEAD send no body.
//
// How the response is read (the same rules for every request of the layer):
//   - The status is libcurl's reading of the final response's status line (CURLINFO_RESPONSE_CODE);
//     the layer never parses status lines itself. A status outside 100 to 599 is no HTTP response:
//     the transfer ends as a network error.
//   - A header line holding a CR anywhere but before its line feed (a bare CR) is refused: the
//     transfer stops as a network error. A header without a name is dropped.
//   - A body longer than its Content-Length is a network error when the excess arrives in the same
//     read as the body's end (libcurl reads later excess as the connection's next response).
//
// Callbacks, all on the network thread, never two at once for one transfer:
//   - OnResponse: once, before the first body byte of the final response (not for a response without
//     body); ResponseHeader() reads that response's headers meanwhile.
//   - OnData: each body chunk as it arrives.
//     Either may answer an error status: the transfer stops and ends as a network error with the
//     status's message.
//   - OnEnd: exactly once for a transfer that was started: it completed, failed, was cancelled or
//     the driver went away (TransferResult::aborted for the last two). libcurl's handle of the
//     transfer is freed before OnEnd runs. A transfer runs once.
// Callbacks hold up every other transfer of the engine while they run: keep them short (write to a
// file, hand work to a pool thread). They must not touch main-thread state (engine objects, scenes,
// requests): post to the main thread instead (NetworkThread::PostToMain).
//
// Raises: InvalidOperationException from NetworkThread::Start when the transfer was started before or
// libcurl cannot make its handle; ArgumentException for an unknown method.
//
// Threads: the options are set before Start, on the thread that starts the transfer; statusSoFar()
// and bodyBytesSoFar() may be read on any thread at any time.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Status.h"
#include "platform/http/MultipartFormSection.h"
#include "platform/http/RequestBody.h"

typedef void CURL;
struct curl_slist;
struct curl_mime;

namespace http {

class NetworkThread;

struct TransferOptions {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    int timeoutSeconds = 0;
    long connectTimeoutMs = 0;
    long lowSpeedLimit = 0;
    long lowSpeedTime = 0;
    long receiveBufferBytes = 0;
    std::shared_ptr<const RawRequestBody> body;
    std::vector<MultipartFormSection> form;
};

// The final response, once the transfer has ended.
struct ResponseHead {
    long status = 0;
    // Headers (and trailers) of the final response in arrival order; a repeated header appears
    // repeatedly. Earlier responses (redirects, interim 1xx answers) are not included.
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (names compare without case).
    std::optional<std::string> Header(std::string_view name) const;
};

struct TransferResult {
    // No complete response: a bad or unsupported URL, name resolution, connection, TLS, a time-out,
    // a cancel, a body cut short, too many redirects, a malformed answer, or a callback that stopped
    // the transfer. `error` holds libcurl's message or the callback's reason.
    bool networkError = false;
    // A complete response with status 400 or above; `error` is "HTTP/1.1 <status> <reason>".
    bool httpError = false;
    // Ended by Cancel or by the driver going away (networkError set, error "Request aborted").
    bool aborted = false;
    std::string error;  // empty when neither flag is set
    ResponseHead response;
    uint64_t bodyBytes = 0;  // body bytes received (those a callback refused included)
};

// The standard reason phrase of an HTTP status ("Not Found"), "Unknown Error" for others.
const char* StandardReason(long status);
// "HTTP/1.1 <status> <reason>", the error text of an HTTP error.
std::string HttpErrorText(long status);
// Raises engine::ArgumentException unless `method` is GET, HEAD, POST or PUT.
void CheckMethod(const std::string& method);

class Transfer {
public:
    explicit Transfer(TransferOptions options);
    virtual ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const TransferOptions& options() const { return options_; }
    // The status of the response being read (0 before its status line), and the body bytes received
    // so far.
    long statusSoFar() const { return status_.load(std::memory_order_relaxed); }
    uint64_t bodyBytesSoFar() const { return bodyBytes_.load(std::memory_order_relaxed); }

protected:
    virtual engine::Status OnResponse(long status, int64_t contentLength);
    virtual engine::Status OnData(std::span<const uint8_t> chunk);
    virtual void OnEnd(TransferResult result) = 0;

    // Inside OnResponse and OnData: the first header of that name of the response being read.
    std::optional<std::string> ResponseHeader(std::string_view name) const;
    // Inside the callbacks: the network thread that runs this transfer.
    NetworkThread& network() const { return *network_; }

private:
    friend class NetworkThread;
    // Builds libcurl's handle from the options (the starting thread); raises when libcurl cannot.
    void Prepare(NetworkThread& network, std::shared_ptr<curl_slist> connectTo);
    // Ends the transfer (network thread): reads the result, frees the handle, calls OnEnd.
    void End(int curlCode, bool aborted);
    void ReleaseHandles();
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static int OnDebug(CURL* easy, int type, char* data, size_t size, void* self);

    TransferOptions options_;
    NetworkThread* network_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    curl_mime* mime_ = nullptr;
    std::shared_ptr<curl_slist> connectTo_;  // the network thread's CONNECT_TO list when it sets one
    std::array<char, 256> curlError_{};
    std::string callbackError_;
    bool bodyBegun_ = false;
    bool excessBody_ = false;
    std::atomic<bool> started_{false};
    // Network thread: the place of the transfer in the thread's list while it runs.
    size_t slot_ = 0;
    bool running_ = false;
    bool ended_ = false;
    std::atomic<long> status_{0};
    std::atomic<uint64_t> bodyBytes_{0};
};

}  // namespace http
