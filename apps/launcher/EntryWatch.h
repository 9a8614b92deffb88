#pragma once
// Ends an unattended run: once the game module's entry has run (the loader marks it on the engine's
// GameCodeEntry service) it counts `framesAfterEntry` more frames and quits; when `timeLimit` seconds
// of wall-clock time pass first, it quits and records that the limit was reached.
//
// Threads: main thread (a scene component kept across scene loads).
#include <chrono>
#include <cstdint>

#include "platform/engine/Object.h"

namespace launcher {

class EntryWatch : public engine::Component {
public:
    int64_t framesAfterEntry = -1;  // < 0: do not quit on the entry
    double timeLimit = 0;           // <= 0: no limit

    bool entryReached() const { return entryReached_; }
    bool timeLimitReached() const { return limitReached_; }

    void Awake() override;
    void Update() override;

private:
    std::chrono::steady_clock::time_point started_;
    bool entryReached_ = false;
    bool limitReached_ = false;
    int64_t framesSinceEntry_ = 0;
};

}  // namespace launcher
