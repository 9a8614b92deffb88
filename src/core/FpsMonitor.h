#pragma once
// Frame counter run as an update task of the life-cycle service: the frames of the last completed
// one-second window of game time, and the frames counted since it started.
#include <cstdint>

namespace Halcyra::Core {

class FpsMonitor {
public:
    static void Initialize();
    static float FPS() { return static_cast<float>(_backupFrames); }
    static int64_t TotalFrames() { return _totalFrames; }

private:
    static void Count();
    static inline int32_t _frames = 0;
    static inline int32_t _backupFrames = 0;
    static inline float _timer = 1.0f;
    static inline int64_t _totalFrames = 0;
};

}  // namespace Halcyra::Core
