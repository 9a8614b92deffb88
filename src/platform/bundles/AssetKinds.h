#pragma once
// Asset kinds: how an asset's address (its path in the package's source folder) decides what it is,
// and how its bytes become an engine asset.
//
// Kind table (endings compared case-sensitively, the longest matching ending wins):
//   ".scene"                      scene       a scene file in the engine's scene format; loaded by
//                                             scene loads, no asset object
//   ".template"                   template    an object template (engine::ObjectTemplate)
//   ".asset"                      data        a data asset: a JSON document as a tree (engine::DataAsset)
//   ".clip.json"                  audioclip   an audio clip description (engine::AudioClip)
//   ".mixer.json"                 audiomixer  an audio mixer description (engine::AudioMixer)
//   ".bytes", ".json", ".txt"     text        a text asset with the file's bytes (engine::TextAsset);
//                                             UI packages are ".json" text assets the UI toolkit reads
//   ".png", ".jpg", ".tga"        texture     a texture
//   ".wav", ".ogg", ".mp3"        audio       a decoded audio clip
//   anything else                 other       a text asset with the file's bytes
// Each kind has its builder, called with the bytes and the address (which names them in errors):
// templates, data assets, audio clips and mixers are parsed by their engine types, textures decoded
// by engine::Texture2D (which tells PNG, JPEG and TGA apart by their bytes), text and other kinds
// keep the bytes. Decoded audio has no builder: building it raises engine::NotSupportedException
// naming the kind and the address. The object is named after the address's last part without its
// kind's ending.
// Callable from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Asset;
}

namespace bundles {

enum class AssetKind { Scene, Template, Data, AudioClip, AudioMixer, Text, Texture, Audio, Other };

// "scene", "template", "data", "audioclip", "audiomixer", "text", "texture", "audio", "other".
const char* AssetKindName(AssetKind kind);
std::optional<AssetKind> AssetKindFromName(std::string_view name);
AssetKind AssetKindOfAddress(std::string_view address);

// Builds the asset object of `kind` from `bytes`; `address` names it (the object is named after the
// address's last part without its ending). Raises engine::Exception kinds for malformed content and
// engine::NotSupportedException for a scene or for a kind without a bytes loader.
std::shared_ptr<engine::Asset> BuildAsset(AssetKind kind, std::string_view address, std::span<const uint8_t> bytes);
// The same for bytes the caller gives up: a text asset keeps them without a copy.
std::shared_ptr<engine::Asset> BuildAsset(AssetKind kind, std::string_view address, std::vector<uint8_t>&& bytes);

}  // namespace bundles
