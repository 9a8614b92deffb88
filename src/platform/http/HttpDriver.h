#pragma once
// The engine's HTTP driver: an engine-owned service (made on first use by the first request sent;
// see engine/Service.h) that owns the engine's network thread (NetworkThread.h: one libcurl multi
// handle, its own thread waiting on the transfers' sockets).
//
// Transfers run on the network thread between frames: bytes move as they arrive and a finished
// transfer frees its connection at once. What the main thread sees of them comes through a queue
// that Step() drains: Step is the engine's network step (frame order in engine/Engine.h); requests
// that ended since the last frame complete there, in the order they ended: their flags and results
// are set, their download handlers finish, and whatever waits on them resumes (tasks inside Step,
// routines in the same frame's routine phase). With nothing posted Step only reads one flag.
//
// Settings: maxBufferedBodyBytes (default 256 MiB) is the limit of buffering download handlers that
// set none of their own.
//
// When the engine goes away the driver aborts the requests still in flight (network error,
// "Request aborted"; the tasks and routines waiting on them see that at once), then stops the network
// thread, which ends every other transfer still running as aborted (NetworkThread::Stop).
//
// Threads: main thread only; network() hands out the network thread, which other threads may use as
// NetworkThread.h says.
#include <cstddef>
#include <memory>
#include <unordered_set>

#include "platform/engine/Service.h"

namespace engine {
class Engine;
}

namespace http {

class NetworkThread;
class WebRequest;

class HttpDriver : public engine::Service {
public:
    static constexpr size_t kDefaultMaxBufferedBodyBytes = size_t{256} << 20;

    explicit HttpDriver(engine::Engine& engine);
    ~HttpDriver() override;

    void Step();
    // Web requests sent and not yet done.
    size_t inFlight() const { return active_.size(); }
    size_t maxBufferedBodyBytes() const { return maxBuffered_; }
    void set_maxBufferedBodyBytes(size_t bytes) { maxBuffered_ = bytes; }
    const std::shared_ptr<NetworkThread>& network() const { return network_; }

private:
    friend class WebRequest;
    void Add(WebRequest* request) { active_.insert(request); }
    void Remove(WebRequest* request) { active_.erase(request); }

    engine::Engine& engine_;
    std::shared_ptr<NetworkThread> network_;
    std::unordered_set<WebRequest*> active_;
    size_t maxBuffered_ = kDefaultMaxBufferedBodyBytes;
};

}  // namespace http
