#pragma once
// Resources loaded by path from the content folder's "Resources/" directory.
//
// A resource path has no extension ("config", "UIRes/Const_Art_Common"); the file is the one whose
// name is the path plus an extension that a registered loader handles. Text-like extensions load as
// TextAsset (bytes kept as read). Other layers register loaders for their own kinds (audio clips,
// templates, UI packages). A resource that is missing, or not of the asked type, loads as none.
//
// Bytes loaders build the same kinds from bytes held in memory (an entry of an asset bundle) and a
// name whose ending picks the loader ("Game.template.json"); the text kinds and every kind above
// register one. Bytes loaders may run on any thread, so they touch no scene state.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Object.h"

namespace engine {

// Base of every loadable asset.
class Asset : public Object {
public:
    virtual const char* AssetTypeName() const { return "Object"; }
};

class TextAsset : public Asset {
public:
    TextAsset() = default;
    explicit TextAsset(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }
    const char* AssetTypeName() const override { return "TextAsset"; }

private:
    std::vector<uint8_t> bytes_;
};

class Resources {
public:
    // Builds an asset from a file; may raise (the error is logged and the load yields none).
    using Loader = std::function<std::shared_ptr<Asset>(const std::filesystem::path& file)>;

    explicit Resources(std::filesystem::path root);
    const std::filesystem::path& root() const { return root_; }

    // Registers a loader for files ending in `extension` (".json", ".clip.json"); longer endings win.
    static void RegisterLoader(const std::string& extension, Loader loader);

    // Builds an asset from bytes; `name` is the asset's name with its ending. May raise.
    using BytesLoader = std::function<std::shared_ptr<Asset>(std::span<const uint8_t> bytes, const std::string& name)>;
    // Registers a bytes loader for names ending in `extension`; longer endings win.
    static void RegisterBytesLoader(const std::string& extension, BytesLoader loader);
    // True when some bytes loader handles `name`'s ending.
    static bool HasBytesLoader(const std::string& name);
    // The asset built by the bytes loader of `name`'s longest registered ending, named after `name`
    // without that ending; none when no loader handles it. The loader's error goes to the caller.
    static std::shared_ptr<Asset> LoadFromBytes(const std::string& name, std::span<const uint8_t> bytes);

    std::shared_ptr<Asset> Load(std::string_view path);
    template <class T>
    std::shared_ptr<T> Load(std::string_view path) {
        return std::dynamic_pointer_cast<T>(Load(path));
    }
    // The file a path resolves to, or empty.
    std::filesystem::path Resolve(std::string_view path) const;
    void ClearCache();

private:
    std::filesystem::path root_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Asset>, std::less<>> cache_;
};

}  // namespace engine
