#include "platform/io/Stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace io {

int Stream::ReadByte() {
    uint8_t b = 0;
    return Read(std::span<uint8_t>(&b, 1), 0, 1) == 0 ? -1 : b;
}

void Stream::CopyTo(Stream& destination, int bufferSize) {
    if (bufferSize <= 0) throw engine::ArgumentOutOfRangeException("bufferSize", "Positive number required.");
    int size = bufferSize;
    // No need for a chunk larger than what is left.
    if (CanSeek()) {
        int64_t remaining = Length() - Position();
        size = remaining <= 0 ? 1 : static_cast<int>(std::min<int64_t>(bufferSize, remaining));
    }
    if (destination.ReceiveCopy(*this, size)) return;
    std::vector<uint8_t> chunk(static_cast<size_t>(size));
    for (;;) {
        int n = Read(chunk, 0, size);
        if (n <= 0) break;
        destination.Write(chunk, 0, n);
    }
}

void Stream::Dispose() { Dispose(true); }

void Stream::ValidateBufferArguments(const uint8_t* data, size_t size, int offset, int count) {
    if (!data && size == 0 && count > 0) throw engine::ArgumentNullException("Value cannot be null. (Parameter 'buffer')");
    if (offset < 0) throw engine::ArgumentOutOfRangeException("offset", "Non-negative number required.");
    if (count < 0) throw engine::ArgumentOutOfRangeException("count", "Non-negative number required.");
    if (static_cast<size_t>(offset) > size || size - static_cast<size_t>(offset) < static_cast<size_t>(count))
        throw engine::ArgumentException(
            "Offset and length were out of bounds for the array or count is greater than the number of elements from "
            "index to the end of the source collection.");
}

int64_t Stream::SeekBase(SeekOrigin origin, int64_t position, int64_t length) {
    switch (origin) {
        case SeekOrigin::Begin: return 0;
        case SeekOrigin::Current: return position;
        case SeekOrigin::End: return length;
    }
    throw engine::ArgumentException("Invalid seek origin.");
}

// ------------------------------------------------------------------ MemoryStream

MemoryStream::MemoryStream(int capacity) {
    if (capacity < 0) throw engine::ArgumentOutOfRangeException("capacity", "Non-negative number required.");
    bytes_.reserve(static_cast<size_t>(capacity));
}

MemoryStream::MemoryStream(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

void MemoryStream::EnsureOpen() const {
    if (!open_) throw engine::ObjectDisposedException("Cannot access a closed Stream.");
}

int64_t MemoryStream::Length() const {
    EnsureOpen();
    return static_cast<int64_t>(bytes_.size());
}

int64_t MemoryStream::Position() const {
    EnsureOpen();
    return position_;
}

void MemoryStream::SetPosition(int64_t value) {
    if (value < 0) throw engine::ArgumentOutOfRangeException("value", "Non-negative number required.");
    EnsureOpen();
    if (value > std::numeric_limits<int32_t>::max())
        throw engine::ArgumentOutOfRangeException("value", "Stream length must be non-negative and less than 2^31 - 1 - origin.");
    position_ = value;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    EnsureOpen();
    const int64_t base = SeekBase(origin, position_, static_cast<int64_t>(bytes_.size()));
    if (offset > std::numeric_limits<int32_t>::max() || offset < -static_cast<int64_t>(std::numeric_limits<int32_t>::max()))
        throw engine::ArgumentOutOfRangeException("offset", "Stream length must be non-negative and less than 2^31 - 1 - origin.");
    int64_t p = base + offset;
    if (p < 0) throw engine::IOException("An attempt was made to move the position before the beginning of the stream.");
    if (p > std::numeric_limits<int32_t>::max())
        throw engine::ArgumentOutOfRangeException("offset", "Stream length must be non-negative and less than 2^31 - 1 - origin.");
    position_ = p;
    return p;
}

void MemoryStream::SetLength(int64_t value) {
    EnsureOpen();
    if (value < 0 || value > std::numeric_limits<int32_t>::max())
        throw engine::ArgumentOutOfRangeException("value", "Stream length must be non-negative and less than 2^31 - 1 - origin.");
    const size_t oldSize = bytes_.size();
    bytes_.resize(static_cast<size_t>(value));
    if (bytes_.size() > oldSize) std::memset(bytes_.data() + oldSize, 0, bytes_.size() - oldSize);
    if (position_ > value) position_ = value;
}

int MemoryStream::Read(std::span<uint8_t> buffer, int offset, int count) {
    ValidateBufferArguments(buffer.data(), buffer.size(), offset, count);
    EnsureOpen();
    int64_t left = static_cast<int64_t>(bytes_.size()) - position_;
    int n = static_cast<int>(std::min<int64_t>(count, left));
    if (n <= 0) return 0;
    std::memcpy(buffer.data() + offset, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

void MemoryStream::Write(std::span<const uint8_t> buffer, int offset, int count) {
    ValidateBufferArguments(buffer.data(), buffer.size(), offset, count);
    EnsureOpen();
    if (count == 0) return;
    int64_t end = position_ + count;
    if (end > std::numeric_limits<int32_t>::max()) throw engine::IOException("Stream was too long.");
    if (static_cast<size_t>(end) > bytes_.capacity())
        bytes_.reserve(std::max<size_t>(static_cast<size_t>(end), bytes_.capacity() * 2));
    const size_t oldSize = bytes_.size();
    if (static_cast<size_t>(end) > oldSize) {
        bytes_.resize(static_cast<size_t>(end));  // new bytes are unset (see Buffer)
        // A gap left by a seek past the end reads as zeros.
        if (static_cast<size_t>(position_) > oldSize)
            std::memset(bytes_.data() + oldSize, 0, static_cast<size_t>(position_) - oldSize);
    }
    std::memcpy(bytes_.data() + position_, buffer.data() + offset, static_cast<size_t>(count));
    position_ = end;
}

std::vector<uint8_t> MemoryStream::ToArray() const { return std::vector<uint8_t>(bytes_.begin(), bytes_.end()); }

MemoryStream::Buffer MemoryStream::ReleaseBytes() {
    Buffer out = std::move(bytes_);
    bytes_ = {};
    position_ = 0;
    return out;
}

bool MemoryStream::ReceiveCopy(Stream& source, int bufferSize) {
    // Only an open stream written at its end: there a read that fails part-way has touched nothing
    // the stream holds, as with a chunk. Other cases take the chunk.
    if (!open_ || position_ != static_cast<int64_t>(bytes_.size())) return false;
    constexpr int64_t kMaxLength = std::numeric_limits<int32_t>::max();
    std::vector<uint8_t> chunk;  // only for the reads described below
    for (;;) {
        const size_t oldSize = bytes_.size();
        // A seekable source tells how much is left: the storage grows by that, not by a whole
        // chunk (a stream made with the source's length as its capacity then never reallocates).
        int64_t want = bufferSize;
        if (source.CanSeek()) want = std::min(want, source.Length() - source.Position());
        if (want <= 0 || position_ + want > kMaxLength) {
            // At the source's reported end (normally the read that answers 0), or where the stream
            // would pass its largest length: a read through a chunk, so that the storage does not
            // grow for bytes that may not come; Write raises for what does not fit.
            const int size = std::min(bufferSize, kDefaultCopyBufferSize);
            chunk.resize(static_cast<size_t>(size));
            const int n = source.Read(chunk, 0, size);
            if (n <= 0) return true;
            Write(chunk, 0, n);
            continue;
        }
        const size_t end = oldSize + static_cast<size_t>(want);
        if (end > bytes_.capacity()) bytes_.reserve(std::max(end, bytes_.capacity() * 2));
        bytes_.resize(end);  // new bytes are unset (see Buffer)
        int n = 0;
        try {
            n = source.Read(std::span<uint8_t>(bytes_.data() + oldSize, static_cast<size_t>(want)), 0,
                            static_cast<int>(want));
        } catch (...) {
            bytes_.resize(oldSize);
            throw;
        }
        bytes_.resize(oldSize + static_cast<size_t>(std::max(n, 0)));
        if (n <= 0) return true;
        position_ += n;
    }
}

void MemoryStream::Dispose(bool disposing) {
    if (disposing) open_ = false;
    Stream::Dispose(disposing);
}

}  // namespace io
