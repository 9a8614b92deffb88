#pragma once
// Shared set-up for the tooling tests: an engine capturing the log, and the working folder moved into
// a fresh temporary folder so that the tooling's project-relative paths land there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TestEngine.h"

namespace tools_tests {

class ProjectFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(project_.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    std::filesystem::path Write(const std::string& rel, const std::string& text) { return project_.Write(rel, text); }
    std::string Read(const std::string& rel) const { return testing_support::ReadFile(project_.path() / rel); }
    bool Exists(const std::string& rel) const { return std::filesystem::exists(project_.path() / rel); }
    const std::filesystem::path& root() const { return project_.path(); }

    testing_support::TestEngine engine_;
    testing_support::TempDir project_;
    std::filesystem::path previous_;
};

}  // namespace tools_tests
