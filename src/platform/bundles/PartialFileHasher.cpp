#include "platform/bundles/PartialFileHasher.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <span>

namespace bundles {
namespace {

constexpr size_t kBlock = size_t{1} << 20;

}  // namespace

bool PartialFileHasher::ReadInto(uint64_t bound) {
    if (failed_ || finished_) return false;
    if (bound <= hashed_) return true;
    try {
        if (!in_) in_ = fs_.OpenForReading(file_);
        // One block per thread: hashing runs on the few pool threads, and a block per call would be
        // allocated and freed every few milliseconds.
        thread_local std::unique_ptr<uint8_t[]> block;
        if (!block) block = std::make_unique_for_overwrite<uint8_t[]>(kBlock);  // pages are touched as reads fill them
        while (hashed_ < bound) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(bound - hashed_, kBlock));
            size_t got = 0;
            if (in_->ReadAt(hashed_, std::span<uint8_t>(block.get(), want), got) || got == 0) {
                failed_ = true;  // a read error, or the file is shorter than the bound
                break;
            }
            sha_.Update(std::span<const uint8_t>(block.get(), got));
            hashed_ += got;
        }
    } catch (const std::exception&) {
        failed_ = true;
    }
    if (failed_) in_.reset();
    return !failed_;
}

void PartialFileHasher::HashUpTo(uint64_t bound) {
    {
        std::lock_guard lock(mutex_);
        ReadInto(bound);
    }
    queued = false;
}

std::optional<std::string> PartialFileHasher::Finish(uint64_t size) {
    std::lock_guard lock(mutex_);
    if (!ReadInto(size) || hashed_ != size) return std::nullopt;
    finished_ = true;
    in_.reset();
    try {
        return sha_.FinishHex();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace bundles
