#pragma once
// Byte streams: the abstract stream type with a chunked copy to another stream, and a memory stream.
//
// Reads and writes take a byte span with an offset and a count; a stream checks that the span has room
// for `count` bytes from `offset` before touching it. Positions and lengths are 64-bit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/memory/BigBlockAllocator.h"

namespace io {

enum class SeekOrigin : int { Begin = 0, Current = 1, End = 2 };

class Stream {
public:
    Stream() = default;
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual bool CanRead() const = 0;
    virtual bool CanSeek() const = 0;
    virtual bool CanWrite() const = 0;
    virtual int64_t Length() const = 0;
    virtual int64_t Position() const = 0;
    virtual void SetPosition(int64_t value) = 0;
    virtual void Flush() = 0;
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    virtual void SetLength(int64_t value) = 0;
    // Reads up to `count` bytes into buffer[offset ...]; returns how many were read, 0 at the end.
    virtual int Read(std::span<uint8_t> buffer, int offset, int count) = 0;
    virtual void Write(std::span<const uint8_t> buffer, int offset, int count) = 0;

    // One byte, or -1 at the end.
    virtual int ReadByte();
    // Reads from the current position until a read returns 0 and writes everything to `destination`,
    // in chunks of at most `bufferSize` bytes.
    void CopyTo(Stream& destination, int bufferSize = kDefaultCopyBufferSize);

    // Releases the stream's resources; the stream is unusable afterwards. Calling it again is harmless.
    void Dispose();

    static constexpr int kDefaultCopyBufferSize = 81920;

protected:
    // Lets a destination of CopyTo take the reads straight into its own storage instead of through a
    // chunk: it reads `source` in reads of at most `bufferSize` bytes (for a seekable source at most
    // what is left) until one returns 0 and stores everything as Write would, or answers false before
    // reading anything (the copy then goes through a chunk). The default answers false.
    virtual bool ReceiveCopy(Stream& source, int bufferSize) { return false; }

    // Derived streams release their resources here (`disposing` true from Dispose) and then call the
    // base version.
    virtual void Dispose(bool disposing) {}

    // Raises engine::ArgumentNullException / ArgumentOutOfRangeException / ArgumentException unless
    // `buffer` has room for `count` bytes from `offset`.
    static void ValidateBufferArguments(const uint8_t* data, size_t size, int offset, int count);
    // The position a seek from `origin` counts from: 0, `position` or `length`; raises
    // engine::ArgumentException for any other origin.
    static int64_t SeekBase(SeekOrigin origin, int64_t position, int64_t length);
};

// A growable in-memory stream (readable, writable, seekable).
class MemoryStream : public Stream {
public:
    // The stream's storage; big buffers are placed for large pages. Resizing it leaves new bytes unset.
    using Buffer = std::vector<uint8_t, memory::BigBlockAllocator<uint8_t>>;

    MemoryStream() = default;
    explicit MemoryStream(int capacity);
    explicit MemoryStream(std::span<const uint8_t> bytes);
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

    // A copy of the bytes from 0 to Length.
    std::vector<uint8_t> ToArray() const;
    // The bytes from 0 to Length without a copy; the stream is empty afterwards (length and position 0).
    Buffer ReleaseBytes();
    int64_t Capacity() const { return static_cast<int64_t>(bytes_.capacity()); }

protected:
    void Dispose(bool disposing) override;
    // Appends reads at the end of the stream straight into the storage (see Stream::ReceiveCopy).
    bool ReceiveCopy(Stream& source, int bufferSize) override;

private:
    void EnsureOpen() const;
    Buffer bytes_;  // size() is the stream's length
    int64_t position_ = 0;
    bool open_ = true;
};

}  // namespace io
