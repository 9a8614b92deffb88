#pragma once
// The thread service: runs a callback after a delay of game time, on the main thread (inside the
// life-cycle service's per-frame pass) or on a pool thread, and lets the caller await it.
//
// Each queue call takes one of MaxSize awaiter slots; the slot is freed when its callback has run
// (also when the callback raised: the error is logged and the awaiting code still resumes).
// Awaiting code resumes on the thread that ran the callback, right after it. Slot states are atomic,
// so a continuation registered from one thread while the callback completes on another runs
// exactly once, also when the callback completed before the continuation was registered.
//
// The slot table, the delayed calls and the service's clock belong to one engine (an engine service,
// made on the first main-thread use): a fresh engine starts with an empty table at time 0, and calls
// queued under an earlier engine never run under it. Queueing works from any thread: off the main
// thread the calls go to the table of the engine that made its service last (InvalidOperationException
// when there is none). Every queued call and awaiter keeps its table, so a pool thread that completes
// a call after its engine went touches nothing of the next one.
#include <any>
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/LifeCycleMgr.h"

namespace Halcyra::Core {

struct ThreadSlots;

class ThreadTaskAwaiter {
public:
    int32_t Index = -1;   // the awaiter slot
    uint32_t Ticket = 0;  // which use of the slot this handle belongs to (slots are reused)
    std::shared_ptr<ThreadSlots> Slots;  // the table of the engine it was queued under

    ThreadTaskAwaiter GetAwaiter() const { return *this; }
    bool IsCompleted() const { return false; }
    // Stores the continuation; runs it at once when the callback has completed already.
    void OnCompleted(std::function<void()> continuation) const;
    void GetResult() const {}

    // co_await support.
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};

class ThreadMgr {
public:
    static constexpr int MaxSize = 10000;

    // Registers the dispatch pass as an update task of LifeCycleMgr and activates it.
    static void Initialize();
    static void Activate();
    static void Deactivate();
    // Removes the dispatch pass registered last.
    static void Stop();

    static ThreadTaskAwaiter QueueOnMainThread(Callback action, float time = 0);
    static ThreadTaskAwaiter QueueOnOtherThread(Callback action, float time = 0);
    static ThreadTaskAwaiter QueueOnMainThread(std::function<void(std::any)> action, std::any p);
    template <class T>
    static ThreadTaskAwaiter QueueOnMainThread(std::type_identity_t<std::function<void(T)>> action, T p, float time = 0) {
        return Queue([action = std::move(action), p = std::move(p)] {
            if (action) action(p);
        }, time, true);
    }
    // Runs on the main thread, like the generic QueueOnMainThread.
    template <class T>
    static ThreadTaskAwaiter QueueOnOtherThread(std::type_identity_t<std::function<void(T)>> action, T p, float time = 0) {
        return QueueOnMainThread<T>(std::move(action), std::move(p), time);
    }

private:
    friend class ThreadTaskAwaiter;
    friend struct ThreadMgrInspector;  // test access to the slot table
    static ThreadTaskAwaiter Queue(Callback action, float time, bool mainThread);
    static int GetIndex(ThreadSlots& t, uint32_t& ticket);
    static void SetCompleted(ThreadSlots& t, int index, uint32_t ticket);
    // False when the slot's callback has completed already (the caller resumes at once).
    static bool StoreContinuation(ThreadSlots& t, int index, uint32_t ticket, std::function<void()>& continuation);
    static void Dispatch(ThreadSlots& t);
    // Of the current engine's table.
    static bool SlotInUse(int index);
};

}  // namespace Halcyra::Core
