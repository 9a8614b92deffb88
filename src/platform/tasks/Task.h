#pragma once
// Awaitable tasks (C++20 coroutines).
//
// - A coroutine returning Task<T> starts running at once, inside the call, up to its first wait.
// - Awaiting a task suspends until it completes; the awaiting code resumes where the task completed
//   (the main loop for delays, frame waits and HTTP; a pool thread when a pool thread completes it).
// - A task's error goes to whoever awaits it. An error in a task that nobody observed is written to
//   the engine log as an exception when the task's last reference goes away; Forget() writes it as
//   soon as the task fails.
// - A coroutine still waiting on an unfinished task when its engine goes is destroyed with the engine
//   (after the engine's objects, before its services): its locals are released, it never resumes.
// - Delay() counts game time (time scale applies) and NextFrame() waits one frame; both are tested
//   once per frame in the engine's continuation phase.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/Debug.h"
#include "platform/base/Exception.h"

namespace tasks {

template <class T = void>
class Task;

namespace detail {

struct StateBase;

// Coroutine frames suspended on a task that has not completed, noted with the engine they wait
// under: when that engine goes, the frames still waiting are destroyed (their locals released),
// since nothing will resume them. Both calls are made under the awaited state's mutex.
void NoteSuspended(std::coroutine_handle<> h, const std::shared_ptr<StateBase>& on);
void NoteResumed(std::coroutine_handle<> h);

struct StateBase {
    std::mutex mutex;
    bool done = false;
    bool observed = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
    std::vector<std::function<void()>> callbacks;

    ~StateBase() {
        if (error && !observed) {
            if (auto e = engine::Exception::FromExceptionPtr(error)) engine::Debug::LogException(*e);
        }
    }

    bool IsDone() {
        std::lock_guard lock(mutex);
        return done;
    }

    // Marks the state done and wakes every waiter; false when it was done already.
    bool Finish(std::exception_ptr err) {
        std::vector<std::coroutine_handle<>> w;
        std::vector<std::function<void()>> cbs;
        {
            std::lock_guard lock(mutex);
            if (done) return false;
            done = true;
            error = std::move(err);
            w.swap(waiters);
            cbs.swap(callbacks);
            for (auto& h : w) NoteResumed(h);
        }
        for (auto& cb : cbs) cb();
        for (auto& h : w) h.resume();
        return true;
    }

    // Registers a waiter; false when the state is done already (resume at once). `self` is this
    // state's owner, noted with the waiter so that an engine going away can find what it waits on.
    bool AddWaiter(std::coroutine_handle<> h, const std::shared_ptr<StateBase>& self) {
        std::lock_guard lock(mutex);
        if (done) return false;
        waiters.push_back(h);
        NoteSuspended(h, self);
        return true;
    }

    // Runs `cb` when done (now, when done already).
    void OnDone(std::function<void()> cb) {
        {
            std::lock_guard lock(mutex);
            if (!done) {
                callbacks.push_back(std::move(cb));
                return;
            }
        }
        cb();
    }

    void RethrowIfFailed() {
        std::exception_ptr e;
        {
            std::lock_guard lock(mutex);
            observed = true;
            e = error;
        }
        if (e) std::rethrow_exception(e);
    }
};

template <class T>
struct State : StateBase {
    std::optional<T> value;
    bool SetValue(T v) {
        {
            std::lock_guard lock(mutex);
            if (done) return false;
            value.emplace(std::move(v));
        }
        return Finish(nullptr);
    }
    T Get() {
        RethrowIfFailed();
        std::lock_guard lock(mutex);
        if constexpr (std::is_copy_constructible_v<T>) {
            return *value;
        } else {
            return std::move(*value);
        }
    }
};

template <>
struct State<void> : StateBase {
    bool SetValue() { return Finish(nullptr); }
    void Get() { RethrowIfFailed(); }
};

// Destroys the finished coroutine frame, then completes the state (which may resume awaiters).
template <class Promise>
struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    void await_suspend(std::coroutine_handle<Promise> h) noexcept {
        auto state = h.promise().state;
        auto error = h.promise().error;
        h.destroy();
        state->Finish(error);
    }
    void await_resume() noexcept {}
};

template <class T>
struct PromiseBase {
    std::shared_ptr<State<T>> state = std::make_shared<State<T>>();
    std::exception_ptr error;
    std::suspend_never initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

}  // namespace detail

// What every task offers, whatever its result type.
template <class T>
class TaskBase {
public:
    TaskBase() = default;
    explicit TaskBase(std::shared_ptr<detail::State<T>> s) : s_(std::move(s)) {}

    bool valid() const { return s_ != nullptr; }
    bool IsCompleted() const { return s_ && s_->IsDone(); }
    bool IsFaulted() const {
        if (!s_) return false;
        std::lock_guard lock(s_->mutex);
        return s_->done && s_->error;
    }
    // The result of a completed task (raises its error).
    T GetResult() const { return s_->Get(); }
    std::exception_ptr Error() const {
        std::lock_guard lock(s_->mutex);
        s_->observed = true;
        return s_->error;
    }
    // Runs `cb` when the task completes (at once when it has).
    void OnCompleted(std::function<void()> cb) const { s_->OnDone(std::move(cb)); }

    bool await_ready() const { return s_->IsDone(); }
    bool await_suspend(std::coroutine_handle<> h) const { return s_->AddWaiter(h, s_); }
    T await_resume() const { return s_->Get(); }

    const std::shared_ptr<detail::State<T>>& state() const { return s_; }

protected:
    std::shared_ptr<detail::State<T>> s_;
};

template <class T>
class Task : public TaskBase<T> {
public:
    struct promise_type : detail::PromiseBase<T> {
        Task get_return_object() { return Task(this->state); }
        detail::FinalAwaiter<promise_type> final_suspend() noexcept { return {}; }
        template <class U>
        void return_value(U&& v) {
            std::lock_guard lock(this->state->mutex);
            this->state->value.emplace(std::forward<U>(v));
        }
    };
    using TaskBase<T>::TaskBase;
};

template <>
class Task<void> : public TaskBase<void> {
public:
    struct promise_type : detail::PromiseBase<void> {
        Task get_return_object() { return Task(this->state); }
        detail::FinalAwaiter<promise_type> final_suspend() noexcept { return {}; }
        void return_void() {}
    };
    using TaskBase<void>::TaskBase;
};

// A task completed by hand, once; later attempts answer false.
template <class T = void>
class CompletionSource {
public:
    CompletionSource() : s_(std::make_shared<detail::State<T>>()) {}
    Task<T> task() const { return Task<T>(s_); }
    template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
    bool TrySetResult(U v) const {
        return s_->SetValue(std::move(v));
    }
    template <class U = T, class = std::enable_if_t<std::is_void_v<U>>>
    bool TrySetResult() const {
        return s_->SetValue();
    }
    bool TrySetException(std::exception_ptr e) const { return s_->Finish(std::move(e)); }
    template <class E>
    bool TrySetException(const E& e) const {
        return s_->Finish(std::make_exception_ptr(e));
    }
    bool TrySetCanceled() const { return TrySetException(engine::OperationCanceledException("The operation was canceled.")); }
    bool IsCompleted() const { return s_->IsDone(); }

private:
    std::shared_ptr<detail::State<T>> s_;
};

Task<void> CompletedTask();
template <class T>
Task<T> FromResult(T v) {
    CompletionSource<T> cs;
    cs.TrySetResult(std::move(v));
    return cs.task();
}
template <class T = void, class E>
Task<T> FromException(const E& e) {
    CompletionSource<T> cs;
    cs.TrySetException(e);
    return cs.task();
}

// Game-time delay (time scale applies), tested once per frame; <= 0 ms completes at the next frame.
Task<void> Delay(int milliseconds);
// Real-time delay, tested once per frame.
Task<void> DelayRealtime(int milliseconds);
// Completes in the continuation phase of the next frame.
Task<void> NextFrame();
// Completes after `frames` frames.
Task<void> DelayFrames(int frames);
// Completes when every task has completed (the first error, if any, is raised).
Task<void> WhenAll(std::vector<Task<void>> tasks);
// Resumes the awaiting code on the main thread in the next continuation phase.
Task<void> SwitchToMainThread();

// Fire-and-forget: a failure is written to the engine log as an exception right away.
template <class T>
void Forget(const Task<T>& task) {
    if (!task.valid()) return;
    auto s = task.state();
    s->OnDone([w = std::weak_ptr<detail::State<T>>(s)] {
        auto st = w.lock();
        if (!st) return;
        std::exception_ptr e;
        {
            std::lock_guard lock(st->mutex);
            if (st->observed) return;
            st->observed = true;
            e = st->error;
        }
        if (e)
            if (auto ex = engine::Exception::FromExceptionPtr(e)) engine::Debug::LogException(*ex);
    });
}

}  // namespace tasks
