#include "platform/runtime/ModuleRuntime.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "platform/runtime/BadImageFormatException.h"
#include "platform/runtime/ImageCheck.h"
#include "platform/runtime/MemoryMappedObject.h"
#include "platform/runtime/ModuleMemory.h"

namespace runtime {

namespace {

// Every module mapped in this process. Kept for the process: a module's code stays mapped after its
// engine is gone, because its functions may still be referenced (tasks, callbacks).
std::mutex& MappedMutex() {
    static std::mutex m;
    return m;
}
std::vector<MappedObject>& MappedObjects() {
    // Allocated once and never deleted, so no destructor touches the mapped objects at process
    // exit.
    static auto* objects = new std::vector<MappedObject>();
    return *objects;
}

std::string NextLabel() {
    // Atomic and shared by every runtime in the process, so labels do not repeat between engines;
    // the first is "halcyra-module-1".
    static std::atomic<unsigned> counter{0};
    return "halcyra-module-" + std::to_string(++counter);
}

}  // namespace

ImageFile ModuleRuntime::NewImage(size_t size) { return ImageFile(size, NextLabel()); }

std::shared_ptr<const Assembly> ModuleRuntime::LoadAssembly(std::span<const uint8_t> image) {
    CheckImage(image);
    return Register(MapSharedObject(image, NextLabel()));
}

std::shared_ptr<const Assembly> ModuleRuntime::LoadAssembly(ImageFile&& image) {
    CheckImage(image.Sealed());  // Sealed() raises for a file that is not sealed yet
    return Register(MapSharedObject(std::move(image)));
}

std::shared_ptr<const Assembly> ModuleRuntime::Register(MappedObject mapped) {
    std::shared_ptr<const Assembly> assembly;
    try {
        const void* symbol = FindOwnSymbol(mapped.handle, HALCYRA_MODULE_DESCRIPTOR_SYMBOL);
        if (symbol == nullptr)
            throw BadImageFormatException(std::string("module descriptor: the module exports no \"") +
                                          HALCYRA_MODULE_DESCRIPTOR_SYMBOL + "\"");
        assembly = std::make_shared<const Assembly>(Assembly::FromDescriptor(symbol, ModuleMemory::Of(mapped.handle)));
    } catch (...) {
        // The refused module stays mapped: its static initialisers have run and may have left
        // references into it with the launcher. Its memory file goes, as with every refused image.
        CloseMemoryFile(mapped);
        throw;
    }
    {
        std::lock_guard lock(MappedMutex());
        MappedObjects().push_back(mapped);
    }
    assemblies_.push_back(assembly);
    return assembly;
}

MetadataResult ModuleRuntime::RegisterAotMetadata(std::span<const uint8_t> bytes, int mode) {
    if (mode != static_cast<int>(MetadataMode::Consistent) && mode != static_cast<int>(MetadataMode::Superset))
        return MetadataResult::UnsupportedMode;
    AotMetadata parsed;
    if (MetadataResult r = ParseAotMetadata(bytes, parsed); r != MetadataResult::Ok) return r;
    if (parsed.interfaceVersion != abi::kInterfaceVersion) return MetadataResult::InterfaceMismatch;
    auto found = metadata_.find(parsed.library);
    if (found == metadata_.end()) {
        // The key is copied out first because `parsed`, which holds the name, is moved into the
        // entry.
        std::string library = parsed.library;
        metadata_.emplace(std::move(library), std::move(parsed));
        return MetadataResult::Ok;
    }
    std::vector<std::string>& known = found->second.types;
    if (mode == static_cast<int>(MetadataMode::Consistent)) {
        // Sorted copies make the comparison ignore order: {A, B} matches {B, A}, while {A} against
        // {A, B} answers AlreadyRegistered.
        std::vector<std::string> a = known, b = parsed.types;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a == b ? MetadataResult::Ok : MetadataResult::AlreadyRegistered;
    }
    // A set of the known names keeps two files of the largest size (65536 types) linear, not quadratic.
    std::unordered_set<std::string_view> have(known.begin(), known.end());
    // Collected apart from `known`, since growing that vector could move the strings `have` points
    // into. Known {A, B} with parsed {B, C} adds only C.
    std::vector<std::string> added;
    for (auto& t : parsed.types)
        if (!have.count(t)) added.push_back(std::move(t));
    for (auto& t : added) known.push_back(std::move(t));
    return MetadataResult::Ok;
}

const AotMetadata* ModuleRuntime::FindMetadata(std::string_view library) const {
    auto it = metadata_.find(library);
    return it == metadata_.end() ? nullptr : &it->second;
}

}  // namespace runtime
