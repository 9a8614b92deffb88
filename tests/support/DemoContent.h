#pragma once
// Copies the demo content's resources into a test engine's content folder.
#include <filesystem>
#include <string>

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

}  // namespace testing_support
