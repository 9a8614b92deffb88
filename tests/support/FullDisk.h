#pragma once
// A full disk for tests: a folder that is the root of a small tmpfs filled to its last byte.
//
// The tmpfs is mounted in a child process with a mount namespace of its own, so that nothing outside
// that process (the test's own process included) sees it, and it goes when the child ends. Mounting
// needs the right to make a mount namespace (root, or an unprivileged user namespace); without it the
// test is skipped with the reason. Programs the body starts run inside the namespace too.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace testing_support {

struct FullDiskResult {
    std::optional<std::string> skipped;  // why no full disk could be made
    std::string output;                  // what the body returned
};

// Runs `body` with the root of a full tmpfs in the child process and returns what it returned. The
// body runs after fork(): it may make system calls and start programs, not use the test framework.
FullDiskResult OnFullDisk(const std::function<std::string(const std::filesystem::path& root)>& body);

}  // namespace testing_support
