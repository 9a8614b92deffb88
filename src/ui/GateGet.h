#pragma once
// The sender contract of the gate query: what one finished gate request reports, and the function
// that sends one. The HTTP client's sender is HttpGateGet (GateHttpGet.h); tests supply their own.
//
// Plain data and a function type; the sender itself is called on the main thread.
#include <functional>
#include <string>

#include "platform/tasks/Task.h"

namespace UI::Out {

// What the HTTP client reports about one finished gate request.
struct GateHttpResult {
    bool success = false;  // a response arrived and its status was below 400
    long status = 0;       // HTTP status; 0 when no response arrived
    std::string error;     // the client's error text; empty when it reports none
    std::string body;
};

// Sends one HTTP GET for `url` with the gate time-out and returns a task that completes once, on the
// main loop, with the result. A request that cannot be sent raises out of the call instead (no task
// is returned then), so the caller sees the error at the attempt that made it.
using GateGet = std::function<tasks::Task<GateHttpResult>(const std::string& url)>;

}  // namespace UI::Out
