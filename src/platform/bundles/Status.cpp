/*
 * Turns an operation's status and a package's initialisation parameters into fixed text.
 */
#include "platform/bundles/Status.h"

#include "platform/bundles/PlayModes.h"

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

const char* ParametersName(const InitializeParameters& parameters) {
    // The order must follow the alternatives of InitializeParameters, since index() picks the
    // entry: HostPlayModeParameters is the third alternative, index 2, names[2].
    static const char* names[] = {"EditorSimulateModeParameters", "OfflinePlayModeParameters", "HostPlayModeParameters",
                                  "WebPlayModeParameters"};
    return names[parameters.index()];
}

}  // namespace bundles
