#pragma once
// Value tweens of the UI toolkit, advanced by the UI root once a frame on the main loop.
//
// A tween runs from `from` to `to` over `duration` seconds, calling its update callback with the
// value reached each frame (linear) and its completion callback once, after the last update. By
// default it counts game time (the engine's time scale applies, 0 stops it); SetIgnoreTimeScale(true)
// makes it count real frame time instead.
#include <functional>
#include <memory>
#include <vector>

namespace gui {

class Tween {
public:
    using Values = std::vector<float>;
    Tween(Values from, Values to, float duration);

    Tween& SetIgnoreTimeScale(bool ignore) {
        ignoreTimeScale_ = ignore;
        return *this;
    }
    Tween& OnUpdate(std::function<void(const Values&)> cb) {
        onUpdate_ = std::move(cb);
        return *this;
    }
    Tween& OnComplete(std::function<void()> cb) {
        onComplete_ = std::move(cb);
        return *this;
    }
    bool ignoreTimeScale() const { return ignoreTimeScale_; }
    float duration() const { return duration_; }
    float elapsed() const { return elapsed_; }
    bool finished() const { return finished_; }
    // Stops the tween without completing it.
    void Kill() { finished_ = true; }

    // Advances by `scaledDelta` or `realDelta` (as the tween counts time); true once finished.
    bool Advance(float scaledDelta, float realDelta);

private:
    Values from_, to_, now_;
    float duration_;
    float elapsed_ = 0;
    bool ignoreTimeScale_ = false;
    bool finished_ = false;
    std::function<void(const Values&)> onUpdate_;
    std::function<void()> onComplete_;
};

}  // namespace gui
