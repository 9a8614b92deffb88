#include "platform/android/AppRestartStandIn.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/android/JavaBridge.h"
#include "platform/base/Debug.h"

namespace android {
namespace {

struct State {
    std::mutex mutex;
    std::vector<AppRestartStandIn::Request> requests;
    AppRestartStandIn::Handler handler;
};

State& S() {
    static State s;
    return s;
}

class RestartClass : public JavaClassImpl {
public:
    JavaValue CallStatic(const std::string& method, std::span<const JavaValue> args) override {
        if (method != "restartApp")
            throw JavaException(std::string("NoSuchMethodError: ") + AppRestartStandIn::kClassName + "." + method);
        auto activity = ObjectArg(args, 0, method);
        int delay = IntArg(args, 1, method);
        if (!activity) throw JavaException("NullPointerException: restartApp needs the current activity");
        if (delay < 0) throw JavaException("IllegalArgumentException: restartApp delay must not be negative");
        AppRestartStandIn::Request r{activity->javaClassName(), delay};
        AppRestartStandIn::Handler handler;
        {
            std::lock_guard lock(S().mutex);
            S().requests.push_back(r);
            handler = S().handler;
        }
        if (handler) handler(r);
        return {};
    }
};

[[maybe_unused]] const bool kRegistered = [] {
    JavaRuntime::RegisterClass(AppRestartStandIn::kClassName, std::make_shared<RestartClass>());
    return true;
}();

}  // namespace

std::vector<AppRestartStandIn::Request> AppRestartStandIn::Requests() {
    std::lock_guard lock(S().mutex);
    return S().requests;
}

void AppRestartStandIn::ClearRequests() {
    std::lock_guard lock(S().mutex);
    S().requests.clear();
}

void AppRestartStandIn::SetHandler(Handler handler) {
    std::lock_guard lock(S().mutex);
    S().handler = std::move(handler);
}

std::vector<std::string> RestartArguments(const std::vector<std::string>& argv,
                                          const std::vector<std::string>& scriptedOptions) {
    std::vector<std::string> out;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        bool drop = false;
        if (i > 0)
            for (const auto& opt : scriptedOptions) {
                if (a == opt) {
                    drop = true;
                    // The value follows unless it is itself an option.
                    if (i + 1 < argv.size() && argv[i + 1].rfind("--", 0) != 0) ++i;
                    break;
                }
                if (a.size() > opt.size() && a.compare(0, opt.size(), opt) == 0 && a[opt.size()] == '=') {
                    drop = true;
                    break;
                }
            }
        if (!drop) out.push_back(a);
    }
    return out;
}

void InstallProcessRestart(std::vector<std::string> argv, std::vector<std::string> scriptedOptions) {
    auto args = RestartArguments(argv, scriptedOptions);
    AppRestartStandIn::SetHandler([args](const AppRestartStandIn::Request& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
        std::vector<char*> cargs;
        for (auto& a : args) cargs.push_back(const_cast<char*>(a.c_str()));
        cargs.push_back(nullptr);
        std::fflush(nullptr);
        ::execv("/proc/self/exe", cargs.data());
        engine::Debug::LogError(std::string("AppRestart: re-executing the program failed: ") + std::strerror(errno));
    });
}

}  // namespace android
