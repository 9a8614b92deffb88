#pragma once
// Copies the demo content's resources into a test engine's content folder.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/TestEngine.h"

namespace testing_support {

inline void CopyDemoResources(const TestEngine& te) {
    std::filesystem::copy(std::filesystem::path(HALCYRA_DEMO_CONTENT) / "Resources", te.content().path() / "Resources",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// A "config" resource with the given area, build number and language.
inline std::string ConfigJson(int areaId, int buildNo, const std::string& language = "en") {
    return R"({"logs": [1, 1, 1, 1], "buildNo": )" + std::to_string(buildNo) + R"(, "areaId": )" +
           std::to_string(areaId) + R"(, "language": ")" + language +
           R"(", "TDAppId": "td-app", "TDServerUrl": "http://td.invalid/"})";
}

// A whole copy of the demo content folder that a test may change, removed with the object. Its config
// has area 0, so the start-up version check does not run: a run that --frames cuts off would otherwise
// end while the check still retries against a gate that is not there (tests of the check give the copy
// a gate of their own instead).
struct ContentCopy {
    TempDir dir;
    ContentCopy() {
        std::filesystem::copy(HALCYRA_DEMO_CONTENT, dir.path(), std::filesystem::copy_options::recursive);
        Replace("Resources/config.json", "\"areaId\": 1", "\"areaId\": 0");
    }
    std::string path() const { return dir.path().string(); }
    std::string Read(const std::string& rel) const { return ReadFile(dir.path() / rel); }
    // Replaces the first `from` in the file with `to` (a test failure when the file has none).
    void Replace(const std::string& rel, const std::string& from, const std::string& to) const {
        std::string text = Read(rel);
        auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << rel << " has no " << from;
        text.replace(at, from.size(), to);
        dir.Write(rel, text);
    }
};

inline int CountLines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace testing_support
