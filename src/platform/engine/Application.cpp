/*
 * Works out the directory the application treats as its base: an override set at run time wins,
 * and otherwise the executable's folder is used.
 */
#include "platform/engine/Application.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace engine {
namespace {

std::mutex g_mutex;
std::string g_override;

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string ExecutableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without a readable /proc link the working directory stands in.
    if (ec) return WithSlash(std::filesystem::current_path(ec).string());
    return WithSlash(exe.parent_path().string());
}

}  // namespace

std::string ApplicationBaseDirectory() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    // Computed once, on the first call without an override, so clearing an override later returns
    // this same text.
    static const std::string exeFolder = ExecutableFolder();
    return exeFolder;
}

void SetApplicationBaseDirectory(const std::string& directory) {
    std::lock_guard lock(g_mutex);
    g_override = directory.empty() ? std::string() : WithSlash(directory);
}

}  // namespace engine
