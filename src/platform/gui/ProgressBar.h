#pragma once
// A progress bar with value, maximum and a title form; values can be tweened. Main thread only.
#include <memory>
#include <string>

#include "platform/gui/Panel.h"

namespace gui {

enum class ProgressTitleType { Percent, ValueAndMax, Value, Max };

class ProgressBar : public Panel {
public:
    const char* kind() const override { return "progress"; }
    double min() const { return min_; }
    double max() const { return max_; }
    void set_max(double m);
    double value() const { return value_; }
    // Sets the value at once; a value tween still running is stopped, so it cannot write over it.
    void set_value(double v);
    ProgressTitleType titleType() const { return titleType_; }
    void set_titleType(ProgressTitleType t);
    // The title as shown, e.g. "45%" (percentages are rounded down to a whole number).
    std::string titleText() const;
    // Tweens the value from its current value to `target` over `duration` seconds. One value tween
    // runs at a time: a new one stops the one before, which would go on writing its older target.
    std::shared_ptr<Tween> TweenValue(double target, float duration);

protected:
    std::string DescribeLine() const override;

private:
    void StopValueTween();
    void ShowValue(double v);
    double min_ = 0, max_ = 100, value_ = 0;
    std::weak_ptr<Tween> valueTween_;
    ProgressTitleType titleType_ = ProgressTitleType::Percent;
};

}  // namespace gui
