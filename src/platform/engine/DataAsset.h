#pragma once
// Data assets: a JSON document kept as a tree, for game data that ships in resource packages
// (skeletal-animation data, tables).
//
// Resource and bundle files ending in ".asset" hold one JSON document of any kind (object, array or
// value). The file loader (Resources/<path>.asset) and the bytes loader (Resources::LoadFromBytes)
// raise engine::FormatException naming the file for text that is not JSON. Objects keep the order of
// their members in the file. A data asset is read-only once built and may be read from any thread.
#include <memory>
#include <span>
#include <string>

#include "platform/engine/Resources.h"
#include "platform/json/Json.h"

namespace engine {

class DataAsset : public Asset {
public:
    explicit DataAsset(json::Tree tree) : tree_(std::move(tree)) {}
    const char* AssetTypeName() const override { return "DataAsset"; }
    const json::Tree& tree() const { return tree_; }

    // Raises FormatException naming `origin` when `bytes` are not one JSON document.
    static std::shared_ptr<DataAsset> FromBytes(std::span<const uint8_t> bytes, const std::string& origin);

private:
    json::Tree tree_;
};

}  // namespace engine
