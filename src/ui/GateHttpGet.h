#pragma once
// The gate query's sender over the engine's HTTP client (GateGet.h): one GET per call, with a
// time-out of the whole transfer (GateQuery::REQUEST_TIMEOUT_SECONDS unless given), the body
// buffered up to GateQuery::MAX_BODY_BYTES. The returned task completes once, on the main loop in
// the engine's HTTP step, after the request has finished; the request is released right before,
// whatever its outcome.
//
// A URL text that is no valid absolute URL (engine::UriFormatException) and a request that the
// client cannot send (engine::InvalidOperationException: no transfer handle, the driver refusing
// the transfer) raise out of the call itself (an error of the attempt, not a refused request). A
// stalled, reset or refused connection, a time-out and a body over the limit (reading stops at the
// limit) complete the task with success false and the client's error text.
//
// Main thread only.
#include "ui/GateGet.h"
#include "ui/GateQuery.h"

namespace UI::Out {

GateGet HttpGateGet(int timeoutSeconds = GateQuery::REQUEST_TIMEOUT_SECONDS);

}  // namespace UI::Out
