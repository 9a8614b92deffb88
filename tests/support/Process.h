#pragma once
// Runs a program of the build and collects its exit status and output (stdout and stderr merged).
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
    int exitCode = -1;
    std::string output;
};

// `program` is a file name under the build's bin/ folder.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace testing_support
