#pragma once
// An editable text. Main thread only.
#include <string>

#include "platform/gui/TextField.h"

namespace gui {

// An editable text.
class InputField : public TextField {
public:
    const char* kind() const override { return "input"; }
    // Raised when the field loses the input focus.
    Event& onFocusOut() { return onFocusOut_; }

private:
    Event onFocusOut_;
};

}  // namespace gui
