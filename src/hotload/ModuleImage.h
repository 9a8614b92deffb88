#pragma once
// The loader's copy of a decrypting stream into a module image: the stream is copied from its position
// to its end (the platform's stream copy, in one read of everything that is left) into an in-memory
// stream over a new image file of the module runtime, so that the module is decrypted straight into
// the memory file the dynamic loader maps. The in-memory stream is disposed afterwards, also when the
// copy fails; the image file is then sealed at the length copied.
//
// Raises what the stream's reads raise (a decryption error, a disposed stream) and what the image file
// raises (ImageFile.h); nothing is left behind on a failure.
//
// Threads: main thread, like the runtime.
#include "hotload/HStream.h"
#include "platform/runtime/ImageFile.h"
#include "platform/runtime/ModuleRuntime.h"

namespace Halcyra::Core {

runtime::ImageFile CopyToImage(HStream& stream, runtime::ModuleRuntime& runtime);

}  // namespace Halcyra::Core
