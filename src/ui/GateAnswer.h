#pragma once
// One accepted gate answer as the gate check hands it on (the mapped record and the tree it was
// mapped from), and the one function that applies an answer to the launcher's environment.
//
// Main thread only (the environment belongs to the awake Setting component).
#include "platform/json/Json.h"
#include "ui/GateInfoVO.h"

namespace UI::Out {

struct GateAnswer {
    GateInfoVO info;  // `data` mapped (GateQuery.h)
    json::Tree data;  // the start-up check's cleaned tree, or the window's tree as received
};

// Who applies an answer, and so which fields it changes.
enum class GateAnswerUse {
    // The start-up version check, in this order: areaId when 1 or more; areaUrls when present (also
    // empty); serverState when 1 or more; a non-empty hotResUrl in front of hotResUrls (a missing
    // list counts as empty); the preload lists of Setting when present and not empty; a non-empty
    // configVersionUrl with every "version_%s" made "{0}". Each applied hot-resource URL, preload
    // list and configuration URL logs its "CheckVersion: ..." line; "CheckVersion: Updated areaId
    // to: " with the answer's area and first area URL ends it.
    StartupCheck,
    // OK of the server-selection window: areaId when 1 or more; areaUrls when present; a non-empty
    // hotResUrl in front of hotResUrls unless it stands first already (the start-up check may have
    // put it there: a second copy would push the configured fallback out of the second place),
    // logged "WinSelectServer: Updated hotResUrls with server URL: " when it is put there.
    ServerSelection,
};

// Applies `answer` to GameEnv (and, for the start-up check, to the preload lists of Setting).
// Server text reaches the log lines escaped and the environment as received. Raises
// engine::NullReferenceException when no Setting component is awake.
void ApplyGateAnswer(const GateInfoVO& answer, GateAnswerUse use);

}  // namespace UI::Out
