#pragma once
// The client's audio types: the container a downloaded audio clip is expected in (Unknown sniffs the
// format from the bytes). Shared with the engine's decoder (engine/AudioDecoder.h).
#include "platform/engine/AudioDecoder.h"

namespace http {

using AudioType = engine::AudioType;

}  // namespace http
