#include "platform/engine/DataAsset.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace engine {

std::shared_ptr<DataAsset> DataAsset::FromBytes(std::span<const uint8_t> bytes, const std::string& origin) {
    try {
        return std::make_shared<DataAsset>(json::Tree(json::Json::parse(bytes.begin(), bytes.end())));
    } catch (const std::exception& e) {
        throw FormatException("data asset " + origin + " is not valid JSON: " + e.what());
    }
}

namespace {
const bool g_dataAssetLoaders = [] {
    Resources::RegisterLoader(".asset", [](const std::filesystem::path& f) -> std::shared_ptr<Asset> {
        std::ifstream in(f, std::ios::binary);
        if (!in) throw IOException("cannot read " + f.string());
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return DataAsset::FromBytes(bytes, f.string());
    });
    Resources::RegisterBytesLoader(".asset", [](std::span<const uint8_t> b, const std::string& name) -> std::shared_ptr<Asset> {
        return DataAsset::FromBytes(b, name);
    });
    return true;
}();
}  // namespace

}  // namespace engine
