#pragma once
// Runs programs for tests: RunProgram runs one of the build to its end and collects its exit status
// and output (stdout and stderr merged); ChildProcess starts one and lets the test watch its output,
// signal it and wait for it.
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exitCode = -1;
    std::string output;
};

// `program` is a file name under the build's bin/ folder.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// A program running beside the test, its output (stdout and stderr merged, stdin empty) collected on
// a thread of its own. `program` is a path, or a file name under the build's bin/ folder when it
// holds no '/'. It runs in a process group of its own: signals go to the group. The destructor kills
// it (SIGKILL) when it still runs and reaps it.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    std::string output() const;
    // Waits (at most `ms`) until the output holds `text`; false when it did not come or the program
    // ended first.
    bool WaitForOutput(const std::string& text, int ms) const;
    void Signal(int signal);
    void Kill();
    // Waits for the end: the exit code, -1 when a signal ended it (or it never started).
    int Wait();

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int exit_ = -1;
    bool reaped_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string output_;
};

}  // namespace testing_support
