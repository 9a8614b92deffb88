/*
 * Maps each status to a string literal, so the returned pointer stays valid for the whole run
 * without being freed.
 */
#include "platform/bundles/Status.h"

namespace bundles {

const char* StatusName(OperationStatus status) {
    switch (status) {
        case OperationStatus::None: return "None";
        case OperationStatus::Processing: return "Processing";
        case OperationStatus::Succeeded: return "Succeeded";
        case OperationStatus::Failed: return "Failed";
    }
    return "None";
}

}  // namespace bundles
