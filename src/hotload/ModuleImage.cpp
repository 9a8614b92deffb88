#include "hotload/ModuleImage.h"

#include <algorithm>
#include <limits>

#include "platform/io/UnmanagedMemoryStream.h"

namespace Halcyra::Core {

runtime::ImageFile CopyToImage(HStream& stream, runtime::ModuleRuntime& runtime) {
    const int64_t left = std::max<int64_t>(stream.Length() - stream.Position(), 0);
    runtime::ImageFile image = runtime.NewImage(static_cast<size_t>(left));
    io::UnmanagedMemoryStream memory(image.Bytes());
    // One read of everything left lets the stream decrypt it in parts on several threads.
    const int chunk = static_cast<int>(std::clamp<int64_t>(left, 1, std::numeric_limits<int32_t>::max()));
    try {
        stream.CopyTo(memory, chunk);
    } catch (...) {
        memory.Dispose();
        throw;
    }
    const int64_t copied = memory.Length();
    memory.Dispose();
    image.Seal(static_cast<size_t>(copied));
    return image;
}

}  // namespace Halcyra::Core
