#pragma once
// The network thread of an engine's HTTP layer: one libcurl multi handle, driven by a thread of its
// own that waits on the transfers' sockets (curl_multi_poll) and is woken (curl_multi_wakeup) when
// work is added or cancelled, so bytes move and finished transfers end between frames. The engine's
// HTTP driver owns it (HttpDriver.h; WebRequest runs on it); work that must not wait for frames (the
// bundle downloader) uses it directly:
//
//   auto net = engine.GetService<http::HttpDriver>().network();   // a shared_ptr
//   net->Start(transfer);                       // any thread; its callbacks run on the network thread
//   net->After(std::chrono::milliseconds(500), [..] { ... });     // a timer, on the network thread
//   net->Post([..] { ... });                    // soon, on the network thread
//   net->PostToMain([..] { ... });              // on the main thread, at the next frame's network step
//
// What runs where:
//   - Transfers (Transfer.h): every callback on the network thread. At most one thread runs libcurl.
//   - Post and After: on the network thread, in the order posted (timers in the order they fall due;
//     they count real time on the steady clock, not the engine's clock).
//   - PostToMain: on the main thread, when the driver's frame step runs (Engine.h, frame order, step
//     4: the network step), in the order posted, each call guarded (an exception is logged). What is
//     posted during that step runs at the next frame's.
//   The network thread never waits for the main thread, and nothing here blocks the main thread on
//   the network.
//
// Stop() (the driver calls it when its engine goes away): the thread ends every transfer still
// running (OnEnd with `aborted`, on the network thread), drops queued work and timers unrun, and
// ends; work posted to the main thread and not yet run is dropped. From then on Start, Cancel, Post,
// After and PostToMain do nothing: a transfer started then never runs and hears nothing. Holders of
// the shared pointer (pool threads, say) may outlive the driver safely.
//
// Raises: engine::InvalidOperationException when libcurl cannot make the multi handle; Start raises
// what Transfer.h says.
//
// Threads: Start, Cancel, Post, After, PostToMain and IsNetworkThread may be called on any thread;
// RunMainQueue, Stop and set_connectTo on the main thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef void CURLM;
struct curl_slist;

namespace http {

class Transfer;

class NetworkThread {
public:
    using Clock = std::chrono::steady_clock;

    NetworkThread();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    void Start(std::shared_ptr<Transfer> transfer);
    // Ends the transfer as aborted ("Request aborted") unless it ended already; its OnEnd follows on
    // the network thread. Not from the transfer's own callbacks (they answer an error status instead).
    void Cancel(std::shared_ptr<Transfer> transfer);
    void Post(std::function<void()> work);
    void After(Clock::duration delay, std::function<void()> work);
    void PostToMain(std::function<void()> work);
    bool IsNetworkThread() const { return std::this_thread::get_id() == threadId_.load(); }

    // Main thread: runs what was posted to it (the driver's frame step). With nothing posted it only
    // reads one flag.
    void RunMainQueue();
    void Stop();

    // Tests and fuzzing: every connection goes to `hostAndPort` ("127.0.0.1:8080"), whatever host and
    // port the URL or a redirect names; those names are not resolved (libcurl's CONNECT_TO for every
    // host and port). Empty: off. Applies to transfers started afterwards.
    void set_connectTo(const std::string& hostAndPort);

    // Transfers started whose OnEnd has not yet returned (any thread; a snapshot).
    size_t transfers() const { return transfers_.load(std::memory_order_acquire); }

private:
    struct Timer {
        Clock::time_point due;
        uint64_t order;
        std::function<void()> work;
    };
    void Run();
    void AddRunning(const std::shared_ptr<Transfer>& transfer);
    void EndRunning(Transfer& transfer, int curlCode, bool aborted);
    void ReadEnded();
    void RunTimers();
    int WaitMillis() const;
    void AbortAll();

    bool Push(std::function<void()> command);

    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};

    // Work handed to the network thread, under mutex_.
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> commands_;
    bool stopping_ = false;
    bool asleep_ = false;  // the thread waits in curl_multi_poll (or is about to)

    // Network thread only.
    std::vector<std::shared_ptr<Transfer>> running_;
    std::vector<Timer> timers_;  // a min-heap on (due, order)
    uint64_t timerOrder_ = 0;

    // Work for the main thread.
    std::mutex mainMutex_;
    std::vector<std::function<void()>> mainQueue_;
    std::atomic<bool> mainPending_{false};
    bool mainStopped_ = false;

    std::shared_ptr<curl_slist> connectTo_;  // under mutex_
    std::atomic<size_t> transfers_{0};
};

}  // namespace http
