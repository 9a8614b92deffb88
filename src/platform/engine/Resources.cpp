#include "platform/engine/Resources.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/base/Debug.h"
#include "platform/engine/Audio.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Templates.h"
#include "platform/engine/Texture.h"
#include "platform/files/FileSystem.h"

namespace engine {
namespace {

struct LoaderTable {
    std::mutex mutex;
    std::vector<std::pair<std::string, Resources::Loader>> loaders;  // longest extension first
};

// The built-in loader of the text kinds: a TextAsset keeps the bytes as they are. A plain function,
// so that BuildFromBytes can tell it from a loader registered over it.
std::shared_ptr<Asset> LoadText(std::span<const uint8_t> bytes, const std::string&) {
    return std::make_shared<TextAsset>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void AddTextLoaders(LoaderTable& lt) {
    for (const char* ext : {".json", ".txt", ".bytes", ".xml", ".csv", ".html", ".htm", ".yaml", ".md"})
        lt.loaders.emplace_back(ext, &LoadText);
}

// The engine's other asset kinds, by ending.
void AddKindLoaders(LoaderTable& lt) {
    using Bytes = std::span<const uint8_t>;
    lt.loaders.emplace_back(".template.json", [](Bytes b, const std::string& name) -> std::shared_ptr<Asset> {
        return ObjectTemplate::FromJson(std::string(b.begin(), b.end()), name);
    });
    lt.loaders.emplace_back(".mixer.json", [](Bytes b, const std::string& name) -> std::shared_ptr<Asset> {
        return AudioMixer::FromBytes(b, name);
    });
    lt.loaders.emplace_back(".clip.json", [](Bytes b, const std::string& name) -> std::shared_ptr<Asset> {
        return AudioClip::FromBytes(b, name);
    });
    lt.loaders.emplace_back(".asset", [](Bytes b, const std::string& name) -> std::shared_ptr<Asset> {
        return DataAsset::FromBytes(b, name);
    });
    for (const char* ending : {".png", ".jpg", ".tga"})
        lt.loaders.emplace_back(ending, [](Bytes b, const std::string& name) -> std::shared_ptr<Asset> {
            return Texture2D::FromBytes(b, name);
        });
}

bool IsTextLoader(const Resources::Loader& loader) {
    // target gives null unless the function object holds exactly this pointer type, so a lambda or
    // another callable registered for ".json" is told apart from LoadText.
    auto* fn = loader.target<std::shared_ptr<Asset> (*)(std::span<const uint8_t>, const std::string&)>();
    return fn && *fn == &LoadText;
}

void NameAfter(Asset& asset, const std::string& fileName) {
    std::string stem = std::filesystem::path(fileName).filename().string();
    // Cuts at the first dot, not the last: "ui/menu.layout.json" is named "menu".
    if (auto dot = stem.find('.'); dot != std::string::npos) stem.resize(dot);
    asset.set_name(stem);
}

void LongestFirst(LoaderTable& lt) {
    std::stable_sort(lt.loaders.begin(), lt.loaders.end(),
                     [](auto& a, auto& b) { return a.first.size() > b.first.size(); });
}

LoaderTable& Table() {
    static LoaderTable t;
    static const bool init = (AddKindLoaders(t), AddTextLoaders(t), LongestFirst(t), true);
    (void)init;
    return t;
}

Resources::Loader FindLoader(const std::string& fileName) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    for (auto& [ext, l] : t.loaders)
        if (fileName.ends_with(ext)) return l;
    return {};
}

// Runs a loader; its error is logged as "Resources: cannot load '<what>' from <name>: <reason>".
std::shared_ptr<Asset> RunLoader(const Resources::Loader& loader, std::span<const uint8_t> bytes,
                                 const std::string& what, const std::string& name) {
    try {
        return loader(bytes, name);
    } catch (Exception& e) {
        Debug::LogError("Resources: cannot load '" + what + "' from " + name + ": " + e.Message());
    } catch (const std::exception& e) {
        Debug::LogError("Resources: cannot load '" + what + "' from " + name + ": " + e.what());
    }
    return nullptr;
}

}  // namespace

Resources::Resources(std::filesystem::path root, files::FileSystem& files) : root_(std::move(root)), files_(files) {}

void Resources::RegisterLoader(const std::string& extension, Loader loader) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = std::find_if(t.loaders.begin(), t.loaders.end(), [&](auto& p) { return p.first == extension; });
    if (it != t.loaders.end()) {
        it->second = std::move(loader);
    } else {
        t.loaders.emplace_back(extension, std::move(loader));
    }
    LongestFirst(t);
}

std::filesystem::path Resources::Resolve(std::string_view path) const {
    if (path.empty() || path.find("..") != std::string_view::npos) return {};
    std::filesystem::path rel(path);
    auto dir = (root_ / rel).parent_path();
    std::string stem = rel.filename().string();
    std::vector<std::filesystem::path> files;
    try {
        files = files_.List(dir);  // a missing folder lists none
    } catch (const Exception&) {
        return {};  // an unreadable folder resolves nothing, as a missing one
    }
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    std::vector<std::filesystem::path> candidates;
    for (auto& file : files) {
        std::string fn = file.filename().string();
        if (fn.size() <= stem.size() || fn.compare(0, stem.size(), stem) != 0 || fn[stem.size()] != '.') continue;
        std::string rest = fn.substr(stem.size());
        for (auto& [ext, loader] : t.loaders) {
            if (rest == ext) {
                candidates.push_back(file);
                break;
            }
        }
    }
    if (candidates.empty()) return {};
    // Prefer the file whose ending is the longest registered one; ties by name.
    std::sort(candidates.begin(), candidates.end(), [&](auto& a, auto& b) {
        return a.filename().string().size() != b.filename().string().size()
                   ? a.filename().string().size() > b.filename().string().size()
                   : a < b;
    });
    return candidates.front();
}

std::shared_ptr<Asset> Resources::Load(std::string_view path) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = cache_.find(path); it != cache_.end()) return it->second;
    }
    auto file = Resolve(path);
    if (file.empty()) return nullptr;
    Loader loader = FindLoader(file.filename().string());
    if (!loader) return nullptr;
    std::vector<uint8_t> bytes;
    try {
        bytes = files_.ReadAll(file);
    } catch (Exception& e) {
        Debug::LogError("Resources: cannot load '" + std::string(path) + "' from " + file.string() + ": " + e.Message());
        return nullptr;
    }
    std::shared_ptr<Asset> asset = RunLoader(loader, bytes, std::string(path), file.string());
    if (!asset) return nullptr;
    std::string p(path);
    auto slash = p.find_last_of('/');
    asset->set_name(slash == std::string::npos ? p : p.substr(slash + 1));
    std::lock_guard lock(mutex_);
    cache_.emplace(std::string(path), asset);
    return asset;
}

std::shared_ptr<Asset> Resources::LoadFromBytes(const std::string& fileName, std::span<const uint8_t> bytes) {
    Loader loader = FindLoader(fileName);
    if (!loader) return nullptr;
    auto asset = RunLoader(loader, bytes, fileName, fileName);
    if (asset) {
        std::string stem = std::filesystem::path(fileName).filename().string();
        if (auto dot = stem.find('.'); dot != std::string::npos) stem.resize(dot);
        asset->set_name(stem);
    }
    return asset;
}

std::shared_ptr<Asset> Resources::BuildFromBytes(const std::string& fileName, std::span<const uint8_t> bytes) {
    Loader loader = FindLoader(fileName);
    if (!loader) return nullptr;
    auto asset = Building(fileName, [&] { return loader(bytes, fileName); });
    if (asset) NameAfter(*asset, fileName);
    return asset;
}

std::shared_ptr<Asset> Resources::BuildFromBytes(const std::string& fileName, std::vector<uint8_t>&& bytes) {
    Loader loader = FindLoader(fileName);
    if (!loader) return nullptr;
    // Only the built-in text loader can take over the buffer without copying it; any other loader,
    // including one registered for a text ending, gets a view of the bytes.
    if (!IsTextLoader(loader)) return BuildFromBytes(fileName, std::span<const uint8_t>(bytes));
    auto asset = std::make_shared<TextAsset>(std::move(bytes));
    NameAfter(*asset, fileName);
    return asset;
}

bool Resources::HasLoaderFor(const std::string& fileName) { return static_cast<bool>(FindLoader(fileName)); }

void Resources::ClearCache() {
    std::lock_guard lock(mutex_);
    // Assets still held elsewhere stay alive, but a later Load of the same path builds a new one.
    cache_.clear();
}

}  // namespace engine
