/*
 * Settles an operation once, storing status and error before completing the task that waiting code
 * resumes from.
 */
#include "platform/bundles/UpdateOperations.h"

namespace bundles {

void AsyncOperationBase::Finish(OperationStatus status, std::string error) {
    if (IsDone()) return;
    status_ = status;
    error_ = status == OperationStatus::Failed ? std::move(error) : std::string();
    done_.TrySetResult();
}

}  // namespace bundles
