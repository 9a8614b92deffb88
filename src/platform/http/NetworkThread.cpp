/*
 * Runs HTTP transfers on one thread that owns the libcurl multi handle. Other threads never touch
 * running_ or timers_: they queue closures through Push, and Run executes these in order, fires
 * due timers, lets libcurl move bytes, ends finished transfers and then sleeps in curl_multi_poll.
 * The asleep_ flag, under mutex_, decides whether a Push must wake it. Results travel back through
 * a second queue with its own mutex, which the main thread empties in RunMainQueue. After Stop
 * both queues refuse work.
 */
#include "platform/http/NetworkThread.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>

#include "platform/base/Exception.h"
#include "platform/base/Guarded.h"
#include "platform/http/Transfer.h"

namespace http {
namespace {

// The longest wait in curl_multi_poll without a timer due (libcurl's own time-outs shorten it, and
// new work wakes the thread at once).
constexpr int kIdleWaitMs = 10000;

// The standard heap functions keep the greatest element in front, so comparing by "later" puts the
// earliest timer there. Equal due times fall back to the order number, which keeps them first in,
// first out.
bool Later(const auto& a, const auto& b) { return a.due != b.due ? a.due > b.due : a.order > b.order; }

}  // namespace

NetworkThread::NetworkThread() {
    static std::once_flag once;
    // libcurl's global set-up is per process while a NetworkThread is per engine, hence the once
    // flag.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    if (!multi_) throw engine::InvalidOperationException("libcurl could not create a multi handle");
    // Started last, because Run uses multi_ straight away.
    thread_ = std::thread([this] { Run(); });
}

NetworkThread::~NetworkThread() { Stop(); }

bool NetworkThread::Push(std::function<void()> command) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        commands_.push_back(std::move(command));
        // The first Push during a sleep takes the flag down, so a burst of commands costs one
        // wake-up. A thread that is not asleep needs none: Run checks commands_ again before it
        // sleeps.
        wake = asleep_;
        asleep_ = false;
    }
    if (wake) curl_multi_wakeup(multi_);
    return true;
}

void NetworkThread::Start(std::shared_ptr<Transfer> transfer) {
    // The mark is set before the stop check, so a second Start raises even when the first one was
    // dropped by a stopped thread.
    if (transfer->started_.exchange(true)) throw engine::InvalidOperationException("The transfer was started before");
    std::shared_ptr<curl_slist> connectTo;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        connectTo = connectTo_;
    }
    transfer->Prepare(*this, std::move(connectTo));
    // Counted before the push, since the network thread could otherwise finish the transfer and
    // count it down first, wrapping the unsigned count. A refused push takes it back.
    transfers_.fetch_add(1, std::memory_order_relaxed);
    if (!Push([this, transfer] { AddRunning(transfer); })) transfers_.fetch_sub(1, std::memory_order_relaxed);
}

void NetworkThread::Cancel(std::shared_ptr<Transfer> transfer) {
    Push([this, transfer = std::move(transfer)] {
        // Checked on the network thread, where running_ changes, so a transfer that has ended
        // meanwhile is left alone. A Cancel that follows Start on the same thread finds the
        // transfer added, as commands run in order.
        if (transfer->running_) EndRunning(*transfer, CURLE_OK, true);
    });
}

void NetworkThread::Post(std::function<void()> work) { Push(std::move(work)); }

void NetworkThread::After(Clock::duration delay, std::function<void()> work) {
    // The due time is fixed at the call, so time spent in the command queue counts towards the
    // delay.
    auto due = Clock::now() + delay;
    Push([this, due, work = std::move(work)]() mutable {
        timers_.push_back({due, timerOrder_++, std::move(work)});
        std::push_heap(timers_.begin(), timers_.end(), [](auto& a, auto& b) { return Later(a, b); });
    });
}

void NetworkThread::PostToMain(std::function<void()> work) {
    std::lock_guard lock(mainMutex_);
    if (mainStopped_) return;
    mainQueue_.push_back(std::move(work));
    mainPending_.store(true, std::memory_order_release);
}

void NetworkThread::RunMainQueue() {
    if (!mainPending_.load(std::memory_order_acquire)) return;
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(mainMutex_);
        // Swapping the queue out lets the work call PostToMain without deadlocking on mainMutex_;
        // what it posts lands in the fresh queue and sets the flag again.
        work.swap(mainQueue_);
        mainPending_.store(false, std::memory_order_relaxed);
    }
    for (auto& w : work) engine::Guarded([&] { w(); });
}

void NetworkThread::set_connectTo(const std::string& hostAndPort) {
    std::shared_ptr<curl_slist> list;
    if (!hostAndPort.empty()) {
        // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" with HOST and PORT empty matches every host and port.
        curl_slist* l = curl_slist_append(nullptr, ("::" + hostAndPort).c_str());
        if (!l) throw engine::InvalidOperationException("libcurl could not build the connect-to list");
        // Shared ownership lets a transfer that was handed the old list keep it after a new one is
        // set.
        list.reset(l, [](curl_slist* p) { curl_slist_free_all(p); });
    }
    std::lock_guard lock(mutex_);
    connectTo_ = std::move(list);
}

void NetworkThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_.joinable()) {
        curl_multi_wakeup(multi_);
        // A thread cannot join itself, and Run still needs multi_ after this call returns to it.
        if (IsNetworkThread()) {
            thread_.detach();  // the last owner let go on the thread itself: it ends on its own (and
                               // keeps its multi handle)
        } else {
            thread_.join();
            curl_multi_cleanup(multi_);
            multi_ = nullptr;
        }
    }
    // Declared outside the locked block so the closures are destroyed after mainMutex_ is
    // released; a destructor among them may call PostToMain.
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(mainMutex_);
        mainStopped_ = true;
        dropped.swap(mainQueue_);
        mainPending_.store(false, std::memory_order_relaxed);
    }
}

// ------------------------------------------------------------------ the network thread

void NetworkThread::AddRunning(const std::shared_ptr<Transfer>& transfer) {
    CURLMcode rc = curl_multi_add_handle(multi_, transfer->easy_);
    if (rc != CURLM_OK) {
        // A refused transfer never enters running_, so it is ended and counted down here instead
        // of in EndRunning.
        transfer->ended_ = true;
        std::snprintf(transfer->curlError_.data(), transfer->curlError_.size(), "libcurl refused the transfer: %s",
                      curl_multi_strerror(rc));
        engine::Guarded([&] { transfer->End(CURLE_FAILED_INIT, false); });
        transfers_.fetch_sub(1, std::memory_order_release);
        return;
    }
    transfer->running_ = true;
    transfer->slot_ = running_.size();
    running_.push_back(transfer);
}

void NetworkThread::EndRunning(Transfer& transfer, int curlCode, bool aborted) {
    size_t slot = transfer.slot_;
    // This may be the last reference to the transfer; it must live until End has returned.
    std::shared_ptr<Transfer> keep = std::move(running_[slot]);
    curl_multi_remove_handle(multi_, transfer.easy_);
    // The last entry fills the gap, so removal takes constant time: ending A in [A, B, C] gives
    // [C, B], and C's slot_ becomes 0. The last entry itself is just popped.
    if (slot + 1 != running_.size()) {
        running_[slot] = std::move(running_.back());
        running_[slot]->slot_ = slot;
    }
    running_.pop_back();
    transfer.running_ = false;
    transfer.ended_ = true;
    // The list and flags are settled before this runs, because End may call back into this class.
    // The guard makes sure the count below still goes down if it throws.
    engine::Guarded([&] { transfer.End(curlCode, aborted); });
    transfers_.fetch_sub(1, std::memory_order_release);
}

void NetworkThread::ReadEnded() {
    // Take every ended transfer first: ending one runs code that may start or cancel others.
    std::vector<std::pair<Transfer*, CURLcode>> ended;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        // The result is copied out because a message does not survive curl_multi_remove_handle,
        // which EndRunning calls.
        if (t) ended.emplace_back(t, msg->data.result);
    }
    // The raw pointers stay valid since running_ owns each transfer until its turn; a Cancel
    // issued by an End is only queued.
    for (auto& [t, code] : ended)
        if (t->running_) EndRunning(*t, code, false);
}

void NetworkThread::RunTimers() {
    auto now = Clock::now();
    while (!timers_.empty() && timers_.front().due <= now) {
        std::pop_heap(timers_.begin(), timers_.end(), [](auto& a, auto& b) { return Later(a, b); });
        // The work is moved out and the entry popped before the call, so the heap is consistent
        // while the work runs.
        auto work = std::move(timers_.back().work);
        timers_.pop_back();
        engine::Guarded([&] { work(); });
    }
}

int NetworkThread::WaitMillis() const {
    if (timers_.empty()) return kIdleWaitMs;
    // Rounded up, since 0.4 ms truncated to 0 would make the loop spin until the timer is due. An
    // overdue timer gives 0, one due in 25 s gives 10000.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(timers_.front().due - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, kIdleWaitMs));
}

// Taking from the back avoids moving entries. The loop terminates because stopping_ is already set
// and nothing new can be added.
void NetworkThread::AbortAll() {
    while (!running_.empty()) EndRunning(*running_.back(), CURLE_OK, true);
}

void NetworkThread::Run() {
    threadId_.store(std::this_thread::get_id());
    std::vector<std::function<void()>> work;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            // Commands run outside the lock, as they may push further ones.
            work.swap(commands_);
        }
        for (auto& w : work) engine::Guarded([&] { w(); });
        work.clear();
        RunTimers();
        int active = 0;
        curl_multi_perform(multi_, &active);
        ReadEnded();
        int wait = WaitMillis();
        {
            std::lock_guard lock(mutex_);
            // Work pushed during this pass sent no wake-up, so it must be noticed here. Setting
            // asleep_ under the same lock leaves no gap: a later Push sees it and calls
            // curl_multi_wakeup, which also cuts short a poll that has not begun yet.
            if (stopping_) break;
            if (!commands_.empty()) continue;
            asleep_ = true;
        }
        curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
        std::lock_guard lock(mutex_);
        asleep_ = false;
    }
    AbortAll();
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so that closures are destroyed without mutex_ held; their destructors may
        // call Push, which locks it.
        dropped.swap(commands_);
    }
    dropped.clear();
    timers_.clear();
}

}  // namespace http
