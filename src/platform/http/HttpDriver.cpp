#include "platform/http/HttpDriver.h"

#include "platform/engine/Engine.h"
#include "platform/http/NetworkThread.h"
#include "platform/http/WebRequest.h"

namespace http {

HttpDriver::HttpDriver(engine::Engine& engine) : engine_(engine), network_(std::make_shared<NetworkThread>()) {
    engine_.SetFrameStep(engine::FrameStep::AfterUpdate, [this] { Step(); });
}

HttpDriver::~HttpDriver() {
    engine_.SetFrameStep(engine::FrameStep::AfterUpdate, {});
    // Abort what is still in flight; aborting removes each request from active_.
    while (!active_.empty()) (*active_.begin())->EndAborted();
    network_->Stop();
}

void HttpDriver::Step() { network_->RunMainQueue(); }

}  // namespace http
