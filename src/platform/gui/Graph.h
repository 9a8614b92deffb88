#pragma once
// A plain shape (bars, backgrounds). Main thread only.
#include "platform/gui/Node.h"

namespace gui {

// A plain shape (bars, backgrounds).
class Graph : public Node {
public:
    const char* kind() const override { return "graph"; }
};

}  // namespace gui
