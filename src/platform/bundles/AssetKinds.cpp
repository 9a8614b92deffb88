/*
 * Decides an asset's kind from the ending of its address and turns its bytes into an engine
 * object. Two constant tables drive this: one maps address endings to kinds, the other maps kinds
 * to names and to the ending that selects an engine loader. BuildAsset first gets a file name and
 * an object name from EngineNameOf, which raises when the kind cannot be built, then lets
 * engine::Resources build the object and names it.
 */
#include "platform/bundles/AssetKinds.h"

#include <array>

#include "platform/engine/DataAsset.h"
#include "platform/base/Exception.h"
#include "platform/engine/Resources.h"

namespace bundles {
namespace {

struct KindRow {
    AssetKind kind;
    const char* name;
    const char* engineEnding;  // bytes loader of engine::Resources
};

// Row indexes this table by the enum's value, so the rows must keep the order of AssetKind and a
// new kind needs its row at the same position.
constexpr std::array<KindRow, 9> kKinds = {{
    {AssetKind::Scene, "scene", ""},
    {AssetKind::Template, "template", ".template.json"},
    {AssetKind::Data, "data", ".asset"},
    {AssetKind::AudioClip, "audioclip", ".clip.json"},
    {AssetKind::AudioMixer, "audiomixer", ".mixer.json"},
    {AssetKind::Text, "text", ".bytes"},
    {AssetKind::Texture, "texture", ".png"},
    {AssetKind::Audio, "audio", ".wav"},
    {AssetKind::Other, "other", ".bytes"},
}};

struct EndingRow {
    const char* ending;
    AssetKind kind;
};

// Longest endings first.
constexpr std::array<EndingRow, 14> kEndings = {{
    {".mixer.json", AssetKind::AudioMixer},
    {".clip.json", AssetKind::AudioClip},
    {".template", AssetKind::Template},
    {".scene", AssetKind::Scene},
    {".asset", AssetKind::Data},
    {".bytes", AssetKind::Text},
    {".json", AssetKind::Text},
    {".txt", AssetKind::Text},
    {".png", AssetKind::Texture},
    {".jpg", AssetKind::Texture},
    {".tga", AssetKind::Texture},
    {".wav", AssetKind::Audio},
    {".ogg", AssetKind::Audio},
    {".mp3", AssetKind::Audio},
}};

const KindRow& Row(AssetKind kind) { return kKinds[static_cast<size_t>(kind)]; }

// The size test comes first because a longer suffix would make the subtraction wrap around and
// substr raise.
bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

const char* AssetKindName(AssetKind kind) { return Row(kind).name; }

std::optional<AssetKind> AssetKindFromName(std::string_view name) {
    for (auto& r : kKinds)
        if (name == r.name) return r.kind;
    return std::nullopt;
}

// The first match wins, so the table's order matters: "hit.clip.json" is an audio clip because
// ".clip.json" stands before ".json".
AssetKind AssetKindOfAddress(std::string_view address) {
    for (auto& e : kEndings)
        if (EndsWith(address, e.ending)) return e.kind;
    return AssetKind::Other;
}

namespace {

// The engine's file name for an asset of `kind` at `address` (its loader is the one of that ending)
// and the name the asset object gets.
struct EngineName {
    // Leaf name with the loader's ending: "ui/main.json" as text gives "main.bytes".
    std::string fileName;
    std::string stem;
};

EngineName EngineNameOf(AssetKind kind, std::string_view address) {
    // Scenes are refused before the table is used, as their row has no engine ending.
    if (kind == AssetKind::Scene)
        throw engine::NotSupportedException("\"" + std::string(address) + "\" is a scene; load it with a scene load");
    std::string ending = Row(kind).engineEnding;
    // Textures and decoded audio keep their own ending, so that each format finds its own decoder.
    if (kind == AssetKind::Texture || kind == AssetKind::Audio) {
        // Needs a dot in the address, which holds when the kind came from AssetKindOfAddress.
        auto dot = address.find_last_of('.');
        ending = std::string(address.substr(dot));
    }
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole address is
    // the leaf.
    std::string leaf(address.substr(address.find_last_of('/') + 1));
    std::string stem = leaf;
    for (auto& e : kEndings)
        if (EndsWith(leaf, e.ending)) {
            // Only a listed ending is cut: "notes.md" keeps its full name and, as kind Other,
            // becomes "notes.md.bytes".
            stem = leaf.substr(0, leaf.size() - std::string_view(e.ending).size());
            break;
        }
    // Asked before any bytes are handed over, so the error can name the kind and the address.
    if (!engine::Resources::HasLoaderFor(stem + ending))
        throw engine::NotSupportedException("No loader for " + std::string(AssetKindName(kind)) + " assets (\"" +
                                            std::string(address) + "\")");
    return {stem + ending, stem};
}

}  // namespace

std::shared_ptr<engine::Asset> BuildAsset(AssetKind kind, std::string_view address, std::span<const uint8_t> bytes) {
    auto name = EngineNameOf(kind, address);
    auto asset = engine::Resources::BuildFromBytes(name.fileName, bytes);
    if (asset) asset->set_name(name.stem);
    return asset;
}

// The name is worked out before the move, so if that raises, the caller's vector still has its
// bytes.
std::shared_ptr<engine::Asset> BuildAsset(AssetKind kind, std::string_view address, std::vector<uint8_t>&& bytes) {
    auto name = EngineNameOf(kind, address);
    auto asset = engine::Resources::BuildFromBytes(name.fileName, std::move(bytes));
    if (asset) asset->set_name(name.stem);
    return asset;
}

}  // namespace bundles
