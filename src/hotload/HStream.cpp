#include "hotload/HStream.h"

#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "hotload/CryptoMgr.h"
#include "hotload/InitHalcyra.h"
#include "hotload/HotloadSettings.h"
#include "platform/memory/UnmanagedMemory.h"
#include "platform/crypto/Aes.h"
#include "platform/memory/BytePool.h"
#include "platform/tasks/ParallelFor.h"
#include "platform/tasks/ThreadPool.h"
#include "platform/text/Utf8.h"

namespace Halcyra::Core {
namespace {

constexpr size_t kMinKeyUnits = 16;
constexpr const char* kNullReference = "Object reference not set to an instance of an object.";

void CheckLength(size_t length) {
    if (length > static_cast<size_t>(HStream::MemStreamMaxLength))
        throw engine::ArgumentException("HStream holds at most 2147483647 bytes");
}

// Returns a rented scratch array to the shared pool on every way out.
struct Rented {
    std::vector<uint8_t> array;
    ~Rented() { memory::BytePool::Shared().Return(std::move(array)); }
};

}  // namespace

const char* HStream::DefaultKey() { return HALCYRA_MODULE_DEFAULT_KEY; }

HStream::HStream(std::span<const uint8_t> buffer, const std::optional<std::string>& key,
                 std::shared_ptr<engine::IWorkers> workers)
    : _workers(workers ? std::move(workers) : tasks::SharedWorkers()) {
    CheckLength(buffer.size());
    // Choose the key before copying, so that a failing choice leaves nothing allocated.
    ChooseKey(key);
    auto* copy = static_cast<uint8_t*>(memory::UnmanagedMemory::Allocate(buffer.size(), 1));
    std::shared_ptr<const uint8_t> owned(copy,
                                         [](const uint8_t* p) { memory::UnmanagedMemory::Free(const_cast<uint8_t*>(p)); });
    // A module of many MiB is copied in parts on several threads: the copy's cost is mostly the
    // first touch of the new pages, which the kernel serves on each thread at once.
    tasks::ParallelRanges(*_workers, buffer.size(), 1, [&](size_t offset, size_t length) {
        if (length) std::memcpy(copy + offset, buffer.data() + offset, length);
    });
    Open(std::move(owned), buffer.size());
}

HStream::HStream(std::shared_ptr<const std::vector<uint8_t>> buffer, const std::optional<std::string>& key,
                 std::shared_ptr<engine::IWorkers> workers)
    : _workers(workers ? std::move(workers) : tasks::SharedWorkers()) {
    if (!buffer) throw engine::NullReferenceException(kNullReference);
    CheckLength(buffer->size());
    ChooseKey(key);
    const size_t size = buffer->size();
    const uint8_t* bytes = buffer->data();
    Open(std::shared_ptr<const uint8_t>(std::move(buffer), bytes), size);
}

void HStream::ChooseKey(const std::optional<std::string>& key) {
    _defaultKey = DefaultKey();
    _encrypted = true;
    if (!key) throw engine::NullReferenceException(kNullReference);
    const std::string* chosen = &*key;
    if (text::Utf16Length(*key) < kMinKeyUnits) {
        InitHalcyra* loader = InitHalcyra::Instance();
        if (!loader) throw engine::NullReferenceException(kNullReference);
        chosen = text::Utf16Length(loader->key) >= kMinKeyUnits ? &loader->key : &_defaultKey;
    }
    _key.assign(chosen->begin(), chosen->end());
    Xor();
}

void HStream::Open(std::shared_ptr<const uint8_t> bytes, size_t size) {
    _buffer = std::move(bytes);
    _isOpen = true;
    _length = _capacity = static_cast<int>(size);
}

// Nothing else can reach the stream's own copy once the stream object is gone; a shared buffer goes
// with its last reference.
HStream::~HStream() = default;

void HStream::LogIfClosed() const {
    if (!_isOpen) Log::PrintError("stream is closed");
}

int64_t HStream::Length() const {
    LogIfClosed();
    return static_cast<int64_t>(_length) - _origin;
}

int64_t HStream::Position() const {
    LogIfClosed();
    return static_cast<int64_t>(_position) - _origin;
}

int HStream::Capacity() const {
    LogIfClosed();
    return _capacity - _origin;
}

void HStream::SetPosition(int64_t value) {
    if (value < 0) throw engine::ArgumentOutOfRangeException("value", "value < 0 is invalid");
    LogIfClosed();
    if (value > MemStreamMaxLength) throw engine::ArgumentOutOfRangeException("value", "value > stream length is invalid");
    _position = _origin + static_cast<int>(value);
}

int64_t HStream::Seek(int64_t offset, io::SeekOrigin origin) {
    LogIfClosed();
    if (offset > MemStreamMaxLength) throw engine::ArgumentOutOfRangeException("offset", "offset > stream length is invalid");
    int64_t target = 0;
    switch (origin) {
        case io::SeekOrigin::Begin:
            if (offset < 0) throw engine::IOException("offset < 0 from the beginning of stream is invalid");
            target = _origin + offset;
            break;
        case io::SeekOrigin::Current:
        case io::SeekOrigin::End: {
            int64_t base = origin == io::SeekOrigin::Current ? _position : _length;
            target = base + offset;
            if (target < _origin || target > MemStreamMaxLength)
                throw engine::IOException("offset is before the stream which is invalid");
            break;
        }
        default:
            throw engine::ArgumentException("invalid seek origin");
    }
    _position = static_cast<int>(target);
    return target - _origin;
}

void HStream::SetLength(int64_t) { throw engine::NotImplementedException("The method or operation is not implemented."); }

void HStream::Write(std::span<const uint8_t>, int, int) {
    throw engine::NotSupportedException("HStream does not support write method!");
}

int HStream::Read(std::span<uint8_t> buffer, int offset, int count) {
    const int64_t left = static_cast<int64_t>(_length) - _position;
    const int64_t n64 = std::min<int64_t>(count, left);
    if (n64 < 1) return 0;
    const int n = static_cast<int>(n64);
    if (!_isOpen || !_buffer) throw engine::ObjectDisposedException("Cannot read from a disposed HStream.");

    if (!_encrypted) {
        ValidateBufferArguments(buffer.data(), buffer.size(), offset, count);
        std::memcpy(buffer.data() + offset, _buffer.get() + _position, static_cast<size_t>(n));
    } else {
        Xor();
        try {
            ValidateBufferArguments(buffer.data(), buffer.size(), offset, count);
            GetBytesAt(_position, n, buffer.data() + offset);
        } catch (...) {
            Xor();
            Log::PrintError(engine::Exception::FromCurrent()->ToString());
            throw;
        }
        Xor();
    }
    _position += n;
    return n;
}

bool HStream::DecryptDirect(int64_t start, int64_t n, uint8_t* target) {
    const size_t keyBytes = _key.size();
    if (keyBytes != 16 && keyBytes != 24 && keyBytes != 32) return false;
    crypto::Aes aes;
    aes.SetKey(_key);
    aes.SetMode(CipherMode::ECB);
    aes.SetPadding(PaddingMode::None);
    const int64_t end = start + n;
    const int64_t a = start & ~int64_t{15};
    // Blocks wholly inside [start, end) go straight into the target; a block cut by either end goes
    // through a block on the stack (one block when the read lies inside it).
    const int64_t wholeFrom = start == a ? a : a + 16;
    const int64_t wholeTo = end & ~int64_t{15};
    uint8_t block[16];
    try {
        if (start != a) {
            aes.DecryptInto(std::span<const uint8_t>(_buffer.get() + a, 16), block);
            std::memcpy(target, block + (start - a), static_cast<size_t>(std::min<int64_t>(a + 16, end) - start));
        }
        if (wholeTo > wholeFrom) {
            // ECB decrypts each block on its own, so a long run of blocks is decrypted in parts on
            // several threads, each with its own cipher context.
            const uint8_t* from = _buffer.get() + wholeFrom;
            uint8_t* to = target + (wholeFrom - start);
            tasks::ParallelRanges(*_workers, static_cast<size_t>(wholeTo - wholeFrom), 16, [&](size_t offset, size_t length) {
                crypto::Aes part;
                part.SetKey(_key);
                part.SetMode(CipherMode::ECB);
                part.SetPadding(PaddingMode::None);
                part.DecryptInto(std::span<const uint8_t>(from + offset, length), std::span<uint8_t>(to + offset, length));
            });
        }
        if (end != wholeTo && wholeTo >= wholeFrom) {
            aes.DecryptInto(std::span<const uint8_t>(_buffer.get() + wholeTo, 16), block);
            std::memcpy(target + (wholeTo - start), block, static_cast<size_t>(end - wholeTo));
        }
    } catch (const engine::Exception&) {
        return false;  // the cipher itself failed: the window path reports it
    }
    return true;
}

void HStream::GetBytesAt(int start, int n, uint8_t* target) {
    const int64_t a = start & ~int64_t{15};
    const int64_t o = start - a;
    const int64_t L = (static_cast<int64_t>(n) + 32) & ~int64_t{15};
    // The window below is decrypted into new arrays and copied twice. Whenever it would decrypt (the
    // key has an AES length and the window is whole blocks), the blocks holding the read give the same
    // bytes decrypted straight into the target; the window path remains for the failing cases, so
    // that they log and raise as before.
    if (L <= _length - a || (_length - a) % 16 == 0) {
        if (DecryptDirect(start, n, target)) return;
    }
    Rented scratch{memory::BytePool::Shared().Rent(static_cast<size_t>(L))};
    // The first L bytes of the scratch array: w bytes of ciphertext, zeros after them.
    const int64_t w = std::min<int64_t>(L, _length - a);
    std::memcpy(scratch.array.data(), _buffer.get() + a, static_cast<size_t>(w));
    std::memset(scratch.array.data() + w, 0, static_cast<size_t>(L - w));
    std::vector<uint8_t> plain = CryptoMgr::AesDecrypt(scratch.array, _key, 0, static_cast<int>(w), CipherMode::ECB,
                                                       PaddingMode::None);
    // A failed decryption answers an empty array; the window then lacks the bytes this read needs.
    if (static_cast<int64_t>(plain.size()) < o + n)
        throw engine::ArgumentException("Source array was not long enough: the decrypted window holds " +
                                        std::to_string(plain.size()) + " bytes, the read needs " +
                                        std::to_string(o + n) + ".");
    std::memcpy(target, plain.data() + o, static_cast<size_t>(n));
}

void HStream::Xor() {
    for (size_t i = 0; i < _key.size(); ++i) _key[i] ^= static_cast<uint8_t>(i & 0xFF);
}

void HStream::Dispose(bool disposing) {
    if (disposing) {
        _isOpen = false;
        _buffer.reset();
    }
    Stream::Dispose(disposing);
}

}  // namespace Halcyra::Core
