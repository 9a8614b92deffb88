/*
 * Records restart requests that arrive through a registered Java class and passes them to an
 * installed handler, which can replace the process with a new run. A request is checked, stored
 * under the lock and then handled outside it. Requests and handler share one state, reached only
 * through S(). The argument list of the new run is worked out once, when the handler is installed.
 */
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
#include "platform/engine/Engine.h"

namespace android {
namespace {

struct State {
    std::mutex mutex;
    uint64_t engineId = 0;  // the engine whose requests these are
    std::vector<AppRestartStandIn::Request> requests;
    // Survives a change of engine, unlike the requests, so one installation serves later engines
    // too.
    AppRestartStandIn::Handler handler;
};

// The state, locked. What was recorded belongs to the engine it was recorded under: the first use
// under a new engine starts from nothing, so one engine's requests never show under the next.
struct LockedState {
    std::unique_lock<std::mutex> lock;
    State& s;
};

// Without a current engine the id is 0 and nothing is cleared: requests made under engine 1 stay
// readable after it is gone and vanish at the first use under engine 2.
LockedState S() {
    static State s;
    std::unique_lock lock(s.mutex);
    engine::Engine* e = engine::Engine::CurrentOrNull();
    const uint64_t id = e ? e->instanceId() : 0;
    if (id != 0 && id != s.engineId) {
        s.requests.clear();
        s.engineId = id;
    }
    // The mutex stays held as long as the caller keeps the result, so a thread must not call S()
    // again while holding one.
    return {std::move(lock), s};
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
            // The handler is copied under the lock and called after its release, so it may use
            // Requests or SetHandler itself, and a long delay blocks no other thread.
            auto state = S();
            state.s.requests.push_back(r);
            handler = state.s.handler;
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
    auto state = S();
    return state.s.requests;
}

void AppRestartStandIn::ClearRequests() {
    auto state = S();
    state.s.requests.clear();
}

void AppRestartStandIn::SetHandler(Handler handler) {
    auto state = S();
    state.s.handler = std::move(handler);
}

// With the option "--keys", {"app", "--keys", "a", "--fast"} becomes {"app", "--fast"}.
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
                // The '=' must come right after the option name, so "--keysets=1" does not match
                // "--keys". The size test comes first so that the index exists.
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
        // execv takes pointers to non-const char; they point into the handler's own copy of the
        // arguments, which outlives the call.
        for (auto& a : args) cargs.push_back(const_cast<char*>(a.c_str()));
        cargs.push_back(nullptr);
        // Replacing the process discards unwritten stdio buffers, so they are flushed first.
        std::fflush(nullptr);
        ::execv("/proc/self/exe", cargs.data());
        // Reached only when execv returns, which it does only on failure.
        engine::Debug::LogError(std::string("AppRestart: re-executing the program failed: ") + std::strerror(errno));
    });
}

}  // namespace android
