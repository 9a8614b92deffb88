#pragma once
// A module image on its way to the dynamic loader: an anonymous memory file of a fixed size (memfd,
// close-on-exec, executable) with a writable view of its bytes, so that an image can be written, or
// decrypted, straight into the file that the loader maps, with no second copy in ordinary memory.
//
// Seal(length) ends the writing: the writable view is unmapped, the file is cut to `length` bytes and
// sealed against any further write, growth or shrinking, and a read-only view is mapped. From then on
// the bytes the image checks read are the bytes the dynamic loader maps, and nothing can change them.
//
// Raises engine::NotSupportedException when the kernel refuses executable memory files (for example
// vm.memfd_noexec = 2), engine::IOException when the file cannot be sized, mapped or sealed,
// engine::InvalidOperationException for Bytes() after Seal or Sealed() before it, and
// engine::ArgumentOutOfRangeException for a length past the size.
//
// Threads: one thread at a time; the bytes of Bytes() may be written from several threads at once.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace runtime {

class ImageFile {
public:
    // `label` names the memory file (shown in /proc/self/maps); it changes nothing else.
    ImageFile(size_t size, const std::string& label);
    ~ImageFile();
    ImageFile(ImageFile&& other) noexcept;
    ImageFile& operator=(ImageFile&& other) noexcept;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    size_t Size() const { return size_; }
    bool IsSealed() const { return sealed_; }
    // The writable bytes, before Seal.
    std::span<uint8_t> Bytes();
    void Seal(size_t length);
    // The image's bytes, read-only, after Seal.
    std::span<const uint8_t> Sealed() const;
    // The memory file's descriptor, or -1 once released.
    int Descriptor() const { return fd_; }
    // Hands the descriptor over: the caller closes it (or keeps it for the process). The views stay
    // until the object goes.
    int ReleaseDescriptor();

private:
    void Unmap();
    int fd_ = -1;
    uint8_t* view_ = nullptr;
    size_t size_ = 0;
    size_t viewSize_ = 0;
    bool sealed_ = false;
};

}  // namespace runtime
