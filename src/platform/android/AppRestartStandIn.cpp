#include "platform/android/AppRestartStandIn.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/android/JavaBridge.h"
#include "platform/android/JavaSide.h"
#include "platform/android/StandInClasses.h"
#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"

namespace android {
namespace {

// What the stand-in recorded for one engine (its Java side, JavaSide.h).
struct Recorded {
    std::mutex mutex;
    std::vector<AppRestartStandIn::Request> requests;
};

// The host's restart handler: one for the process, installed before any engine (InstallProcessRestart).
struct HandlerSlot {
    std::mutex mutex;
    // Survives a change of engine, unlike the requests, so one installation serves later engines
    // too.
    AppRestartStandIn::Handler handler;
};

HandlerSlot& HostHandler() {
    static HandlerSlot slot;
    return slot;
}

std::shared_ptr<Recorded> RecordedHere() {
    auto side = JavaSide::Current();
    return side ? side->State<Recorded>() : nullptr;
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
        if (auto recorded = RecordedHere()) {
            std::lock_guard lock(recorded->mutex);
            recorded->requests.push_back(r);
        }
        AppRestartStandIn::Handler handler;
        {
            std::lock_guard lock(HostHandler().mutex);
            handler = HostHandler().handler;
        }
        if (handler) handler(r);
        return {};
    }
};

}  // namespace

std::shared_ptr<JavaClassImpl> MakeAppRestartClass() { return std::make_shared<RestartClass>(); }

std::vector<AppRestartStandIn::Request> AppRestartStandIn::Requests() {
    auto recorded = RecordedHere();
    if (!recorded) return {};
    std::lock_guard lock(recorded->mutex);
    return recorded->requests;
}

void AppRestartStandIn::ClearRequests() {
    auto recorded = RecordedHere();
    if (!recorded) return;
    std::lock_guard lock(recorded->mutex);
    recorded->requests.clear();
}

void AppRestartStandIn::SetHandler(Handler handler) {
    std::lock_guard lock(HostHandler().mutex);
    HostHandler().handler = std::move(handler);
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
