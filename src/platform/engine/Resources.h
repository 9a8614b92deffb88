#pragma once
// Resources loaded by path from the content folder's "Resources/" directory.
//
// A resource path has no extension ("config", "UIRes/Const_Art_Common"); the file is the one whose
// name is the path plus an extension that a registered loader handles. Text-like extensions load as
// TextAsset (bytes kept as read); the engine's other kinds (".asset", ".clip.json", ".mixer.json",
// ".template.json", ".png", ".jpg", ".tga") load as their asset types. A layer above may register a
// loader of its own (RegisterLoader). A resource that is missing, or not of the asked type, loads as
// none.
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

#include "platform/base/Exception.h"
#include "platform/engine/Object.h"

namespace files {
class FileSystem;
}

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
    // Builds an asset from a file's bytes; `name` names the source in error texts (a file path, or an
    // address inside a bundle). May raise (the error is logged and the load yields none).
    using Loader = std::function<std::shared_ptr<Asset>(std::span<const uint8_t> bytes, const std::string& name)>;

    // Reads the files under `root` through `files`, which must outlive it.
    Resources(std::filesystem::path root, files::FileSystem& files);
    const std::filesystem::path& root() const { return root_; }

    // Registers a loader for files ending in `extension` (".json", ".clip.json"); longer endings win.
    static void RegisterLoader(const std::string& extension, Loader loader);

    std::shared_ptr<Asset> Load(std::string_view path);
    template <class T>
    std::shared_ptr<T> Load(std::string_view path) {
        return std::dynamic_pointer_cast<T>(Load(path));
    }
    // Builds an asset from bytes held elsewhere (inside a bundle, downloaded), with the loader of the
    // extension `fileName` ends in. None when no loader handles it; a loader's error is logged and
    // gives none. Not cached. Any thread, as far as the loader allows.
    static std::shared_ptr<Asset> LoadFromBytes(const std::string& fileName, std::span<const uint8_t> bytes);
    // The same, raising the loader's error (engine::Exception kinds as they are, other errors as
    // engine::FormatException) instead of logging it; none only when no loader handles the name.
    static std::shared_ptr<Asset> BuildFromBytes(const std::string& fileName, std::span<const uint8_t> bytes);
    // The same for bytes the caller gives up: the built-in text loader then keeps the buffer itself
    // instead of a copy (a large text asset read from a bundle is not copied once more); any other
    // loader reads them as above.
    static std::shared_ptr<Asset> BuildFromBytes(const std::string& fileName, std::vector<uint8_t>&& bytes);
    // Runs `build` (a loader's call on bytes named `name`), raising engine::Exception kinds as they are
    // and any other error as engine::FormatException ("cannot load <name>: ..."): the rule of
    // BuildFromBytes, for every builder of assets from bytes.
    template <class F>
    static std::shared_ptr<Asset> Building(const std::string& name, F&& build) {
        try {
            return build();
        } catch (Exception&) {
            throw;
        } catch (const std::exception& e) {
            throw FormatException("cannot load " + name + ": " + e.what());
        }
    }
    // True when a registered loader handles files named like `fileName`.
    static bool HasLoaderFor(const std::string& fileName);
    // The file a path resolves to, or empty.
    std::filesystem::path Resolve(std::string_view path) const;
    void ClearCache();

private:
    std::filesystem::path root_;
    files::FileSystem& files_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Asset>, std::less<>> cache_;
};

}  // namespace engine
