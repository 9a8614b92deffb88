#include "platform/runtime/MemoryMappedObject.h"

#include <dlfcn.h>
#include <link.h>

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/base/Exception.h"
#include "platform/runtime/BadImageFormatException.h"

namespace runtime {

namespace {

std::mutex& PathsMutex() {
    static std::mutex m;
    return m;
}
// Paths of objects that stay loaded after their memory file was closed.
std::set<std::string>& RetiredPaths() {
    static auto* paths = new std::set<std::string>();
    return *paths;
}

std::string PathOf(int fd) {
    std::lock_guard lock(PathsMutex());
    std::string folder = "/proc/self/fd/";
    std::string path = folder + std::to_string(fd);
    while (RetiredPaths().count(path) != 0) {
        folder += '/';
        path = folder + std::to_string(fd);
    }
    return path;
}

}  // namespace

MappedObject MapSharedObject(std::span<const uint8_t> image, const std::string& label) {
    ImageFile file(image.size(), label);
    // An empty image has null pointers on both sides, which memcpy must not be given even for zero
    // bytes.
    if (!image.empty()) std::memcpy(file.Bytes().data(), image.data(), image.size());
    file.Seal(image.size());
    return MapSharedObject(std::move(file));
}

MappedObject MapSharedObject(ImageFile&& file) {
    if (!file.IsSealed()) throw engine::InvalidOperationException("module runtime: the image file is not sealed yet");
    const std::string path = PathOf(file.Descriptor());
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        std::string reason = why ? why : "unknown error";
        if (reason.find("Operation not permitted") != std::string::npos)
            throw engine::NotSupportedException(
                "module runtime: the kernel refuses to map the module's memory file executable (" + reason + ")");
        throw BadImageFormatException("module image: the dynamic loader refused it: " + reason);
    }
    return MappedObject{handle, file.ReleaseDescriptor(), path};
}

void CloseMemoryFile(MappedObject& object) {
    if (object.fd < 0) return;
    {
        std::lock_guard lock(PathsMutex());
        RetiredPaths().insert(object.path);
    }
    ::close(object.fd);
    object.fd = -1;
}

const void* FindOwnSymbol(void* handle, const char* symbol) {
    dlerror();
    void* address = dlsym(handle, symbol);
    if (address == nullptr) return nullptr;
    // dlsym also searches the object's dependencies, so a hit may belong to another library.
    // Comparing the link map of the object that holds the address with the handle's own map rules
    // that out; if either lookup fails, the symbol counts as not found.
    link_map* own = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return nullptr;
    Dl_info info{};
    link_map* holder = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0) return nullptr;
    return holder == own ? address : nullptr;
}

}  // namespace runtime
