#pragma once
// Helpers for tests that run HTTP requests against a loopback server: frames are stepped on the
// engine (with a short real sleep between them, so the server's threads get time) until a condition
// holds or a bound is reached.
#include <chrono>
#include <functional>
#include <thread>

#include "support/TestEngine.h"

namespace testing_support {

// Steps frames until `done()` or `maxMillis` of real time have passed; true when `done()` held
// (TestEngine::RunUntil with the shorter bound of the HTTP tests).
inline bool FramesUntil(TestEngine& t, const std::function<bool()>& done, int maxMillis = 10000) {
    return t.RunUntil(done, maxMillis);
}

// Waits in real time without running any frame (work on the network thread goes on) until `done()`
// or `maxMillis` have passed; true when `done()` held.
inline bool WaitWithoutFrames(const std::function<bool()>& done, int maxMillis = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMillis);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Steps frames for about `millis` of real time.
inline void FramesFor(TestEngine& t, int millis) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (std::chrono::steady_clock::now() < until) {
        t.Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace testing_support
