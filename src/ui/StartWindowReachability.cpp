// The start window's reachability test of resource servers (nothing in the launcher calls it): a
// HEAD request for a root's version file.
#include <optional>
#include <string>
#include <string_view>

#include "core/Log.h"
#include "platform/base/Debug.h"
#include "platform/base/Guarded.h"
#include "platform/base/LogEscape.h"
#include "platform/http/Uri.h"
#include "platform/http/WebRequest.h"
#include "ui/UIStartWindow.h"

namespace UI::Out {
namespace {
using engine::EscapeForLog;
}  // namespace

tasks::Task<std::string> UIStartWindow::TestUrlConnectivity(std::string primaryUrl, std::string fallbackUrl) {
    using Halcyra::Core::Log;
    auto keepAlive = std::static_pointer_cast<UIStartWindow>(shared_from_this());
    if (co_await IsUrlAccessible(primaryUrl)) {
        Log::Print("TestUrlConnectivity: Primary URL is accessible: " + EscapeForLog(primaryUrl));
        co_return primaryUrl;
    }
    if (co_await IsUrlAccessible(fallbackUrl)) {
        Log::Print("TestUrlConnectivity: Fallback URL is accessible: " + EscapeForLog(fallbackUrl));
        co_return fallbackUrl;
    }
    Log::Print("TestUrlConnectivity: Both primary and fallback URLs are not accessible. Using primary URL as default.");
    co_return primaryUrl;
}

tasks::Task<bool> UIStartWindow::IsUrlAccessible(std::string url) {
    auto keepAlive = std::static_pointer_cast<UIStartWindow>(shared_from_this());
    std::shared_ptr<http::WebRequest> request;
    bool accessible = false;
    std::optional<std::string> error;
    try {
        static constexpr std::string_view kVersionFile = "Android/Main/Main.version";
        std::string testUrl = url.empty()              ? std::string(kVersionFile)
                              : url.back() == '/'      ? url + std::string(kVersionFile)
                                                       : url + "/" + std::string(kVersionFile);
        Halcyra::Core::Log::Print("IsUrlAccessible: Checking URL accessibility for: " + EscapeForLog(testUrl));
        request = http::WebRequest::Head(http::Uri::Parse(testUrl));
        request->set_timeout(urlTestTimeoutSeconds_);
        request->SendWebRequest();
        while (!request->isDone()) co_await tasks::NextFrame();
        accessible = !request->isNetworkError() && !request->isHttpError();
    } catch (...) {
        error = engine::DescribeCurrent("\n");  // message, line feed, trace
    }
    if (request) request->Dispose();
    if (error) {
        engine::Debug::LogError("Error checking URL accessibility (" + EscapeForLog(url) + "): " + *error);
        co_return false;
    }
    co_return accessible;
}

}  // namespace UI::Out
