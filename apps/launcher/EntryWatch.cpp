/*
 * Polls once a frame for the entry mark and asks the engine to quit on a frame count or a
 * wall-clock limit.
 */
#include "apps/launcher/EntryWatch.h"

#include <cstdio>

#include "assets/GameCodeEntry.h"
#include "platform/engine/Engine.h"

namespace launcher {

void EntryWatch::Awake() { started_ = std::chrono::steady_clock::now(); }

void EntryWatch::Update() {
    engine::Engine& eng = engine::Current();
    if (!entryReached_) {
        auto* entry = eng.FindService<Halcyra::Core::GameCodeEntry>();
        if (entry && entry->EntryReached()) {
            entryReached_ = true;
            std::printf("launcher: the game module's entry has run (frame %lld)\n",
                        static_cast<long long>(eng.frameCount()));
            std::fflush(stdout);
        }
    }
    // With 2, an entry seen in frame 10 quits in frame 12; 0 quits in the same frame. Returning
    // here leaves limitReached_ unset if the time runs out in that frame too.
    if (entryReached_ && framesAfterEntry >= 0 && framesSinceEntry_++ >= framesAfterEntry) {
        eng.Quit();
        return;
    }
    if (timeLimit > 0 && !limitReached_) {
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_;
        if (elapsed.count() >= timeLimit) {
            limitReached_ = true;
            eng.Quit();
        }
    }
}

}  // namespace launcher
