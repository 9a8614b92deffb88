#include "core/ThreadMgr.h"

#include <mutex>
#include <new>
#include <thread>

#include "platform/base/Debug.h"
#include "platform/base/Guarded.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Memory.h"
#include "platform/memory/UnmanagedMemory.h"
#include "platform/tasks/ConcurrentQueue.h"
#include "platform/tasks/SpinLock.h"
#include "platform/tasks/ThreadPool.h"

namespace Halcyra::Core {
namespace {

// A slot's state word: the ticket of its current use (high bits) and its phase (low byte).
enum Phase : uint64_t { kEmpty = 0, kStoring = 1, kStored = 2, kDone = 3 };
constexpr uint64_t Word(uint32_t ticket, Phase phase) { return (static_cast<uint64_t>(ticket) << 8) | phase; }
constexpr uint32_t TicketOf(uint64_t w) { return static_cast<uint32_t>(w >> 8); }
constexpr uint64_t PhaseOf(uint64_t w) { return w & 0xFF; }

struct DelayedQueueItem {
    float Time = 0;
    Callback Action;
    bool MainThread = true;
};

struct Table {
    std::atomic<uint8_t>* UsageList;  // 0 free, 1 in use
    std::atomic<uint64_t> states[ThreadMgr::MaxSize];
    std::function<void()> Actions[ThreadMgr::MaxSize];  // continuations, owned through the state word
    tasks::SpinLock _createLock;
    tasks::ConcurrentQueue<DelayedQueueItem> Delayed;
    std::vector<std::pair<bool, Callback>> CurActions;
    std::atomic<float> _curTime{0.0f};
    std::atomic<bool> _active{false};
    Guid _updateTaskId;
    uint64_t owner = 0;  // instanceId of the engine whose Initialize the table serves

    Table() {
        void* block = memory::UnmanagedMemory::Allocate(ThreadMgr::MaxSize, 4);
        UsageList = static_cast<std::atomic<uint8_t>*>(block);
        for (int i = 0; i < ThreadMgr::MaxSize; ++i) new (&UsageList[i]) std::atomic<uint8_t>(0);
        for (auto& s : states) s.store(Word(0, kDone), std::memory_order_relaxed);
        CurActions.reserve(100);
    }
};
static_assert(std::atomic<uint8_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);

// Lives for the whole run (never destroyed: pool threads may still complete slots at exit).
Table& T() {
    static Table* table = new Table();
    return *table;
}

void RunLogged(const std::function<void()>& f) {
    if (f) engine::Guarded(f);
}

}  // namespace

// ------------------------------------------------------------------ slots

int ThreadMgr::GetIndex(uint32_t& ticket) {
    auto& t = T();
    std::lock_guard lock(t._createLock);
    for (int i = 0; i < MaxSize; ++i) {
        if (t.UsageList[i].load(std::memory_order_acquire) != 0) continue;
        t.UsageList[i].store(1, std::memory_order_relaxed);
        uint32_t next = TicketOf(t.states[i].load(std::memory_order_acquire)) + 1;
        if (next == 0) next = 1;
        t.states[i].store(Word(next, kEmpty), std::memory_order_release);
        ticket = next;
        return i;
    }
    throw engine::InvalidOperationException("ThreadMgr: ThreadTaskAwaiter is full!");
}

bool ThreadMgr::SlotInUse(int index) { return T().UsageList[index].load(std::memory_order_acquire) != 0; }

void ThreadMgr::SetCompleted(int index, uint32_t ticket) {
    if (index < 0 || index >= MaxSize) return;
    auto& t = T();
    if (t.UsageList[index].load(std::memory_order_acquire) == 0) return;
    auto& state = t.states[index];
    for (;;) {
        uint64_t w = state.load(std::memory_order_acquire);
        if (TicketOf(w) != ticket) return;  // not this use of the slot
        switch (PhaseOf(w)) {
            case kEmpty:
                // Nobody awaits yet: a later OnCompleted sees kDone (or a newer ticket) and runs at once.
                if (!state.compare_exchange_weak(w, Word(ticket, kDone), std::memory_order_acq_rel)) continue;
                t.UsageList[index].store(0, std::memory_order_release);
                return;
            case kStoring:
                std::this_thread::yield();  // the awaiting thread is writing its continuation
                continue;
            case kStored: {
                std::function<void()> continuation = std::move(t.Actions[index]);
                t.Actions[index] = nullptr;
                state.store(Word(ticket, kDone), std::memory_order_release);
                t.UsageList[index].store(0, std::memory_order_release);
                RunLogged(continuation);
                return;
            }
            default:
                return;  // completed already
        }
    }
}

bool ThreadMgr::StoreContinuation(int index, uint32_t ticket, std::function<void()>& continuation) {
    if (index < 0 || index >= MaxSize) return false;
    auto& t = T();
    auto& state = t.states[index];
    uint64_t expected = Word(ticket, kEmpty);
    if (!state.compare_exchange_strong(expected, Word(ticket, kStoring), std::memory_order_acquire)) {
        if (TicketOf(expected) == ticket && PhaseOf(expected) != kDone)
            throw engine::InvalidOperationException("ThreadMgr: this ThreadTaskAwaiter is awaited already");
        return false;  // the callback completed (the slot may even be in use again)
    }
    t.Actions[index] = std::move(continuation);
    state.store(Word(ticket, kStored), std::memory_order_release);
    return true;
}

void ThreadTaskAwaiter::OnCompleted(std::function<void()> continuation) const {
    if (!ThreadMgr::StoreContinuation(Index, Ticket, continuation)) RunLogged(continuation);
}

bool ThreadTaskAwaiter::await_suspend(std::coroutine_handle<> h) const {
    std::function<void()> resume = [h] { h.resume(); };
    return ThreadMgr::StoreContinuation(Index, Ticket, resume);
}

// ------------------------------------------------------------------ service

// A fresh engine starts with a fresh table: calls queued under an earlier engine are dropped and
// their slots freed under a new ticket, so a completion still running for one of them on a pool
// thread finds its ticket gone and does nothing.
static void ResetForNewEngine(Table& t) {
    DelayedQueueItem dropped;
    while (t.Delayed.TryDequeue(dropped)) {
    }
    t.CurActions.clear();
    t._curTime.store(0.0f);
    for (int i = 0; i < ThreadMgr::MaxSize; ++i) {
        if (t.UsageList[i].load(std::memory_order_acquire) == 0) continue;
        uint32_t next = TicketOf(t.states[i].load(std::memory_order_acquire)) + 1;
        if (next == 0) next = 1;
        t.states[i].store(Word(next, kDone), std::memory_order_release);
        t.Actions[i] = nullptr;
        t.UsageList[i].store(0, std::memory_order_release);
    }
}

void ThreadMgr::Initialize() {
    auto* lifeCycle = LifeCycleMgr::Instance();
    if (!lifeCycle) throw engine::NullReferenceException("ThreadMgr.Initialize: LifeCycleMgr.Instance is null");
    auto& t = T();
    const uint64_t current = engine::Current().instanceId();
    if (t.owner != current) {
        ResetForNewEngine(t);
        t.owner = current;
    }
    t._updateTaskId = lifeCycle->AddUpdateTask(&ThreadMgr::Dispatch, [] { return T()._active.load(); });
    t._active.store(true);
    engine::MemoryAccounting::AddMemoryPressure(MaxSize);
}

void ThreadMgr::Activate() { T()._active.store(true); }
void ThreadMgr::Deactivate() { T()._active.store(false); }

void ThreadMgr::Stop() {
    if (auto* lifeCycle = LifeCycleMgr::Instance()) lifeCycle->RemoveUpdateItem(T()._updateTaskId);
}

ThreadTaskAwaiter ThreadMgr::Queue(Callback action, float time, bool mainThread) {
    auto& t = T();
    uint32_t ticket = 0;
    int index = GetIndex(ticket);
    Callback wrapper = [action = std::move(action), index, ticket] {
        RunLogged(action);
        SetCompleted(index, ticket);
    };
    try {
        t.Delayed.Enqueue(DelayedQueueItem{t._curTime.load() + time, std::move(wrapper), mainThread});
    } catch (...) {
        SetCompleted(index, ticket);
        throw;
    }
    return ThreadTaskAwaiter{index, ticket};
}

ThreadTaskAwaiter ThreadMgr::QueueOnMainThread(Callback action, float time) { return Queue(std::move(action), time, true); }
ThreadTaskAwaiter ThreadMgr::QueueOnOtherThread(Callback action, float time) {
    return Queue(std::move(action), time, false);
}
ThreadTaskAwaiter ThreadMgr::QueueOnMainThread(std::function<void(std::any)> action, std::any p) {
    return QueueOnMainThread<std::any>(std::move(action), std::move(p), 0);
}

void ThreadMgr::Dispatch() {
    auto& t = T();
    const float now = static_cast<float>(engine::Current().time());
    t._curTime.store(now);
    size_t n = t.Delayed.Count();
    for (size_t i = 0; i < n; ++i) {
        DelayedQueueItem item;
        if (!t.Delayed.TryDequeue(item)) continue;
        if (item.Time <= now) {
            t.CurActions.emplace_back(item.MainThread, std::move(item.Action));
        } else {
            t.Delayed.Enqueue(std::move(item));
        }
    }
    for (auto& [mainThread, action] : t.CurActions) {
        if (mainThread) {
            RunLogged(action);
        } else {
            tasks::ThreadPool::Shared().Queue([job = std::move(action)] { RunLogged(job); });
        }
    }
    t.CurActions.clear();
}

}  // namespace Halcyra::Core
