/*
 * Finds out whether a folder can hold the program's data by using it: missing folders are made, a
 * page is written and flushed, and an existing settings store is opened. CheckDataFolder handles
 * the path and the folders it makes, Check inspects the folder itself, and ProbeWrite does the
 * trial write. The tests run from cheap to costly and the first failure is the reason returned.
 */
#include "platform/engine/DataFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/engine/SettingsStore.h"
#include "platform/files/WriteAll.h"

namespace engine {
namespace {

// Bytes the probe writes: a page, about what the settings store's first write needs.
constexpr size_t kProbeBytes = 4096;

// Writes, flushes and removes a file in the folder; the system's reason when that fails.
std::optional<std::string> ProbeWrite(const std::filesystem::path& folder) {
    static std::atomic<unsigned> counter{0};
    // Process id plus counter gives simultaneous probes different names, across processes and
    // threads.
    const std::string name =
        (folder / (".write-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)))).string();
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::string(std::strerror(errno));
    std::optional<std::string> failure;
    const std::vector<char> page(kProbeBytes, 0);
    if (const int error = files::WriteAll(fd, page.data(), page.size())) failure = std::strerror(error);
    // The flush makes the system report errors that a buffered write can hide.
    if (!failure && ::fsync(fd) != 0) failure = std::strerror(errno);
    // Closed even after a failure; the close error counts only when no earlier reason would be
    // overwritten.
    if (::close(fd) != 0 && !failure) failure = std::strerror(errno);
    ::unlink(name.c_str());
    return failure;
}

std::optional<std::string> Check(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return "it cannot be inspected: " + std::string(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return std::string("it is not a folder");
    // The permission bits count as well as access(), which lets a privileged process pass.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return std::string("it is not writable (read-only)");
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "it is not writable: " + std::string(std::strerror(errno));
    if (auto failure = ProbeWrite(folder)) return "it cannot be written: " + *failure;
    const auto store = folder / kSettingsFileName;
    std::error_code ec;
    // symlink_status does not follow links, so a store that is a dangling link still counts as
    // present and is tried.
    if (std::filesystem::exists(std::filesystem::symlink_status(store, ec))) {
        try {
            SettingsStore(store).Open();
        } catch (const Exception& e) {
            return "its " + e.Message();
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckDataFolder(const std::filesystem::path& folder) {
    if (folder.empty()) return std::string("no folder is named");
    std::error_code ec;
    auto status = std::filesystem::status(folder, ec);
    // The folders to make, outermost first; they are removed again after the check.
    std::vector<std::filesystem::path> made;
    if (!std::filesystem::exists(status)) {
        if (ec == std::errc::not_a_directory) return std::string("a part of its path is a file, not a folder");
        if (ec && ec != std::errc::no_such_file_or_directory) return "it cannot be inspected: " + ec.message();
        // Climbs from the folder to the first existing ancestor. With only /data present,
        // /data/a/b gives made = {/data/a, /data/a/b}.
        for (auto p = std::filesystem::absolute(folder, ec); !p.empty() && !std::filesystem::exists(p, ec);
             p = p.parent_path()) {
            made.insert(made.begin(), p);
            // The root is its own parent, so the climb must end here.
            if (p == p.parent_path()) break;
        }
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            const std::string why = ec == std::errc::not_a_directory ? "a part of its path is a file, not a folder"
                                                                      : "it cannot be made: " + ec.message();
            // Creation may have stopped halfway; innermost folders go first because remove takes
            // only empty ones.
            for (auto it = made.rbegin(); it != made.rend(); ++it) std::filesystem::remove(*it, ec);
            return why;
        }
    }
    auto problem = Check(folder);
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        // A failed removal does not change the verdict; a folder that something else has filled
        // meanwhile stays.
        std::error_code ignored;
        std::filesystem::remove(*it, ignored);
    }
    return problem;
}

}  // namespace engine
