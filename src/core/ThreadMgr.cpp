#include "core/ThreadMgr.h"

#include <mutex>
#include <new>
#include <thread>

#include "platform/base/Debug.h"
#include "platform/base/Guarded.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Memory.h"
#include "platform/memory/UnmanagedMemory.h"
#include "platform/engine/Service.h"
#include "platform/tasks/ConcurrentQueue.h"
#include "platform/tasks/SpinLock.h"
#include "platform/tasks/ThreadPool.h"

namespace Halcyra::Core {
namespace {

// A slot's state word: the ticket of its current use (high bits) and its phase (low byte).
enum Phase : uint64_t { kEmpty = 0, kStoring = 1, kStored = 2, kDone = 3 };
// Ticket and phase share one word so that a single compare-exchange checks both. Ticket 3 in phase
// kStored is (3 << 8) | 2 = 770; TicketOf gives back 3 and PhaseOf 2.
constexpr uint64_t Word(uint32_t ticket, Phase phase) { return (static_cast<uint64_t>(ticket) << 8) | phase; }
constexpr uint32_t TicketOf(uint64_t w) { return static_cast<uint32_t>(w >> 8); }
constexpr uint64_t PhaseOf(uint64_t w) { return w & 0xFF; }

struct DelayedQueueItem {
    // An absolute time on the clock Dispatch reads, not the remaining delay.
    float Time = 0;
    Callback Action;
    bool MainThread = true;
};

}  // namespace

struct ThreadSlots {
    std::atomic<uint8_t>* UsageList;  // 0 free, 1 in use
    std::atomic<uint64_t> states[ThreadMgr::MaxSize];
    std::function<void()> Actions[ThreadMgr::MaxSize];  // continuations, owned through the state word
    tasks::SpinLock _createLock;
    tasks::ConcurrentQueue<DelayedQueueItem> Delayed;
    std::vector<std::pair<bool, Callback>> CurActions;
    std::atomic<float> _curTime{0.0f};
    std::atomic<bool> _active{false};
    Guid _updateTaskId;

    ThreadSlots() {
        void* block = memory::UnmanagedMemory::Allocate(ThreadMgr::MaxSize, 4);
        UsageList = static_cast<std::atomic<uint8_t>*>(block);
        for (int i = 0; i < ThreadMgr::MaxSize; ++i) new (&UsageList[i]) std::atomic<uint8_t>(0);
        for (auto& s : states) s.store(Word(0, kDone), std::memory_order_relaxed);
        CurActions.reserve(100);
    }
    ~ThreadSlots() {
        for (int i = 0; i < ThreadMgr::MaxSize; ++i) UsageList[i].~atomic();
        memory::UnmanagedMemory::Free(UsageList);
    }
    ThreadSlots(const ThreadSlots&) = delete;
    ThreadSlots& operator=(const ThreadSlots&) = delete;
};
static_assert(std::atomic<uint8_t>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);

namespace {

// The table of the engine that made its service last, for queue calls off the main thread (engine
// services are main-thread state, so other threads cannot look the service up).
struct Published {
    std::mutex mutex;
    std::shared_ptr<ThreadSlots> slots;
};

Published& Latest() {
    static Published* p = new Published;  // pool threads may still queue at exit
    return *p;
}

// The engine's table: made with the service, published for the other threads, withdrawn with it.
struct ThreadService : engine::Service {
    std::shared_ptr<ThreadSlots> slots = std::make_shared<ThreadSlots>();
    ThreadService() {
        std::lock_guard lock(Latest().mutex);
        Latest().slots = slots;
    }
    ~ThreadService() override {
        {
            std::lock_guard lock(Latest().mutex);
            if (Latest().slots == slots) Latest().slots.reset();
        }
        // Calls that never ran are dropped with the engine, and their slots retired under a new
        // ticket: a completion still running for one on a pool thread finds its ticket gone. The
        // queued calls hold the table, so dropping them also lets it go once nothing else does.
        DelayedQueueItem dropped;
        while (slots->Delayed.TryDequeue(dropped)) dropped.Action = nullptr;
        slots->CurActions.clear();
        for (int i = 0; i < ThreadMgr::MaxSize; ++i) {
            if (slots->UsageList[i].load(std::memory_order_acquire) == 0) continue;
            uint32_t next = TicketOf(slots->states[i].load(std::memory_order_acquire)) + 1;
            if (next == 0) next = 1;
            slots->states[i].store(Word(next, kDone), std::memory_order_release);
            slots->Actions[i] = nullptr;
            slots->UsageList[i].store(0, std::memory_order_release);
        }
    }
};

// The current engine's table on its main thread; elsewhere the published one.
std::shared_ptr<ThreadSlots> CurrentSlots() {
    engine::Engine* e = engine::Engine::CurrentOrNull();
    if (e && e->IsMainThread()) return e->GetService<ThreadService>().slots;
    std::lock_guard lock(Latest().mutex);
    if (!Latest().slots) throw engine::InvalidOperationException("ThreadMgr: no engine runs the thread service");
    return Latest().slots;
}

void RunLogged(const std::function<void()>& f) {
    if (f) engine::Guarded(f);
}

}  // namespace

// ------------------------------------------------------------------ slots

int ThreadMgr::GetIndex(ThreadSlots& t, uint32_t& ticket) {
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

bool ThreadMgr::SlotInUse(int index) { return CurrentSlots()->UsageList[index].load(std::memory_order_acquire) != 0; }

void ThreadMgr::SetCompleted(ThreadSlots& t, int index, uint32_t ticket) {
    if (index < 0 || index >= MaxSize) return;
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

bool ThreadMgr::StoreContinuation(ThreadSlots& t, int index, uint32_t ticket, std::function<void()>& continuation) {
    if (index < 0 || index >= MaxSize) return false;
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
    if (!Slots || !ThreadMgr::StoreContinuation(*Slots, Index, Ticket, continuation)) RunLogged(continuation);
}

bool ThreadTaskAwaiter::await_suspend(std::coroutine_handle<> h) const {
    if (!Slots) return false;
    std::function<void()> resume = [h] { h.resume(); };
    return ThreadMgr::StoreContinuation(*Slots, Index, Ticket, resume);
}

// ------------------------------------------------------------------ service

void ThreadMgr::Initialize() {
    auto* lifeCycle = LifeCycleMgr::Instance();
    if (!lifeCycle) throw engine::NullReferenceException("ThreadMgr.Initialize: LifeCycleMgr.Instance is null");
    std::shared_ptr<ThreadSlots> slots = CurrentSlots();
    // The life-cycle table keeps the two callbacks (and with them the slot table) while registered.
    slots->_updateTaskId = lifeCycle->AddUpdateTask([slots] { Dispatch(*slots); }, [slots] { return slots->_active.load(); });
    slots->_active.store(true);
    engine::MemoryAccounting::AddMemoryPressure(MaxSize);
}

void ThreadMgr::Activate() { CurrentSlots()->_active.store(true); }
void ThreadMgr::Deactivate() { CurrentSlots()->_active.store(false); }

void ThreadMgr::Stop() {
    if (auto* lifeCycle = LifeCycleMgr::Instance()) lifeCycle->RemoveUpdateItem(CurrentSlots()->_updateTaskId);
}

ThreadTaskAwaiter ThreadMgr::Queue(Callback action, float time, bool mainThread) {
    std::shared_ptr<ThreadSlots> slots = CurrentSlots();
    uint32_t ticket = 0;
    int index = GetIndex(*slots, ticket);
    Callback wrapper = [action = std::move(action), slots, index, ticket] {
        RunLogged(action);
        SetCompleted(*slots, index, ticket);
    };
    try {
        slots->Delayed.Enqueue(DelayedQueueItem{slots->_curTime.load() + time, std::move(wrapper), mainThread});
    } catch (...) {
        SetCompleted(*slots, index, ticket);
        throw;
    }
    return ThreadTaskAwaiter{index, ticket, std::move(slots)};
}

ThreadTaskAwaiter ThreadMgr::QueueOnMainThread(Callback action, float time) { return Queue(std::move(action), time, true); }
ThreadTaskAwaiter ThreadMgr::QueueOnOtherThread(Callback action, float time) {
    return Queue(std::move(action), time, false);
}
ThreadTaskAwaiter ThreadMgr::QueueOnMainThread(std::function<void(std::any)> action, std::any p) {
    return QueueOnMainThread<std::any>(std::move(action), std::move(p), 0);
}

void ThreadMgr::Dispatch(ThreadSlots& t) {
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
    std::shared_ptr<engine::IWorkers> workers;
    for (auto& [mainThread, action] : t.CurActions) {
        if (mainThread) {
            RunLogged(action);
        } else {
            if (!workers) workers = tasks::WorkersOf(engine::Current());
            workers->Queue([job = std::move(action)] { RunLogged(job); });
        }
    }
    t.CurActions.clear();
}

}  // namespace Halcyra::Core
