#pragma once
// The SHA-256 of a partial file computed while the file grows, so that a download's main thread only
// receives and writes, and the digest is ready soon after the last byte arrived.
//
// The owner appends to the file (files::AppendableFile: no buffer of its own, so that what it wrote
// can be read back through another handle) and, whenever it likes, hands HashUpTo(bytesWritten) to
// a worker. Each HashUpTo reads the bytes from where the digest stands up to its bound and feeds them
// to the digest; calls are serialised, so several may be queued in any order and each one only
// brings the digest forward. Finish(size) hashes what is still missing up to `size` and returns the
// digest of the first `size` bytes as lower-case hex.
//
// The digest covers the bytes as they stand in the file, read back from it. A read error or a file
// shorter than a bound marks the hasher failed: Finish then answers nothing and the caller hashes the
// file itself (PackageCache::EnterVerified does, and refuses the file when that fails too). When the
// owner truncates or rewrites the file it drops the hasher and starts a new one; calls still running
// on the old one only change the old one.
//
// Raises nothing. Threads: HashUpTo and Finish may run on any thread; `queued` is the owner's flag.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/crypto/Sha256.h"
#include "platform/files/FileSystem.h"

namespace bundles {

class PartialFileHasher {
public:
    // `fs` must outlive the hasher.
    PartialFileHasher(files::FileSystem& fs, std::filesystem::path file) : fs_(fs), file_(std::move(file)) {}

    void HashUpTo(uint64_t bound);
    std::optional<std::string> Finish(uint64_t size);

    // Set by the owner when it queues a HashUpTo, cleared by that call when it is done; the owner
    // queues one at a time so that a download does not hold more than one worker.
    std::atomic<bool> queued{false};
    // The bound of the last HashUpTo the owner queued (owner thread only).
    uint64_t queuedUpTo = 0;

private:
    bool ReadInto(uint64_t bound);  // under mutex_
    files::FileSystem& fs_;
    std::filesystem::path file_;
    std::mutex mutex_;
    std::unique_ptr<files::ReadableFile> in_;  // opened at the first read
    crypto::Sha256 sha_;
    uint64_t hashed_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace bundles
