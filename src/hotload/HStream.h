#pragma once
// A read-only, seekable stream over an AES-ECB encrypted code module: a private copy of bytes it is
// lent, or bytes that nobody changes any more (a text asset's) shared with their owner, read in place.
//
// Each read decrypts only the 16-byte-aligned window of ciphertext that covers the requested bytes
// (straight into the reader's array, except where a block is cut by the read's ends), so the plain
// module never exists as a whole inside the stream. ECB keeps plain byte i at ciphertext
// offset i, so positions, lengths and seeks are all ciphertext offsets; reading the whole stream
// yields the plain module followed by its padding bytes (nothing strips them). The key bytes are kept
// scrambled and restored only while a read decrypts. One reader at a time.
//
// Either way the bytes a read decrypts stay as they were when the stream was made: a lent buffer that
// its caller changes or frees afterwards is not read, and shared bytes are only read, never written.
//
// Large work is split over the workers the stream is given (tasks::ParallelRanges; the module loader
// gives its engine's, tasks::WorkersOf; none given: the process's thread pool): the constructor's copy
// of a buffer of several MiB, and a read's run of whole blocks of several MiB, each in up to eight
// parts, one of them on the calling thread. The call returns when every part is done.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/Workers.h"
#include "platform/io/Stream.h"

namespace Halcyra::Core {

class HStream : public io::Stream {
public:
    // The largest position or seek offset accepted.
    static constexpr int64_t MemStreamMaxLength = 2147483647;

    // Copies `buffer` and chooses the key: `key` when it has at least 16 characters, else the loader's
    // key (InitHalcyra::Instance()->key) when that has, else the build's default key. An absent key, or
    // a short one with no loader, raises engine::NullReferenceException.
    HStream(std::span<const uint8_t> buffer, const std::optional<std::string>& key,
            std::shared_ptr<engine::IWorkers> workers = nullptr);
    // Shares `buffer` instead of copying it: bytes that nobody changes any more, kept alive by the
    // stream until it is disposed or goes. Key choice and its errors as above; an absent buffer
    // raises engine::NullReferenceException.
    HStream(std::shared_ptr<const std::vector<uint8_t>> buffer, const std::optional<std::string>& key,
            std::shared_ptr<engine::IWorkers> workers = nullptr);
    ~HStream() override;
    using io::Stream::Dispose;

    bool CanRead() const override { return _isOpen; }
    bool CanSeek() const override { return _isOpen; }
    bool CanWrite() const override { return false; }
    // Length, Position and Capacity log "stream is closed" after disposal and still answer.
    int64_t Length() const override;
    int64_t Position() const override;
    void SetPosition(int64_t value) override;
    int Capacity() const;
    void Flush() override {}
    int64_t Seek(int64_t offset, io::SeekOrigin origin) override;
    void SetLength(int64_t value) override;  // always raises engine::NotImplementedException
    // Reads min(count, Length - Position) bytes. `buffer` must have room for `count` bytes from
    // `offset` (else engine::ArgumentException); a read after Dispose raises
    // engine::ObjectDisposedException. Decryption errors are logged and raised.
    int Read(std::span<uint8_t> buffer, int offset, int count) override;
    void Write(std::span<const uint8_t> buffer, int offset, int count) override;  // always raises

    bool Encrypted() const { return _encrypted; }
    void SetEncrypted(bool value) { _encrypted = value; }

    // The key bytes as stored (scrambled), for inspection.
    const std::vector<uint8_t>& StoredKey() const { return _key; }
    // The key used when no usable one is given.
    static const char* DefaultKey();

protected:
    void Dispose(bool disposing) override;

private:
    // Sets _key from the chosen key text (constructor rules), scrambled.
    void ChooseKey(const std::optional<std::string>& key);
    // Opens the stream over `bytes` (`size` of them).
    void Open(std::shared_ptr<const uint8_t> bytes, size_t size);
    // XORs every key byte with the low 8 bits of its index; its own inverse.
    void Xor();
    // Decrypts the window covering [start, start + n) and copies those n plain bytes to `target`.
    void GetBytesAt(int start, int n, uint8_t* target);
    // GetBytesAt's result without its scratch window: decrypts only the blocks that hold
    // [start, start + n) (all inside the stream) into `target`. False when the key has no AES length
    // (nothing written) or the cipher fails (the target may hold part of the read).
    bool DecryptDirect(int64_t start, int64_t n, uint8_t* target);
    void LogIfClosed() const;

    // The encrypted bytes: the stream's own copy (freed with the last reference) or the shared
    // buffer's; absent after Dispose.
    std::shared_ptr<const uint8_t> _buffer;
    const int _origin = 0;
    int _position = 0;
    int _length = 0;
    int _capacity = 0;
    std::vector<uint8_t> _key;
    std::string _defaultKey;
    bool _encrypted = true;
    bool _isOpen = false;
    std::shared_ptr<engine::IWorkers> _workers;
};

}  // namespace Halcyra::Core
