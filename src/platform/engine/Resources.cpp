#include "platform/engine/Resources.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/engine/Debug.h"

namespace engine {
namespace {

struct LoaderTable {
    std::mutex mutex;
    std::vector<std::pair<std::string, Resources::Loader>> loaders;  // longest extension first
    std::vector<std::pair<std::string, Resources::BytesLoader>> bytesLoaders;  // longest extension first
};

std::vector<uint8_t> ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw IOException("cannot read " + file.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AddTextLoaders(LoaderTable& lt) {
        auto text = [](const std::filesystem::path& f) -> std::shared_ptr<Asset> {
            return std::make_shared<TextAsset>(ReadAll(f));
        };
        auto textBytes = [](std::span<const uint8_t> b, const std::string&) -> std::shared_ptr<Asset> {
            return std::make_shared<TextAsset>(std::vector<uint8_t>(b.begin(), b.end()));
        };
        for (const char* ext : {".json", ".txt", ".bytes", ".xml", ".csv", ".html", ".htm", ".yaml", ".md"}) {
            lt.loaders.emplace_back(ext, text);
            lt.bytesLoaders.emplace_back(ext, textBytes);
        }
}

LoaderTable& Table() {
    static LoaderTable t;
    static const bool init = (AddTextLoaders(t), true);
    (void)init;
    return t;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

Resources::Resources(std::filesystem::path root) : root_(std::move(root)) {}

void Resources::RegisterLoader(const std::string& extension, Loader loader) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = std::find_if(t.loaders.begin(), t.loaders.end(), [&](auto& p) { return p.first == extension; });
    if (it != t.loaders.end()) {
        it->second = std::move(loader);
    } else {
        t.loaders.emplace_back(extension, std::move(loader));
    }
    std::stable_sort(t.loaders.begin(), t.loaders.end(),
                     [](auto& a, auto& b) { return a.first.size() > b.first.size(); });
}

void Resources::RegisterBytesLoader(const std::string& extension, BytesLoader loader) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = std::find_if(t.bytesLoaders.begin(), t.bytesLoaders.end(), [&](auto& p) { return p.first == extension; });
    if (it != t.bytesLoaders.end()) {
        it->second = std::move(loader);
    } else {
        t.bytesLoaders.emplace_back(extension, std::move(loader));
    }
    std::stable_sort(t.bytesLoaders.begin(), t.bytesLoaders.end(),
                     [](auto& a, auto& b) { return a.first.size() > b.first.size(); });
}

namespace {
// The bytes loader for `name` and the length of its ending; a null loader when none fits.
std::pair<Resources::BytesLoader, size_t> FindBytesLoader(const std::string& name) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    for (auto& [ext, l] : t.bytesLoaders)
        if (name.size() > ext.size() && EndsWith(name, ext)) return {l, ext.size()};
    return {nullptr, 0};
}
}  // namespace

bool Resources::HasBytesLoader(const std::string& name) { return FindBytesLoader(name).first != nullptr; }

std::shared_ptr<Asset> Resources::LoadFromBytes(const std::string& name, std::span<const uint8_t> bytes) {
    auto [loader, endingLength] = FindBytesLoader(name);
    if (!loader) return nullptr;
    auto asset = loader(bytes, name);
    if (asset) {
        std::string leaf = name.substr(0, name.size() - endingLength);
        auto slash = leaf.find_last_of('/');
        asset->set_name(slash == std::string::npos ? leaf : leaf.substr(slash + 1));
    }
    return asset;
}

std::filesystem::path Resources::Resolve(std::string_view path) const {
    if (path.empty() || path.find("..") != std::string_view::npos) return {};
    std::filesystem::path rel(path);
    auto dir = (root_ / rel).parent_path();
    std::string stem = rel.filename().string();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return {};
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    std::vector<std::filesystem::path> candidates;
    for (auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        std::string fn = entry.path().filename().string();
        if (fn.size() <= stem.size() || fn.compare(0, stem.size(), stem) != 0 || fn[stem.size()] != '.') continue;
        std::string rest = fn.substr(stem.size());
        for (auto& [ext, loader] : t.loaders) {
            if (rest == ext) {
                candidates.push_back(entry.path());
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
    Loader loader;
    {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        std::string fn = file.filename().string();
        for (auto& [ext, l] : t.loaders)
            if (EndsWith(fn, ext)) {
                loader = l;
                break;
            }
    }
    if (!loader) return nullptr;
    std::shared_ptr<Asset> asset;
    try {
        asset = loader(file);
    } catch (Exception& e) {
        Debug::LogError("Resources: cannot load '" + std::string(path) + "' from " + file.string() + ": " + e.Message());
        return nullptr;
    } catch (const std::exception& e) {
        Debug::LogError("Resources: cannot load '" + std::string(path) + "' from " + file.string() + ": " + e.what());
        return nullptr;
    }
    if (!asset) return nullptr;
    std::string p(path);
    auto slash = p.find_last_of('/');
    asset->set_name(slash == std::string::npos ? p : p.substr(slash + 1));
    std::lock_guard lock(mutex_);
    cache_.emplace(std::string(path), asset);
    return asset;
}

void Resources::ClearCache() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

}  // namespace engine
