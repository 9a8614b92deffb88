#include "ui/GateHttpGet.h"

#include <memory>
#include <utility>

#include "platform/http/ResponseReceiver.h"
#include "platform/http/Uri.h"
#include "platform/http/WebRequest.h"

namespace UI::Out {
namespace {

tasks::Task<GateHttpResult> Finish(std::shared_ptr<http::WebRequest> request,
                                   std::shared_ptr<http::WebRequestAsyncOperation> sent) {
    co_await sent->task();
    GateHttpResult result;
    result.success = !request->isNetworkError() && !request->isHttpError();
    result.status = request->responseCode();
    result.error = request->error();
    result.body = request->text();
    request->Dispose();
    co_return result;
}

}  // namespace

GateGet HttpGateGet(int timeoutSeconds) {
    return [timeoutSeconds](const std::string& url) {
        http::Uri::Parse(url);  // refuses what is no absolute http(s) URL
        auto request = http::WebRequest::Create(url, "GET", std::make_shared<http::BufferReceiver>(GateQuery::MAX_BODY_BYTES));
        request->set_timeout(timeoutSeconds);
        // Sent here, before the waiting task starts: a request that cannot be sent (no transfer
        // handle, the driver refusing it) raises to the caller as an error of the attempt.
        auto sent = request->SendWebRequest();
        return Finish(std::move(request), std::move(sent));
    };
}

}  // namespace UI::Out
