/*
 * Builds a shell command line for a program, runs it through popen and reads its merged output to
 * the end before taking the exit status.
 */
#include "support/Process.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace testing_support {
namespace {

// A single quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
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
    // Empty stdin gives a program that reads input an immediate end of file.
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

}  // namespace testing_support
