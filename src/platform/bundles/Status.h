#pragma once
// The status of a bundle-manager operation or handle, and of a package's initialisation.
// Its names ("None", "Processing", "Succeeded", "Failed") appear in log lines.
namespace bundles {

enum class OperationStatus { None, Processing, Succeeded, Failed };

const char* StatusName(OperationStatus status);

}  // namespace bundles
