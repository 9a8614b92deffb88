#pragma once
// An animation script of a panel. Main thread only.
#include <string>

namespace gui {

// An animation script of a panel. The launcher only configures it; playing it is not modelled.
class Transition {
public:
    explicit Transition(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    // Refresh the toolkit's batching every frame while the transition runs.
    bool invalidateBatchingEveryFrame() const { return invalidateBatching_; }
    void set_invalidateBatchingEveryFrame(bool v) { invalidateBatching_ = v; }

private:
    std::string name_;
    bool invalidateBatching_ = false;
};

}  // namespace gui
