#pragma once
// Stand-in for the device's restart helper, the Java class com.tz.tools.AppRestart.
//
// restartApp(Object activity, int delayMs) records the request and hands it to the restart handler,
// which the host installs (InstallProcessRestart below): it waits the delay and re-executes the program
// with its own arguments, less the options that script input, so a restart does not replay them.
// Without a handler the request is only recorded. A null activity or a negative delay raises
// JavaException, as the device's helper would fail.
//
// The recorded requests belong to the engine under which restartApp ran (its Java side, JavaSide.h:
// called on the engine's main thread or in a runnable it posted to the UI thread); a fresh engine
// starts with none, and a call with no engine behind it is not recorded. The handler is the host's,
// one for the process.
#include <functional>
#include <string>
#include <vector>

namespace android {

class AppRestartStandIn {
public:
    static constexpr const char* kClassName = "com.tz.tools.AppRestart";

    struct Request {
        std::string activityClass;
        int delayMs = 0;
    };
    using Handler = std::function<void(const Request&)>;

    // The requests recorded under the current engine (main thread, or a runnable it posted).
    static std::vector<Request> Requests();
    static void ClearRequests();
    // Runs on the thread that calls restartApp (the UI thread on the device). Null removes it. Any thread.
    static void SetHandler(Handler handler);
};

// The arguments of a restarted run: `argv` without each option in `scriptedOptions` and its value
// ("--opt value" and "--opt=value" forms). argv[0] stays.
std::vector<std::string> RestartArguments(const std::vector<std::string>& argv,
                                          const std::vector<std::string>& scriptedOptions);

// Installs the host's restart handler: after the request's delay the process replaces itself with
// a new run of the same executable (/proc/self/exe) and RestartArguments(argv, scriptedOptions).
// If the re-execution fails, the error is logged and the program goes on.
void InstallProcessRestart(std::vector<std::string> argv, std::vector<std::string> scriptedOptions);

}  // namespace android
