/*
 * Holds a value and a maximum, makes the title from them and can move the value over time.
 * TweenValue hands a tween to the root, whose Tick advances it, and the tween writes through
 * ShowValue; set_value cannot be used there, as it would stop the very tween that is running.
 */
#include "platform/gui/ProgressBar.h"

#include <cmath>

#include "platform/base/Format.h"
#include "platform/gui/Root.h"
#include "platform/gui/Tween.h"

namespace gui {

void ProgressBar::set_max(double m) {
    if (m == max_) return;
    max_ = m;
    NoteViewChange();
}

void ProgressBar::set_value(double v) {
    StopValueTween();
    ShowValue(v);
}

void ProgressBar::ShowValue(double v) {
    if (v == value_) return;
    value_ = v;
    NoteViewChange();
}

void ProgressBar::StopValueTween() {
    if (auto running = valueTween_.lock()) running->Kill();
    valueTween_.reset();
}

void ProgressBar::set_titleType(ProgressTitleType t) {
    titleType_ = t;
    NoteViewChange();
}

std::string ProgressBar::titleText() const {
    switch (titleType_) {
        case ProgressTitleType::Percent: {
            double range = max_ - min_;
            double pct = range == 0 ? 0 : (value_ - min_) / range * 100.0;
            // 29 of 100 computes as 28.999999999999996, which floor alone would show as 28%; the
            // small addition gives 29%. Values outside the range are not clamped, so 150 of 100
            // shows 150%.
            return std::to_string(static_cast<long long>(std::floor(pct + 1e-9))) + "%";
        }
        case ProgressTitleType::ValueAndMax:
            return engine::DoubleToString(std::round(value_)) + "/" + engine::DoubleToString(std::round(max_));
        case ProgressTitleType::Value:
            return engine::DoubleToString(std::round(value_));
        case ProgressTitleType::Max:
            return engine::DoubleToString(std::round(max_));
    }
    return {};
}

std::shared_ptr<Tween> ProgressBar::TweenValue(double target, float duration) {
    StopValueTween();
    auto t = std::make_shared<Tween>(Tween::Values{static_cast<float>(value_)}, Tween::Values{static_cast<float>(target)},
                                     duration);
    std::weak_ptr<Node> self = weak_from_this();
    t->OnUpdate([self, target](const Tween::Values& v) {
        if (auto n = self.lock()) {
            auto* bar = static_cast<ProgressBar*>(n.get());
            // The tween works in floats, so a target of 0.1 would arrive as about 0.1000000015; on
            // arrival the exact double is stored instead.
            bar->ShowValue(v[0] == static_cast<float>(target) ? target : v[0]);
        }
    });
    valueTween_ = t;
    Root::Inst().AddTween(t);
    return t;
}

std::string ProgressBar::DescribeLine() const {
    return Panel::DescribeLine() + " " + engine::DoubleToString(value_) + "/" + engine::DoubleToString(max_) + " (" +
           titleText() + ")";
}

}  // namespace gui
