#pragma once
// The module runtime of one engine: loads game modules from bytes, registers the supplementary
// metadata of ahead-of-time compiled libraries, and keeps both in its tables.
//
// An engine-owned service (engine.GetService<runtime::ModuleRuntime>()): a fresh engine starts with
// empty tables. The modules themselves are native code mapped into the process and stay mapped for
// the rest of it; nothing unloads a module, also when its engine goes.
//
// Loading a module (LoadAssembly):
//   1. CheckImage (ImageCheck.h) refuses a bad image before anything of it is mapped or run.
//   2. MapSharedObject (MemoryMappedObject.h) loads it from an anonymous memory file; its static
//      initialisers run here. An image written straight into an image file (NewImage, ImageFile.h) is
//      checked after the file is sealed, so the checked bytes are the mapped ones.
//   3. The descriptor (ModuleAbi.h) is looked up in the module itself and checked against the module's
//      loaded memory (ModuleMemory.h); only then does the module enter the table.
// Bytes after the image (the padding of the module's encryption) are accepted.
//
// Raises: runtime::BadImageFormatException (a refused image, the loader's refusal, a missing or bad
// descriptor), engine::NotSupportedException (the kernel refuses executable memory files),
// engine::IOException. A refused load leaves the tables as they were and closes the image's memory
// file. A module refused by its descriptor stays mapped, like every module the loader has loaded (its
// static initialisers have run and may have left references into it); only its memory file goes.
//
// Threads: main thread, like the engine's other services.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Service.h"
#include "platform/runtime/AotMetadata.h"
#include "platform/runtime/Assembly.h"
#include "platform/runtime/ImageFile.h"
#include "platform/runtime/MemoryMappedObject.h"

namespace runtime {

class ModuleRuntime : public engine::Service {
public:
    // Loads the module in `image`. Each call loads a new copy, also of bytes loaded before.
    std::shared_ptr<const Assembly> LoadAssembly(std::span<const uint8_t> image);
    // An empty image file of `size` bytes to write a module image into.
    ImageFile NewImage(size_t size);
    // Loads the module in the sealed file `image` (engine::InvalidOperationException when it is not
    // sealed). The file passes to the runtime on success; a refused one is closed with `image`.
    std::shared_ptr<const Assembly> LoadAssembly(ImageFile&& image);

    // Registers the metadata file in `bytes` (format in AotMetadata.h) in `mode`; `mode` is an int so
    // that a caller may pass a mode value as a number (Superset is 1). Anything but Ok leaves the
    // table as it was.
    MetadataResult RegisterAotMetadata(std::span<const uint8_t> bytes, int mode);
    MetadataResult RegisterAotMetadata(std::span<const uint8_t> bytes, MetadataMode mode) {
        return RegisterAotMetadata(bytes, static_cast<int>(mode));
    }

    // Modules loaded through this runtime, in load order.
    const std::vector<std::shared_ptr<const Assembly>>& Assemblies() const { return assemblies_; }
    // The registered metadata of `library`, or null.
    const AotMetadata* FindMetadata(std::string_view library) const;
    size_t MetadataCount() const { return metadata_.size(); }

private:
    std::shared_ptr<const Assembly> Register(MappedObject mapped);
    std::vector<std::shared_ptr<const Assembly>> assemblies_;
    std::map<std::string, AotMetadata, std::less<>> metadata_;
};

}  // namespace runtime
