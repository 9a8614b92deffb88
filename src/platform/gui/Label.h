#pragma once
// A panel with a title. Main thread only.
#include <string>

#include "platform/gui/Panel.h"

namespace gui {

class Label : public Panel {
public:
    const char* kind() const override { return "label"; }
    const std::string& title() const { return title_; }
    void set_title(std::string t);

protected:
    std::string DescribeLine() const override;

private:
    std::string title_;
};

}  // namespace gui
