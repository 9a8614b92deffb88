#include "platform/http/HttpDriver.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/base/Exception.h"
#include "platform/http/WebRequest.h"

namespace http {

HttpDriver::HttpDriver(engine::Engine& engine) : engine_(engine) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    if (!multi_) throw engine::InvalidOperationException("libcurl could not create a multi handle");
    engine_.SetFrameStep(engine::FrameStep::Network, [this] { Step(); });
}

HttpDriver::~HttpDriver() {
    engine_.SetFrameStep(engine::FrameStep::Network, {});
    // Abort what is still in flight; EndAborted removes each request from active_.
    while (!active_.empty()) (*active_.begin())->EndAborted();
    curl_multi_cleanup(multi_);
}

void HttpDriver::Add(WebRequest* request) {
    CURLMcode rc = curl_multi_add_handle(multi_, request->easy_);
    if (rc != CURLM_OK) throw engine::InvalidOperationException(std::string("libcurl refused the transfer: ") + curl_multi_strerror(rc));
    active_.insert(request);
    request->driver_ = this;
}

void HttpDriver::Remove(WebRequest* request) {
    if (active_.erase(request) == 0) return;
    curl_multi_remove_handle(multi_, request->easy_);
    request->driver_ = nullptr;
}

void HttpDriver::Step() {
    if (active_.empty()) return;
    int running = 0;
    curl_multi_perform(multi_, &running);
    // Take every ended transfer out of the multi handle first: completing a request runs code that
    // may send, abort or dispose other requests.
    std::vector<std::pair<std::weak_ptr<WebRequest>, CURLcode>> ended;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        WebRequest* request = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &request);
        CURLcode result = msg->data.result;
        if (!request || !active_.count(request)) continue;
        Remove(request);
        ended.emplace_back(request->weak_from_this(), result);
    }
    for (auto& [weak, result] : ended) {
        auto request = weak.lock();
        if (!request) continue;
        // One failing completion must not keep the others from completing.
        try {
            request->Complete(result);
        } catch (engine::Exception& e) {
            engine::Debug::LogException(e);
        } catch (...) {
            engine::Debug::LogCurrentException();
        }
    }
}

}  // namespace http
