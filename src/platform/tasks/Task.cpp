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

Task<void> Delay(int milliseconds) {
    if (milliseconds <= 0) return NextFrame();
    auto& e = engine::Current();
    CompletionSource<> cs;
    double due = e.time() + milliseconds / 1000.0;
    int64_t created = e.frameCount();
    AddPoll([cs, due, created] {
        auto& eng = engine::Current();
        if (eng.frameCount() <= created || eng.time() + 1e-9 < due) return false;
        cs.TrySetResult();
        return true;
    });
    return cs.task();
}

Task<void> DelayRealtime(int milliseconds) {
    auto& e = engine::Current();
    CompletionSource<> cs;
    double due = e.realtimeSinceStartupAsDouble() + milliseconds / 1000.0;
    int64_t created = e.frameCount();
    AddPoll([cs, due, created] {
        auto& eng = engine::Current();
        if (eng.frameCount() <= created || eng.realtimeSinceStartupAsDouble() < due) return false;
        cs.TrySetResult();
        return true;
    });
    return cs.task();
}

Task<void> DelayFrames(int frames) {
    auto& e = engine::Current();
    CompletionSource<> cs;
    int64_t due = e.frameCount() + (frames < 1 ? 1 : frames);
    AddPoll([cs, due] {
        if (engine::Current().frameCount() < due) return false;
        cs.TrySetResult();
        return true;
    });
    return cs.task();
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
