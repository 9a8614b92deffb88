#include "platform/files/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/base/Exception.h"
#include "platform/files/WriteAll.h"

namespace files {
namespace {

std::string TempNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

[[noreturn]] void Fail(const std::string& path, const std::string& what, int err) {
    throw engine::IOException("Could not write '" + path + "': " + what + ": " + std::strerror(err));
}

// The file a write of `path` lands in: the path itself, or for a symbolic link the file it points to
// through every further link (that file need not exist yet).
std::string ResolveTarget(const std::string& path) {
    constexpr int kMaxLinks = 40;  // the system's own limit on links followed in one lookup
    std::filesystem::path p = path;
    std::error_code ec;
    for (int hops = 0; std::filesystem::is_symlink(p, ec); ++hops) {
        if (hops == kMaxLinks) Fail(path, "cannot resolve the symbolic link", ELOOP);
        std::filesystem::path link = std::filesystem::read_symlink(p, ec);
        if (ec) Fail(path, "cannot resolve the symbolic link", ec.value());
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p.string();
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view content) {
    if (path.empty()) throw engine::IOException("Could not write a file with an empty path");
    const std::string target = ResolveTarget(path);
    // Renaming over a file needs only the folder's permission; a read-only file must stay as it is.
    // The permission bits are tested as well as access(), which lets a privileged process pass.
    bool keepMode = false;
    mode_t mode = 0;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0) {
                Fail(path, "the file is read-only", EACCES);
            }
            keepMode = true;
            mode = st.st_mode & 07777;
        }
    } else if (errno != ENOENT) {
        Fail(path, "cannot inspect the file", errno);
    }
    const std::string temp = TempNameFor(target);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail(path, "cannot create temporary file", errno);

    auto abandon = [&](const char* what) {
        int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        Fail(path, what, err);
    };
    if (keepMode && ::fchmod(fd, mode) != 0) abandon("cannot set the file's permissions");

    if (const int error = WriteAll(fd, content.data(), content.size())) {
        errno = error;
        abandon("write failed");
    }
    if (::fsync(fd) != 0) abandon("flush failed");
    int closeResult = ::close(fd);
    fd = -1;
    if (closeResult != 0) abandon("close failed");
    if (::rename(temp.c_str(), target.c_str()) != 0) abandon("rename failed");
}

}  // namespace files
