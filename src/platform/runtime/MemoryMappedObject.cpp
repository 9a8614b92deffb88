#include "platform/runtime/MemoryMappedObject.h"

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/base/Exception.h"
#include "platform/runtime/BadImageFormatException.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace runtime {

namespace {

int CreateExecutableMemoryFile(const std::string& label) {
    // Kernels with the executable-bit policy for memory files take MFD_EXEC; older ones reject the
    // unknown flag with EINVAL and make every memory file executable anyway.
    int fd = static_cast<int>(memfd_create(label.c_str(), MFD_CLOEXEC | MFD_EXEC));
    if (fd < 0 && errno == EINVAL) fd = static_cast<int>(memfd_create(label.c_str(), MFD_CLOEXEC));
    if (fd >= 0) return fd;
    const int err = errno;
    if (err == EACCES || err == EPERM)
        throw engine::NotSupportedException(
            std::string("module runtime: the kernel refuses executable memory files (memfd_create: ") +
            std::strerror(err) + "; see vm.memfd_noexec), so a module cannot be loaded from memory");
    throw engine::IOException(std::string("module runtime: memfd_create failed: ") + std::strerror(err));
}

void WriteAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            throw engine::IOException(std::string("module runtime: cannot write the module to memory: ") +
                                      std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

MappedObject MapSharedObject(std::span<const uint8_t> image, const std::string& label) {
    const int fd = CreateExecutableMemoryFile(label);
    try {
        WriteAll(fd, image);
    } catch (...) {
        ::close(fd);
        throw;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        std::string reason = why ? why : "unknown error";
        ::close(fd);
        if (reason.find("Operation not permitted") != std::string::npos)
            throw engine::NotSupportedException(
                "module runtime: the kernel refuses to map the module's memory file executable (" + reason + ")");
        throw BadImageFormatException("module image: the dynamic loader refused it: " + reason);
    }
    return MappedObject{handle, fd};
}

const void* FindOwnSymbol(void* handle, const char* symbol) {
    dlerror();
    void* address = dlsym(handle, symbol);
    if (address == nullptr) return nullptr;
    link_map* own = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return nullptr;
    Dl_info info{};
    link_map* holder = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0) return nullptr;
    return holder == own ? address : nullptr;
}

}  // namespace runtime
