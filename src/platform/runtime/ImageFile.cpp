/*
 * Owns a memory file's descriptor together with one shared mapping of it, and takes the pair from
 * writable to sealed. The constructor creates, sizes and maps the file; the caller fills it
 * through Bytes(); Seal() swaps the writable mapping for a read-only one, which Sealed() then
 * hands out. The descriptor and the mapping have separate lifetimes, so the descriptor can be
 * given away while the view stays. A descriptor of -1 marks an object that was moved from,
 * released, or closed by a failed Seal().
 */
#include "platform/runtime/ImageFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/base/Exception.h"

#ifndef MFD_EXEC
// Lets the file build against system headers that do not define the flag yet.
#define MFD_EXEC 0x0010U
#endif

namespace runtime {
namespace {

std::string Reason(int err) { return std::strerror(err); }

int CreateExecutableMemoryFile(const std::string& label) {
    // Kernels with the executable-bit policy for memory files take MFD_EXEC; older ones reject the
    // unknown flag with EINVAL and make every memory file executable anyway.
    const unsigned flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    int fd = static_cast<int>(memfd_create(label.c_str(), flags | MFD_EXEC));
    if (fd < 0 && errno == EINVAL) fd = static_cast<int>(memfd_create(label.c_str(), flags));
    if (fd >= 0) return fd;
    // Saved at once, since building the message strings may change errno.
    const int err = errno;
    if (err == EACCES || err == EPERM)
        throw engine::NotSupportedException("module runtime: the kernel refuses executable memory files (memfd_create: " +
                                            Reason(err) + "; see vm.memfd_noexec), so a module cannot be loaded from memory");
    throw engine::IOException("module runtime: memfd_create failed: " + Reason(err));
}

uint8_t* MapView(int fd, size_t size, int protection, const char* what) {
    // mmap refuses a length of zero, so an empty file simply has a null view.
    if (size == 0) return nullptr;
    // MAP_SHARED sends writes into the file itself; with a private mapping they would stay in this
    // process's copy and the loader would not see them.
    void* p = mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        throw engine::IOException(std::string("module runtime: cannot map the module's memory file ") + what + ": " +
                                  Reason(errno));
    return static_cast<uint8_t*>(p);
}

}  // namespace

ImageFile::ImageFile(size_t size, const std::string& label) : size_(size) {
    fd_ = CreateExecutableMemoryFile(label);
    // The destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed here.
    try {
        if (ftruncate(fd_, static_cast<off_t>(size)) != 0)
            throw engine::IOException("module runtime: cannot size the module's memory file to " + std::to_string(size) +
                                      " bytes: " + Reason(errno));
        view_ = MapView(fd_, size, PROT_READ | PROT_WRITE, "for writing");
        viewSize_ = size;
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

ImageFile::~ImageFile() {
    Unmap();
    if (fd_ >= 0) ::close(fd_);
}

// The source is left with no descriptor and no view, so its destructor releases nothing and its
// Bytes() raises.
ImageFile::ImageFile(ImageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      view_(std::exchange(other.view_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      viewSize_(std::exchange(other.viewSize_, 0)),
      sealed_(std::exchange(other.sealed_, false)) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
    if (this != &other) {
        // The old view and descriptor are released before the new ones are taken over; the
        // self-assignment test keeps that from destroying the very resources being moved.
        Unmap();
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        view_ = std::exchange(other.view_, nullptr);
        size_ = std::exchange(other.size_, 0);
        viewSize_ = std::exchange(other.viewSize_, 0);
        sealed_ = std::exchange(other.sealed_, false);
    }
    return *this;
}

void ImageFile::Unmap() {
    // Uses the length the view was mapped with, which is kept apart from the file size. Resetting
    // both fields makes a second call harmless.
    if (view_) munmap(view_, viewSize_);
    view_ = nullptr;
    viewSize_ = 0;
}

namespace {
void EnsureWritable(int fd, bool sealed) {
    if (fd < 0) throw engine::InvalidOperationException("module runtime: the image file is closed");
    if (sealed) throw engine::InvalidOperationException("module runtime: the image file is sealed");
}
}  // namespace

std::span<uint8_t> ImageFile::Bytes() {
    EnsureWritable(fd_, sealed_);
    return {view_, size_};
}

void ImageFile::Seal(size_t length) {
    EnsureWritable(fd_, sealed_);
    if (length > size_)
        throw engine::ArgumentOutOfRangeException("length", "The image file holds " + std::to_string(size_) + " bytes.");
    // A writable shared view would keep the write seal from being set.
    Unmap();
    try {
        // The cut must come before the seals, since F_SEAL_SHRINK would refuse it afterwards. For
        // a file of 4096 bytes and a length of 4000 the last 96 bytes go; an equal length skips
        // the call.
        if (length < size_ && ftruncate(fd_, static_cast<off_t>(length)) != 0)
            throw engine::IOException("module runtime: cannot cut the module's memory file: " + Reason(errno));
        // F_SEAL_SEAL fixes the set of seals itself, so none can be added later.
        if (fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
            throw engine::IOException("module runtime: cannot seal the module's memory file: " + Reason(errno));
        view_ = MapView(fd_, length, PROT_READ, "for reading");
    } catch (...) {
        // Without its view the file is of no further use.
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    // Updated only after all steps have succeeded. After a failure sealed_ is still false and fd_
    // is -1, so both Bytes() and Sealed() raise.
    size_ = length;
    viewSize_ = length;
    sealed_ = true;
}

std::span<const uint8_t> ImageFile::Sealed() const {
    // Tests the seal and not the descriptor, so the bytes stay readable after ReleaseDescriptor().
    if (!sealed_) throw engine::InvalidOperationException("module runtime: the image file is not sealed yet");
    return {view_, size_};
}

// With -1 left behind, the destructor unmaps the view but closes no descriptor.
int ImageFile::ReleaseDescriptor() { return std::exchange(fd_, -1); }

}  // namespace runtime
