#pragma once
// The engine's HTTP driver: one libcurl multi handle per engine (an engine-owned service, made on
// first use by the first request sent; see engine/Service.h).
//
// Step() is the engine's HTTP step (frame order in engine/Engine.h): it advances every transfer
// without blocking (curl_multi_perform, never a poll or wait), then completes the requests whose
// transfers ended: their flags and results are set, their download handlers finish, and whatever
// waits on them resumes (tasks inside Step, routines in the same frame's routine phase). With no
// request in flight Step returns at once.
//
// Settings: maxBufferedBodyBytes (default 256 MiB) is the limit of buffering download handlers that
// set none of their own.
//
// When the engine goes away the driver aborts the requests still in flight (network error,
// "Request aborted") and frees the multi handle.
//
// Threads: main thread only.
#include <cstddef>
#include <unordered_set>

#include "platform/engine/Service.h"

typedef void CURLM;

namespace http {

class WebRequest;

class HttpDriver : public engine::Service {
public:
    static constexpr size_t kDefaultMaxBufferedBodyBytes = size_t{256} << 20;

    explicit HttpDriver(engine::Engine& engine);
    ~HttpDriver() override;

    void Step();
    size_t inFlight() const { return active_.size(); }
    size_t maxBufferedBodyBytes() const { return maxBuffered_; }
    void set_maxBufferedBodyBytes(size_t bytes) { maxBuffered_ = bytes; }

private:
    engine::Engine& engine_;
    friend class WebRequest;
    void Add(WebRequest* request);
    void Remove(WebRequest* request);

    CURLM* multi_ = nullptr;
    std::unordered_set<WebRequest*> active_;
    size_t maxBuffered_ = kDefaultMaxBufferedBodyBytes;
};

}  // namespace http
