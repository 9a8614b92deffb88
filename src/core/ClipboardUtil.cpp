/*
 * Replaces the device's clipboard text with the given string.
 */
#include "core/ClipboardUtil.h"

#include "platform/engine/Engine.h"

namespace Halcyra::Core {

void ClipboardUtil::ToClipBoard(const std::string& str) { engine::Current().device().clipboard = str; }

}  // namespace Halcyra::Core
