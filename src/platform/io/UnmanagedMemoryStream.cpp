/*
 * Serves reads and writes directly from the caller's block with memcpy, tracking a length and a
 * position. The length stays within the capacity, while the position may lie past both, because
 * seeking compares it with neither. Bytes beyond the length may hold anything, so ClearGap zeros
 * those that a write or a length change would expose. A copy from another stream enters through
 * ReceiveCopy, which reads into the block and turns to Write once no direct read is possible.
 */
#include "platform/io/UnmanagedMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace io {
namespace {
constexpr const char* kBeyondCapacity = "Unable to expand length of this stream beyond its capacity.";
}

UnmanagedMemoryStream::UnmanagedMemoryStream(std::span<uint8_t> block)
    : block_(block.data()), capacity_(static_cast<int64_t>(block.size())) {}

void UnmanagedMemoryStream::EnsureOpen() const {
    if (!open_) throw engine::ObjectDisposedException("Cannot access a closed Stream.");
}

int64_t UnmanagedMemoryStream::Length() const {
    EnsureOpen();
    return length_;
}

int64_t UnmanagedMemoryStream::Position() const {
    EnsureOpen();
    return position_;
}

int64_t UnmanagedMemoryStream::Capacity() const {
    EnsureOpen();
    return capacity_;
}

void UnmanagedMemoryStream::SetPosition(int64_t value) {
    if (value < 0) throw engine::ArgumentOutOfRangeException("value", "Non-negative number required.");
    EnsureOpen();
    position_ = value;
}

int64_t UnmanagedMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    EnsureOpen();
    const int64_t base = SeekBase(origin, position_, length_);
    // Compared by subtraction because base + offset itself could overflow. A negative offset needs
    // no such test, since base is at least 0. From End at length 10, offset -3 gives 7.
    if (offset > 0 && base > INT64_MAX - offset)
        throw engine::ArgumentOutOfRangeException("offset", "The position would pass the largest stream length.");
    if (base + offset < 0)
        throw engine::IOException("An attempt was made to move the position before the beginning of the stream.");
    position_ = base + offset;
    return position_;
}

void UnmanagedMemoryStream::ClearGap(int64_t end) {
    // Relies on callers having checked `end` against the capacity, and on length_ still holding
    // the old length, where the zeros start.
    if (end > length_) std::memset(block_ + length_, 0, static_cast<size_t>(end - length_));
}

void UnmanagedMemoryStream::SetLength(int64_t value) {
    if (value < 0) throw engine::ArgumentOutOfRangeException("value", "Non-negative number required.");
    EnsureOpen();
    if (value > capacity_) throw engine::IOException(kBeyondCapacity);
    // Shrinking leaves old bytes in the block: after 10 to 4 and back to 10, bytes 4 to 9 must
    // read as zeros.
    ClearGap(value);
    length_ = value;
    if (position_ > value) position_ = value;
}

int UnmanagedMemoryStream::Read(std::span<uint8_t> buffer, int offset, int count) {
    ValidateBufferArguments(buffer.data(), buffer.size(), offset, count);
    EnsureOpen();
    const int n = static_cast<int>(std::min<int64_t>(count, length_ - position_));
    if (n <= 0) return 0;
    std::memcpy(buffer.data() + offset, block_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

void UnmanagedMemoryStream::Write(std::span<const uint8_t> buffer, int offset, int count) {
    ValidateBufferArguments(buffer.data(), buffer.size(), offset, count);
    EnsureOpen();
    if (count == 0) return;
    // Subtracting avoids overflow when the position is huge. With capacity 100 and count 10,
    // position 90 fits and 91 raises before anything changes.
    if (position_ > capacity_ - count) throw engine::NotSupportedException(kBeyondCapacity);
    const int64_t end = position_ + count;
    if (position_ > length_) ClearGap(position_);
    std::memcpy(block_ + position_, buffer.data() + offset, static_cast<size_t>(count));
    // Overwriting in the middle must not shorten the stream, hence the maximum.
    length_ = std::max(length_, end);
    position_ = end;
}

bool UnmanagedMemoryStream::ReceiveCopy(Stream& source, int bufferSize) {
    // Only an open stream written at its end: a read that fails part-way then has touched only bytes
    // past the stream's length. Other cases take the chunk.
    if (!open_ || position_ != length_) return false;
    for (;;) {
        // With capacity 100, length 90, bufferSize 64 and 30 bytes left in the source, the first
        // pass reads 10 directly. The next finds no room, reads the other 20 through the chunk,
        // and Write raises.
        int64_t want = std::min<int64_t>(bufferSize, capacity_ - length_);
        if (source.CanSeek()) want = std::min(want, source.Length() - source.Position());
        if (want <= 0) {
            // At the source's reported end or at the capacity: one read through a chunk tells whether
            // more comes; Write raises for what does not fit.
            const int size = std::min(bufferSize, kDefaultCopyBufferSize);
            std::vector<uint8_t> chunk(static_cast<size_t>(size));
            const int n = source.Read(chunk, 0, size);
            if (n <= 0) return true;
            Write(chunk, 0, n);
            continue;
        }
        const int n = source.Read(std::span<uint8_t>(block_ + length_, static_cast<size_t>(want)), 0,
                                  static_cast<int>(want));
        if (n <= 0) return true;
        // Advances only after the read returns, so a throwing source leaves the length at the last
        // completed read. Position follows, so that Write above appends.
        length_ += n;
        position_ = length_;
    }
}

void UnmanagedMemoryStream::Dispose(bool disposing) {
    if (disposing) open_ = false;
    Stream::Dispose(disposing);
}

}  // namespace io
