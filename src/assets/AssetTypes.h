#pragma once
// The asset type descriptors that AssetMgr's typed loads ask the bundle layer for, one per engine
// asset type, with the engine type's full name (it appears in the loading queue's log lines).
//
//   engine::Asset          "engine::Asset"           the base asset type: every object
//   engine::TextAsset      "engine::TextAsset"       raw bytes (".bytes", ".json", ".txt", ...)
//   engine::Texture2D      "engine::Texture2D"
//   engine::ObjectTemplate "engine::ObjectTemplate"  (".template")
//   engine::DataAsset      "engine::DataAsset"       (".asset")
// Callable from any thread.
#include <optional>
#include <typeinfo>

#include "platform/bundles/Handles.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Templates.h"
#include "platform/engine/Texture.h"

namespace Halcyra::Core {

template <class T>
struct AssetTypeName;
template <>
struct AssetTypeName<engine::Asset> {
    static constexpr const char* value = "engine::Asset";
};
template <>
struct AssetTypeName<engine::TextAsset> {
    static constexpr const char* value = "engine::TextAsset";
};
template <>
struct AssetTypeName<engine::Texture2D> {
    static constexpr const char* value = "engine::Texture2D";
};
template <>
struct AssetTypeName<engine::ObjectTemplate> {
    static constexpr const char* value = "engine::ObjectTemplate";
};
template <>
struct AssetTypeName<engine::DataAsset> {
    static constexpr const char* value = "engine::DataAsset";
};

template <class T>
bundles::AssetType AssetTypeOf() {
    return bundles::AssetType::Of<T>(AssetTypeName<T>::value);
}

// The descriptor of one of the types above named by its type_info; none for any other type.
std::optional<bundles::AssetType> AssetTypeFromTypeInfo(const std::type_info& type);

}  // namespace Halcyra::Core
