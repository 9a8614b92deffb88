/*
 * Maps a runtime type_info to its bundle-layer descriptor by comparing it with the supported
 * engine types in turn.
 */
#include "assets/AssetTypes.h"

namespace Halcyra::Core {

std::optional<bundles::AssetType> AssetTypeFromTypeInfo(const std::type_info& type) {
    if (type == typeid(engine::Asset)) return AssetTypeOf<engine::Asset>();
    if (type == typeid(engine::TextAsset)) return AssetTypeOf<engine::TextAsset>();
    if (type == typeid(engine::Texture2D)) return AssetTypeOf<engine::Texture2D>();
    if (type == typeid(engine::ObjectTemplate)) return AssetTypeOf<engine::ObjectTemplate>();
    if (type == typeid(engine::DataAsset)) return AssetTypeOf<engine::DataAsset>();
    // typeid equality is exact, so a class derived from a listed type ends here too.
    return std::nullopt;
}

}  // namespace Halcyra::Core
