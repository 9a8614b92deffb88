/*
 * Moves a list of floats linearly towards its targets and runs the callbacks.
 */
#include "platform/gui/Tween.h"

namespace gui {

Tween::Tween(Values from, Values to, float duration)
    : from_(std::move(from)), to_(std::move(to)), now_(from_), duration_(duration < 0 ? 0 : duration) {
    // Missing targets become 0, so Advance can index to_ by the size of from_; surplus targets are
    // ignored.
    if (to_.size() < from_.size()) to_.resize(from_.size());
}

bool Tween::Advance(float scaledDelta, float realDelta) {
    if (finished_) return true;
    elapsed_ += ignoreTimeScale_ ? realDelta : scaledDelta;
    float t = duration_ <= 0 ? 1.0f : elapsed_ / duration_;
    if (t >= 1.0f - 1e-6f) t = 1.0f;  // frame deltas summed in float may fall a hair short
    for (size_t i = 0; i < now_.size(); ++i) now_[i] = from_[i] + (to_[i] - from_[i]) * t;
    if (onUpdate_) onUpdate_(now_);
    if (t >= 1.0f) {
        finished_ = true;
        // Moved out first, so the callback may set a new OnComplete without destroying itself
        // while running.
        auto done = std::move(onComplete_);
        onComplete_ = nullptr;
        if (done) done();
    }
    return finished_;
}

}  // namespace gui
