#pragma once
// Frame counter run as an update task of the life-cycle service: the frames of the last completed
// one-second window of game time, and the frames counted since it started.
//
// The counters belong to the current engine (an engine service: a fresh engine starts at 0 frames
// with a full window). Main thread only.
#include <cstdint>

namespace Halcyra::Core {

class FpsMonitor {
public:
    static void Initialize();
    static float FPS();
    static int64_t TotalFrames();

private:
    struct State;
    static State& state();
    static void Count();
};

}  // namespace Halcyra::Core
