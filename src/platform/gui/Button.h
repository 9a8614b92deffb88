#pragma once
// A clickable panel with a title. Main thread only.
#include <string>

#include "platform/gui/Panel.h"

namespace gui {

class Button : public Panel {
public:
    const char* kind() const override { return "button"; }
    const std::string& title() const { return title_; }
    void set_title(std::string t);
    bool enabled() const { return enabled_; }
    void set_enabled(bool e);
    // Plays the root's click sound, then raises onClick; a disabled button does nothing.
    void Click() override;

protected:
    std::string DescribeLine() const override;

private:
    std::string title_;
    bool enabled_ = true;
};

}  // namespace gui
