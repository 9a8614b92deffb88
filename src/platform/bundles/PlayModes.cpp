/*
 * Answers two questions about a package's parameters by the variant's current alternative: its
 * name for messages, and its remote services, which only two modes carry.
 */
#include "platform/bundles/PlayModes.h"

namespace bundles {

const char* ParametersName(const InitializeParameters& parameters) {
    // Must keep the order of the alternatives in InitializeParameters, as `index()` picks the
    // entry.
    static const char* names[] = {"EditorSimulateModeParameters", "OfflinePlayModeParameters", "HostPlayModeParameters",
                                  "WebPlayModeParameters"};
    return names[parameters.index()];
}

std::shared_ptr<IRemoteServices> RemoteServicesOf(const std::optional<InitializeParameters>& parameters) {
    if (!parameters) return nullptr;
    if (auto* h = std::get_if<HostPlayModeParameters>(&*parameters)) return h->remoteServices;
    if (auto* w = std::get_if<WebPlayModeParameters>(&*parameters)) return w->remoteServices;
    return nullptr;
}

}  // namespace bundles
