/*
 * Runs programs either to their end through a shell, or beside the test as a spawned process
 * group. For the second kind a reader thread moves the pipe's bytes into a string under a mutex,
 * from which the test's calls take copies. Waiting reaps the process, then stops and joins the
 * reader, and only then closes the pipe. The end is recorded once, so later waits return the
 * stored exit code.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>

extern char** environ;

namespace testing_support {
namespace {

std::string Quote(const std::string& s) {
    // Inside single quotes the shell takes every character literally except the quote itself, so
    // that one closes, adds an escaped quote and reopens: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

}  // namespace

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::string cmd = Quote(std::string(HALCYRA_BIN_DIR) + "/" + program);
    for (auto& a : args) cmd += " " + Quote(a);
    cmd += " 2>&1 </dev/null";
    ProcessResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    std::string path = program.find('/') == std::string::npos ? std::string(HALCYRA_BIN_DIR) + "/" + program : program;
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into `words`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec drops the pipe's original descriptors in the child; the copies made as 1 and 2
    // stay open. On failure `pid_` keeps -1, so started() is false.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // Spawned rather than forked by hand: the test process runs threads, and the child must not
    // touch their locks between fork and exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // A process group of its own, so that signals reach what it starts as well.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int r = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (r != 0) {
        ::close(fds[0]);
        return;
    }
    pid_ = pid;
    fd_ = fds[0];
    reader_ = std::thread([this] {
        // Until the pipe's end, or until the program was reaped and nothing more is there (something
        // it started may still hold the pipe open).
        char buf[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, 50);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                // Looked at only after 50 ms without data, so output still waiting in the pipe is
                // collected before the thread ends.
                if (stop_) break;
                continue;
            }
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::lock_guard lock(mutex_);
            output_.append(buf, static_cast<size_t>(n));
        }
    });
}

ChildProcess::~ChildProcess() {
    // The kill comes first, since Wait would otherwise block for as long as the program runs.
    if (started() && !reaped_) Kill();
    Wait();
}

std::string ChildProcess::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

bool ChildProcess::WaitForOutput(const std::string& text, int ms) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (output().find(text) != std::string::npos) return true;
        siginfo_t info{};
        // WNOWAIT only looks at the end and leaves the process for Wait to reap, which needs its
        // status.
        if (!started() || reaped_ || (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return output().find(text) != std::string::npos;
}

void ChildProcess::Signal(int signal) {
    // A negative pid addresses the whole group. After reaping, the system may give the number to
    // another process, so nothing is sent.
    if (started() && !reaped_) ::kill(-pid_, signal);
}

void ChildProcess::Kill() { Signal(SIGKILL); }

int ChildProcess::Wait() {
    if (!started()) return -1;
    if (!reaped_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Set only after the reaping; the join must come before the close, because the reader
        // still polls this descriptor.
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        ::close(fd_);
    }
    return exit_;
}

}  // namespace testing_support
