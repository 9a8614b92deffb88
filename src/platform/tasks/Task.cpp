#include "platform/tasks/Task.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/engine/Engine.h"

namespace tasks {
namespace {

// Polls must be added on the main thread; from elsewhere the addition is posted there.
void AddPoll(std::function<bool()> poll) {
    auto& e = engine::Current();
    if (e.IsMainThread()) {
        e.AddFramePoll(std::move(poll));
    } else {
        e.Post([&e, p = std::move(poll)]() mutable { e.AddFramePoll(std::move(p)); });
    }
}

}  // namespace

namespace detail {
namespace {

struct SuspendedFrame {
    engine::Engine* engine;
    std::weak_ptr<StateBase> on;
};

// Process-wide, since frames may suspend on any thread; each entry names its engine.
struct SuspendedFrames {
    std::mutex mutex;
    std::unordered_map<void*, SuspendedFrame> frames;
};

SuspendedFrames& Registry() {
    static SuspendedFrames* registry = new SuspendedFrames;  // outlives every engine
    return *registry;
}

// Destroys (release) or forgets the frames still suspended under `eng`. Destroying a frame may
// complete other tasks and resume their waiters, which may suspend again: rounds repeat, bounded.
void SweepFrames(engine::Engine& eng, bool release) {
    auto& reg = Registry();
    for (int round = 0; round < 64; ++round) {
        std::vector<std::pair<void*, std::weak_ptr<StateBase>>> mine;
        {
            std::lock_guard lock(reg.mutex);
            for (auto& [address, frame] : reg.frames)
                if (frame.engine == &eng) mine.emplace_back(address, frame.on);
            if (!release)
                for (auto& m : mine) reg.frames.erase(m.first);
        }
        if (mine.empty() || !release) return;
        for (auto& [address, weakState] : mine) {
            auto h = std::coroutine_handle<>::from_address(address);
            bool waiting = false;
            if (auto state = weakState.lock()) {
                std::lock_guard stateLock(state->mutex);
                auto it = std::find(state->waiters.begin(), state->waiters.end(), h);
                if (it != state->waiters.end()) {
                    state->waiters.erase(it);
                    waiting = true;
                    std::lock_guard lock(reg.mutex);
                    reg.frames.erase(address);
                }
            } else {
                // The awaited state went away with its waiter list: nothing can resume the frame.
                std::lock_guard lock(reg.mutex);
                waiting = reg.frames.erase(address) > 0;
            }
            if (waiting) h.destroy();
        }
    }
}

}  // namespace

void NoteSuspended(std::coroutine_handle<> h, const std::shared_ptr<StateBase>& on) {
    engine::Engine* eng = engine::Engine::CurrentOrNull();
    if (!eng) return;
    eng->SetPendingWorkSweeper(&SweepFrames);
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    reg.frames[h.address()] = SuspendedFrame{eng, on};
}

void NoteResumed(std::coroutine_handle<> h) {
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    reg.frames.erase(h.address());
}

}  // namespace detail

Task<void> CompletedTask() {
    CompletionSource<> cs;
    cs.TrySetResult();
    return cs.task();
}

// A task completed in the first continuation phase after this frame in which `due` holds.
template <class Due>
Task<void> FirstFrameWhen(Due due) {
    CompletionSource<> cs;
    int64_t created = engine::Current().frameCount();
    AddPoll([cs, due, created] {
        auto& eng = engine::Current();
        if (eng.frameCount() <= created || !due(eng)) return false;
        cs.TrySetResult();
        return true;
    });
    return cs.task();
}

Task<void> Delay(int milliseconds) {
    if (milliseconds <= 0) return NextFrame();
    double due = engine::Current().time() + milliseconds / 1000.0;
    return FirstFrameWhen([due](engine::Engine& e) { return e.time() + 1e-9 >= due; });
}

Task<void> DelayRealtime(int milliseconds) {
    double due = engine::Current().realtimeSinceStartupAsDouble() + milliseconds / 1000.0;
    return FirstFrameWhen([due](engine::Engine& e) { return e.realtimeSinceStartupAsDouble() >= due; });
}

Task<void> DelayFrames(int frames) {
    int64_t due = engine::Current().frameCount() + (frames < 1 ? 1 : frames);
    return FirstFrameWhen([due](engine::Engine& e) { return e.frameCount() >= due; });
}

Task<void> NextFrame() { return DelayFrames(1); }

Task<void> WhenAll(std::vector<Task<void>> tasks) {
    std::exception_ptr first;
    for (auto& t : tasks) {
        try {
            co_await t;
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

Task<void> SwitchToMainThread() {
    CompletionSource<> cs;
    engine::Current().Post([cs] { cs.TrySetResult(); });
    return cs.task();
}

}  // namespace tasks
