#pragma once
// A stream over a block of memory it does not own (readable, writable, seekable) with a fixed
// capacity: it starts empty, grows as it is written, up to the block's size and never beyond.
//
// Writing past the capacity raises engine::NotSupportedException, SetLength past it
// engine::IOException; in both cases the stream is left as it was. A gap left by a seek past the end
// reads as zeros once written over. After Dispose every member raises
// engine::ObjectDisposedException; the block itself is the owner's.
//
// Threads: one thread at a time. The block must outlive the stream.
#include <cstdint>
#include <span>

#include "platform/io/Stream.h"

namespace io {

class UnmanagedMemoryStream : public Stream {
public:
    explicit UnmanagedMemoryStream(std::span<uint8_t> block);
    using Stream::Dispose;

    bool CanRead() const override { return open_; }
    bool CanSeek() const override { return open_; }
    bool CanWrite() const override { return open_; }
    int64_t Length() const override;
    int64_t Position() const override;
    void SetPosition(int64_t value) override;
    void Flush() override {}
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    void SetLength(int64_t value) override;
    int Read(std::span<uint8_t> buffer, int offset, int count) override;
    void Write(std::span<const uint8_t> buffer, int offset, int count) override;
    int64_t Capacity() const;

protected:
    void Dispose(bool disposing) override;
    // Appends reads at the end of the stream straight into the block (see Stream::ReceiveCopy).
    bool ReceiveCopy(Stream& source, int bufferSize) override;

private:
    void EnsureOpen() const;
    // Zeros [length_, end) when a write or a length change reaches past a gap.
    void ClearGap(int64_t end);
    uint8_t* block_;
    int64_t capacity_;
    int64_t length_ = 0;
    int64_t position_ = 0;
    bool open_ = true;
};

}  // namespace io
