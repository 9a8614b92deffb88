#pragma once
// Clocks the engine reads its real time from: the host's steady clock, or a manual one for tests.
#include <atomic>
#include <chrono>

namespace engine {

class IClock {
public:
    virtual ~IClock() = default;
    // Seconds since the clock's start.
    virtual double Now() const = 0;
};

class RealClock : public IClock {
public:
    RealClock() : start_(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// Advances only when told to; safe to read from other threads.
class ManualClock : public IClock {
public:
    double Now() const override { return now_.load(); }
    void tick(double seconds) { now_.store(now_.load() + seconds); }
    void set(double seconds) { now_.store(seconds); }

private:
    std::atomic<double> now_{0.0};
};

}  // namespace engine
