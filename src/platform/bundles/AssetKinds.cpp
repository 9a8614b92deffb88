/*
 * Turns an asset's address and bytes into a named engine object, driven by two constant tables:
 * one maps address endings to kinds, the other maps each kind to its name and builder function. A
 * caller gets a kind from the address or from a kind name, then passes it to BuildAsset, which
 * looks up the builder, runs it and names the result after the address. The kind passed in picks
 * the builder; the address is not checked against it. The tables are the only shared state and
 * never change.
 */
#include "platform/bundles/AssetKinds.h"

#include <array>

#include "platform/base/Exception.h"
#include "platform/engine/Audio.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Templates.h"
#include "platform/engine/Texture.h"

namespace bundles {
namespace {

// Builds a kind's object from bytes; `address` names them in errors.
using Builder = std::shared_ptr<engine::Asset> (*)(std::span<const uint8_t> bytes, const std::string& address);

// Serves both the text and the other kind; nothing is parsed, so no content is refused, empty
// bytes included.
std::shared_ptr<engine::Asset> BuildText(std::span<const uint8_t> bytes, const std::string&) {
    return std::make_shared<engine::TextAsset>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
std::shared_ptr<engine::Asset> BuildTemplate(std::span<const uint8_t> bytes, const std::string& address) {
    return engine::ObjectTemplate::FromJson(std::string(bytes.begin(), bytes.end()), address);
}
std::shared_ptr<engine::Asset> BuildData(std::span<const uint8_t> bytes, const std::string& address) {
    return engine::DataAsset::FromBytes(bytes, address);
}
std::shared_ptr<engine::Asset> BuildAudioClip(std::span<const uint8_t> bytes, const std::string& address) {
    return engine::AudioClip::FromBytes(bytes, address);
}
std::shared_ptr<engine::Asset> BuildAudioMixer(std::span<const uint8_t> bytes, const std::string& address) {
    return engine::AudioMixer::FromBytes(bytes, address);
}
std::shared_ptr<engine::Asset> BuildTexture(std::span<const uint8_t> bytes, const std::string& address) {
    return engine::Texture2D::FromBytes(bytes, address);
}

struct KindRow {
    AssetKind kind;
    const char* name;
    Builder build;  // none: scenes are built by scene loads, and decoded audio has no loader
};

// Row indexes this table by the enum's value, so the rows must stand in the order of AssetKind:
// Texture has the value 6 and is the seventh row. A new kind needs its row at the matching place
// and a larger count.
constexpr std::array<KindRow, 9> kKinds = {{
    {AssetKind::Scene, "scene", nullptr},
    {AssetKind::Template, "template", &BuildTemplate},
    {AssetKind::Data, "data", &BuildData},
    {AssetKind::AudioClip, "audioclip", &BuildAudioClip},
    {AssetKind::AudioMixer, "audiomixer", &BuildAudioMixer},
    {AssetKind::Text, "text", &BuildText},
    {AssetKind::Texture, "texture", &BuildTexture},
    {AssetKind::Audio, "audio", nullptr},
    {AssetKind::Other, "other", &BuildText},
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

}  // namespace

const char* AssetKindName(AssetKind kind) { return Row(kind).name; }

std::optional<AssetKind> AssetKindFromName(std::string_view name) {
    // The match is exact and case-sensitive, so "Text" finds nothing.
    for (auto& r : kKinds)
        if (name == r.name) return r.kind;
    return std::nullopt;
}

AssetKind AssetKindOfAddress(std::string_view address) {
    // The first match wins: "ui/click.clip.json" meets ".clip.json" before ".json" and becomes an
    // audio clip, not a text.
    for (auto& e : kEndings)
        if (address.ends_with(e.ending)) return e.kind;
    return AssetKind::Other;
}

namespace {

// The builder of `kind`; raises NotSupportedException for a scene and for a kind without one.
Builder BuilderOf(AssetKind kind, std::string_view address) {
    // Scenes have no builder either; testing them first gives an error that points to the scene
    // load.
    if (kind == AssetKind::Scene)
        throw engine::NotSupportedException("\"" + std::string(address) + "\" is a scene; load it with a scene load");
    if (!Row(kind).build)
        throw engine::NotSupportedException("No loader for " + std::string(AssetKindName(kind)) + " assets (\"" +
                                            std::string(address) + "\")");
    return Row(kind).build;
}

// The object's name: the address's last part without its kind's ending.
std::string StemOf(std::string_view address) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole address is
    // the leaf.
    std::string_view leaf = address.substr(address.find_last_of('/') + 1);
    // "ui/click.clip.json" gives "click". The ending comes from the address alone, whatever kind
    // was built.
    for (auto& e : kEndings)
        if (leaf.ends_with(e.ending)) return std::string(leaf.substr(0, leaf.size() - std::string_view(e.ending).size()));
    return std::string(leaf);
}

std::shared_ptr<engine::Asset> Named(std::shared_ptr<engine::Asset> asset, std::string_view address) {
    // A builder's null result passes through unnamed.
    if (asset) asset->set_name(StemOf(address));
    return asset;
}

}  // namespace

std::shared_ptr<engine::Asset> BuildAsset(AssetKind kind, std::string_view address, std::span<const uint8_t> bytes) {
    // Looked up first, so a kind without a builder raises before Resources::Building is entered.
    Builder build = BuilderOf(kind, address);
    const std::string name(address);
    return Named(engine::Resources::Building(name, [&] { return build(bytes, name); }), address);
}

std::shared_ptr<engine::Asset> BuildAsset(AssetKind kind, std::string_view address, std::vector<uint8_t>&& bytes) {
    // A text asset keeps the buffer itself: a large text read from a bundle is not copied once more.
    if (BuilderOf(kind, address) == &BuildText) return Named(std::make_shared<engine::TextAsset>(std::move(bytes)), address);
    // Here `bytes` is only viewed, so the caller's vector keeps its contents.
    return BuildAsset(kind, address, std::span<const uint8_t>(bytes));
}

}  // namespace bundles
