#pragma once
// Helpers of the module runtime tests: the purpose-built modules' bytes, the loader's decryption path,
// and log searches.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hotload/HStream.h"
#include "hotload/ModuleImage.h"
#include "platform/runtime/ModuleRuntime.h"

namespace runtime_test {

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bytes of the test module <name>.so built by tests/platform/runtime/modules.
inline std::vector<uint8_t> TestModule(const std::string& name) {
    return ReadBytes(std::filesystem::path(HALCYRA_TEST_MODULE_DIR) / (name + ".so"));
}

inline std::filesystem::path DemoModuleFile(const std::string& name) {
    return std::filesystem::path(HALCYRA_DEMO_MODULE_DIR) / name;
}

// Decrypts `encrypted` the way the loader does: through the decrypting stream, copied whole into a
// module image file (the image keeps the encryption's padding); answers the sealed file's bytes.
inline std::vector<uint8_t> DecryptLikeTheLoader(const std::vector<uint8_t>& encrypted, const std::string& key) {
    Halcyra::Core::HStream stream(encrypted, key);
    runtime::ModuleRuntime rt;
    const runtime::ImageFile image = Halcyra::Core::CopyToImage(stream, rt);
    return std::vector<uint8_t>(image.Sealed().begin(), image.Sealed().end());
}

inline size_t CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Open memory-file descriptors of this process (what module images live in). Other descriptors are
// not counted: in a run of many tests in one process, pool threads and transfers left by earlier tests
// open and close files of their own at any moment.
inline size_t OpenDescriptors() {
    size_t n = 0;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        const auto target = std::filesystem::read_symlink(e.path(), ec);
        if (!ec && target.native().rfind("/memfd:", 0) == 0) ++n;
    }
    return n;
}

}  // namespace runtime_test
