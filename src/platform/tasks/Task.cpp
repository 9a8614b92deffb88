#include "platform/tasks/Task.h"

#include <atomic>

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
