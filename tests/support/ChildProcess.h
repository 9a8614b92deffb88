#pragma once
// Runs pieces of code in forked child processes, so that a crash in one (a signal, a loader's fatal
// error, a hang) is an outcome the parent reads instead of the end of the test or fuzzing process.
//
// A child runs its body with standard output on /dev/null and standard error on a pipe that the parent
// reads (the body's report and whatever the system libraries print before they end the process), and
// ends with the body's return value as its exit code; an exception leaving the body ends it with 125.
// A child still running after `seconds` is ended by SIGALRM.
//
// ChildProcesses keeps up to `parallel` children running and hands each one's end to `onEnd`, in the
// parent, in the order they end. Only the children it started are waited for.
//
// Threads: the parent's calls come from one thread. Fork copies only the calling thread: a body may
// use what that thread owns, not locks that other threads of the parent may hold.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

struct ChildEnd {
    bool exited = false;  // it returned from its body (or called exit)
    int code = 0;         // its exit code, when exited
    int signal = 0;       // the signal that ended it otherwise (SIGALRM: it ran out of time)
    std::string output;   // what it wrote to standard error
};

class ChildProcesses {
public:
    ChildProcesses(unsigned parallel, unsigned seconds, std::function<void(uint64_t id, const ChildEnd&)> onEnd)
        : parallel_(parallel == 0 ? 1 : parallel), seconds_(seconds), onEnd_(std::move(onEnd)) {}
    ~ChildProcesses() {
        try {
            WaitAll();
        } catch (...) {
        }
    }
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    void Start(uint64_t id, const std::function<int()>& body) {
        while (running_.size() >= parallel_) WaitOne();
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            ::close(fds[0]);
            dup2(fds[1], 2);
            ::close(fds[1]);
            if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 1);
            alarm(seconds_);
            int code = 125;
            try {
                code = body();
            } catch (...) {
            }
            std::fflush(nullptr);
            _exit(code);
        }
        ::close(fds[1]);
        running_.push_back({id, pid, fds[0], {}});
    }

    void WaitAll() {
        while (!running_.empty()) WaitOne();
    }

private:
    struct Running {
        uint64_t id;
        pid_t pid;
        int fd;
        std::string output;
    };

    // Reads the children's output until one of them has closed its end (it has ended), then reaps it.
    void WaitOne() {
        std::vector<pollfd> polls;
        for (const Running& r : running_) polls.push_back({r.fd, POLLIN, 0});
        while (poll(polls.data(), polls.size(), -1) < 0)
            if (errno != EINTR) throw std::runtime_error("poll failed");
        for (size_t i = 0; i < polls.size(); ++i) {
            if (polls[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t n = read(running_[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                running_[i].output.append(chunk, static_cast<size_t>(n));
                continue;
            }
            Running done = std::move(running_[i]);
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
            ::close(done.fd);
            int status = 0;
            while (waitpid(done.pid, &status, 0) < 0)
                if (errno != EINTR) throw std::runtime_error("waitpid failed");
            ChildEnd end;
            end.exited = WIFEXITED(status);
            end.code = end.exited ? WEXITSTATUS(status) : 0;
            end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            end.output = std::move(done.output);
            onEnd_(done.id, end);
            return;
        }
    }

    unsigned parallel_;
    unsigned seconds_;
    std::function<void(uint64_t, const ChildEnd&)> onEnd_;
    std::vector<Running> running_;
};

// Runs `body` in one child and returns how it ended.
inline ChildEnd RunInChild(const std::function<int()>& body, unsigned seconds = 30) {
    ChildEnd result;
    {
        ChildProcesses one(1, seconds, [&](uint64_t, const ChildEnd& end) { result = end; });
        one.Start(0, body);
    }
    return result;
}

}  // namespace testing_support
