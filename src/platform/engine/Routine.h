#pragma once
// Routines: iterators that the engine steps once per frame on a host component.
//
// A routine's step (MoveNext) returns false when it has ended. What it yields (Current) decides when
// it is stepped again: nothing -> the next frame; a YieldInstruction -> once KeepWaiting() answers
// false (tested once per frame); another IEnumerator -> that iterator runs nested, stepped once per
// frame until it ends, and the outer one goes on right after it. An exception escaping a step ends
// the routine and is written to the engine log as an exception.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class Component;

class Yieldable {
public:
    virtual ~Yieldable() = default;
};

class YieldInstruction : public Yieldable {
public:
    // True while the routine must keep waiting.
    virtual bool KeepWaiting() = 0;
};

class IEnumerator : public Yieldable {
public:
    virtual bool MoveNext() = 0;
    virtual std::shared_ptr<Yieldable> Current() const = 0;
    virtual void Reset();  // raises NotSupportedException unless overridden
};

// Waits the given seconds of game time (scaled; time scale 0 stops it).
class WaitForSeconds : public YieldInstruction {
public:
    explicit WaitForSeconds(float seconds) : seconds_(seconds) {}
    bool KeepWaiting() override;
    float seconds() const { return seconds_; }

private:
    float seconds_;
    double due_ = -1;
};

// Waits the given seconds of real time.
class WaitForSecondsRealtime : public YieldInstruction {
public:
    explicit WaitForSecondsRealtime(float seconds) : seconds_(seconds) {}
    bool KeepWaiting() override;
    float waitTime() const { return seconds_; }

private:
    float seconds_;
    double due_ = -1;
};

// Waits while the predicate holds.
class WaitWhile : public YieldInstruction {
public:
    explicit WaitWhile(std::function<bool()> pred) : pred_(std::move(pred)) {}
    bool KeepWaiting() override { return pred_(); }

private:
    std::function<bool()> pred_;
};

// An iterator written as a C++20 coroutine:
//   engine::Iterator Blink() { for (;;) { Toggle(); co_yield std::make_shared<WaitForSeconds>(0.5f); } }
// `co_yield nullptr` waits one frame. The body does not run before the first MoveNext.
class Iterator {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    class Impl : public IEnumerator {
    public:
        explicit Impl(Handle h) : h_(h) {}
        ~Impl() override;
        bool MoveNext() override;
        std::shared_ptr<Yieldable> Current() const override;

    private:
        Handle h_;
    };

    struct promise_type {
        std::shared_ptr<Yieldable> current;
        std::exception_ptr error;
        Iterator get_return_object() { return Iterator(std::make_shared<Impl>(Handle::from_promise(*this))); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(std::nullptr_t) noexcept {
            current = nullptr;
            return {};
        }
        template <class Y>
        std::suspend_always yield_value(std::shared_ptr<Y> y) noexcept {
            current = std::static_pointer_cast<Yieldable>(std::move(y));
            return {};
        }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    explicit Iterator(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    operator std::shared_ptr<IEnumerator>() const { return impl_; }
    std::shared_ptr<IEnumerator> ptr() const { return impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

// A running routine; the handle that StartRoutine returns.
class RoutineState {
public:
    RoutineState(Component* host, std::shared_ptr<IEnumerator> root);
    // One step; false once the routine has ended (or was stopped).
    bool Step();
    void Stop() { stopped_ = true; }
    bool finished() const { return finished_ || stopped_; }
    Component* host() const { return host_; }
    const std::shared_ptr<IEnumerator>& root() const { return root_; }

private:
    bool Advance();
    Component* host_;
    std::shared_ptr<IEnumerator> root_;
    std::vector<std::shared_ptr<IEnumerator>> stack_;
    std::shared_ptr<YieldInstruction> wait_;
    bool finished_ = false;
    bool stopped_ = false;
};

using RoutineHandle = std::shared_ptr<RoutineState>;

}  // namespace engine
