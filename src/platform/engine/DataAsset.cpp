#include "platform/engine/DataAsset.h"

#include <string>

namespace engine {

std::shared_ptr<DataAsset> DataAsset::FromBytes(std::span<const uint8_t> bytes, const std::string& origin) {
    try {
        // Bounded in depth like every JSON document the program reads.
        return std::make_shared<DataAsset>(json::Tree(json::ParseDocument(std::string(bytes.begin(), bytes.end()))));
    } catch (const std::exception& e) {
        throw FormatException("data asset " + origin + " is not valid JSON: " + e.what());
    }
}

}  // namespace engine
