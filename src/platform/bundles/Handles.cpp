/*
 * Ties handles to load records: a handle made with a record counts as one reference on it until
 * Release, and content is given out only between success and Release.
 */
#include "platform/bundles/Handles.h"

#include "platform/bundles/LoadRecord.h"

namespace bundles {

HandleBase::HandleBase(std::shared_ptr<LoadRecord> record) : record_(std::move(record)) {
    if (record_) ++record_->refs;
}

void HandleBase::Release() {
    if (!record_) return;
    --record_->refs;
    record_.reset();
}

void HandleBase::Finish(OperationStatus status, std::string error) {
    if (IsDone()) return;
    // Status and error are set before the task completes, so code that waits on Task() reads the
    // final outcome.
    status_ = status;
    error_ = std::move(error);
    done_.TrySetResult();
}

std::shared_ptr<engine::Asset> AssetHandle::AssetObject() const {
    auto& r = record();
    if (!r || Status() != OperationStatus::Succeeded || !r->object) return nullptr;
    return type_.accepts && type_.accepts(*r->object) ? r->object : nullptr;
}

// The span borrows the record's bytes without copying; GetRawFileText makes a copy.
std::span<const uint8_t> RawFileHandle::GetRawFileData() const {
    auto& r = record();
    if (!r || Status() != OperationStatus::Succeeded || !r->bytes) return {};
    return std::span<const uint8_t>(*r->bytes);
}

std::string RawFileHandle::GetRawFileText() const {
    auto d = GetRawFileData();
    return std::string(d.begin(), d.end());
}

std::string RawFileHandle::GetRawFilePath() const {
    auto& r = record();
    if (!r || Status() != OperationStatus::Succeeded) return {};
    return r->filePath;
}

}  // namespace bundles
