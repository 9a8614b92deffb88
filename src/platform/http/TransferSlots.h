#pragma once
// A bounded number of pieces of work in flight on the network thread (NetworkThread.h), the next one
// started as soon as one ends: the owner's `startNext` is called whenever a slot is free, and the
// owner calls Release() when a piece of work has ended (from a transfer's OnEnd, say), which frees its
// slot and starts the next one at once, without waiting for a frame.
//
//   http::TransferSlots slots(10, [&] { return StartNextFile(); });   // true: one started
//   slots.Fill();                                // first start, and whenever new work is ready
//   ... in the transfer's OnEnd:  slots.Release();
//
// `startNext` answers true when it started a piece of work (which now holds a slot until it is
// released) and false when there is nothing to start now; the owner calls Fill() once there is. A
// piece of work that ends inside `startNext` may Release() its slot there already.
//
// Raises nothing itself (what `startNext` raises goes to the caller, the slot freed).
//
// Threads: one thread only, the network thread.
#include <algorithm>
#include <functional>
#include <utility>

namespace http {

class TransferSlots {
public:
    TransferSlots(int limit, std::function<bool()> startNext) : limit_(std::max(limit, 1)), startNext_(std::move(startNext)) {}

    void Fill() {
        if (filling_) return;  // a Release inside startNext: the loop below goes on
        filling_ = true;
        try {
            while (busy_ < limit_) {
                ++busy_;
                if (!startNext_()) {
                    --busy_;
                    break;
                }
            }
        } catch (...) {
            --busy_;
            filling_ = false;
            throw;
        }
        filling_ = false;
    }

    void Release() {
        if (busy_ > 0) --busy_;
        Fill();
    }

    int busy() const { return busy_; }
    int limit() const { return limit_; }

private:
    int limit_;
    int busy_ = 0;
    bool filling_ = false;
    std::function<bool()> startNext_;
};

}  // namespace http
