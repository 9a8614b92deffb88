/*
 * Returns a sender that checks the URL at once, then starts a detached coroutine that awaits the
 * transfer and passes a plain result to the callback.
 */
#include "ui/GateHttpGet.h"

#include <memory>
#include <utility>

#include "platform/http/ResponseReceiver.h"
#include "platform/http/Uri.h"
#include "platform/http/WebRequest.h"
#include "platform/tasks/Task.h"

namespace UI::Out {
namespace {

// Both parameters are taken by value so that the coroutine owns them while suspended; the sender
// has returned long before the transfer ends.
tasks::Task<> Run(std::shared_ptr<http::WebRequest> request, std::function<void(GateHttpResult)> done) {
    co_await request->SendWebRequest();
    GateHttpResult result;
    result.success = !request->isNetworkError() && !request->isHttpError();
    result.status = request->responseCode();
    result.error = request->error();
    result.body = request->text();
    // Everything needed has been copied into the result by now, so the callback does not depend on
    // the request.
    request->Dispose();
    done(std::move(result));
}

}  // namespace

GateGet HttpGateGet(int timeoutSeconds) {
    return [timeoutSeconds](const std::string& url, std::function<void(GateHttpResult)> done) {
        http::Uri::Parse(url);  // refuses what is no absolute http(s) URL
        auto request = http::WebRequest::Create(url, "GET", std::make_shared<http::BufferReceiver>());
        request->set_timeout(timeoutSeconds);
        tasks::Forget(Run(std::move(request), std::move(done)));
    };
}

}  // namespace UI::Out
