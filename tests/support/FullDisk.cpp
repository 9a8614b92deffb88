/*
 * Forks a child that mounts a tiny tmpfs, fills it and runs the body there, while the parent
 * collects the answer through a pipe. The answer's first letter tells the two outcomes apart: 'S'
 * before a reason for skipping, 'O' before the body's result. The parent reads to the pipe's end
 * first and reaps the child afterwards.
 */
#include "support/FullDisk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/TestEngine.h"

namespace testing_support {
namespace {

// A write to a pipe may take only part of the text, so it goes on from `done`; an error other than
// EINTR ends it.
void WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// In the child: a private mount namespace with a 64 KiB tmpfs on `root`, filled up.
std::optional<std::string> MakeFullDisk(const std::filesystem::path& root) {
    if (::unshare(CLONE_NEWNS) != 0) return "cannot make a mount namespace: " + std::string(std::strerror(errno));
    // Without this, a shared mount tree would pass the new tmpfs on to the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "cannot make the mounts private: " + std::string(std::strerror(errno));
    if (::mount("tmpfs", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
        return "cannot mount a tmpfs: " + std::string(std::strerror(errno));
    int fd = ::open((root / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot fill the tmpfs: " + std::string(std::strerror(errno));
    const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // Saved before close, which may change errno. ENOSPC is the one end of the loop that proves
    // the disk full.
    const int err = errno;
    ::close(fd);
    if (err != ENOSPC) return "the tmpfs did not fill up: " + std::string(std::strerror(err));
    return std::nullopt;
}

}  // namespace

FullDiskResult OnFullDisk(const std::function<std::string(const std::filesystem::path& root)>& body) {
    TempDir root;
    int fds[2];
    // Close-on-exec keeps the write end out of programs the body starts; one that outlived the
    // child would hold back the end of the parent's reading.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {"cannot make a pipe: " + std::string(std::strerror(errno)), ""};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {"cannot fork: " + std::string(std::strerror(errno)), ""};
    }
    if (child == 0) {
        ::close(fds[0]);
        if (auto why = MakeFullDisk(root.path())) {
            WriteAll(fds[1], "S" + *why);
        } else {
            WriteAll(fds[1], "O" + body(root.path()));
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Even an empty result arrives as "O", so no bytes at all means the child ended before it
    // answered.
    if (got.empty()) return {std::nullopt, "(the child process ended without an answer, status " + std::to_string(status) + ")"};
    if (got[0] == 'S') return {got.substr(1), ""};
    return {std::nullopt, got.substr(1)};
}

}  // namespace testing_support
