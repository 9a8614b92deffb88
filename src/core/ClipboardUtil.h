#pragma once
// The system clipboard's text (the current engine's device). Main thread.
#include <string>

namespace Halcyra::Core {

class ClipboardUtil {
public:
    static void ToClipBoard(const std::string& str);
};

}  // namespace Halcyra::Core
