#include "platform/bundles/Manifest.h"

#include <algorithm>
#include <span>
#include <exception>
#include <functional>
#include <numeric>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/crypto/Sha256.h"
#include "platform/base/LogEscape.h"
#include "platform/json/Json.h"

namespace bundles {
namespace {

using nlohmann::ordered_json;

// Must not return: callers go straight on to use what they just tested, as Member does when it
// dereferences its iterator after the missing-key check.
[[noreturn]] void Bad(const std::string& origin, const std::string& what) {
    throw PackageFormatException("Malformed manifest '" + origin + "': " + what);
}

// The result refers into `o` and lives no longer than it.
const ordered_json& Member(const ordered_json& o, const char* key, const std::string& origin, const std::string& where) {
    auto it = o.find(key);
    if (it == o.end()) Bad(origin, where + " has no \"" + key + "\"");
    return *it;
}

std::string StringMember(const ordered_json& o, const char* key, const std::string& origin, const std::string& where) {
    auto& v = Member(o, key, origin, where);
    if (!v.is_string()) Bad(origin, where + " \"" + key + "\" is not a string");
    return v.get<std::string>();
}

uint64_t SizeMember(const ordered_json& o, const char* key, const std::string& origin, const std::string& where) {
    auto& v = Member(o, key, origin, where);
    // The JSON parser stores a whole number without a minus sign as unsigned, so -1 is refused,
    // and so are 5.0 and 18446744073709551616, which does not fit 64 bits and becomes a
    // floating-point value.
    if (!v.is_number_unsigned()) Bad(origin, where + " \"" + key + "\" is not a non-negative whole number");
    return v.get<uint64_t>();
}

// Positions of `items` ordered by their `key` member; equal keys keep their order.
template <class T>
std::vector<uint32_t> OrderBy(const std::vector<T>& items, std::string T::*key) {
    std::vector<uint32_t> order(items.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return items[a].*key < items[b].*key; });
    return order;
}

// The first item (in `items`' order) whose key is `want`, or null.
template <class T>
const T* FindIn(const std::vector<T>& items, const std::vector<uint32_t>& order, std::string T::*key, std::string_view want) {
    auto it = std::lower_bound(order.begin(), order.end(), want,
                               [&](uint32_t i, std::string_view w) { return std::string_view(items[i].*key) < w; });
    return it != order.end() && items[*it].*key == want ? &items[*it] : nullptr;
}

template <class T>
bool HasEqualNeighbours(const std::vector<T>& items, const std::vector<uint32_t>& order, std::string T::*key) {
    return std::adjacent_find(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return items[a].*key == items[b].*key; }) !=
           order.end();
}

// Cuts the end only: "1.0.3\r\n" becomes "1.0.3", text of blanks becomes empty, and a leading
// blank stays for the caller's check to refuse.
std::string TrimEnd(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    return std::string(text.substr(0, n));
}

}  // namespace

std::string ReadSmallFile(files::FileSystem& fs, const std::filesystem::path& file, uint64_t maxBytes) {
    std::unique_ptr<files::ReadableFile> in;
    try {
        in = fs.OpenForReading(file);
    } catch (const engine::FileNotFoundException&) {
        throw engine::FileNotFoundException("File not found: '" + file.string() + "'");
    }
    if (in->size() > maxBytes)
        throw PackageFormatException("File '" + file.string() + "' has " + std::to_string(in->size()) + " bytes, more than the " +
                                     std::to_string(maxBytes) + " allowed");
    std::string out(static_cast<size_t>(in->size()), '\0');
    size_t got = 0;
    if (auto ec = in->ReadAt(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()), got))
        throw engine::IOException("Cannot read '" + file.string() + "': " + ec.message());
    out.resize(got);
    return out;
}

namespace {

ManifestBundle BundleFrom(const ordered_json& b, size_t i, const std::string& origin) {
    std::string where = "bundle " + std::to_string(i);
    if (!b.is_object()) Bad(origin, where + " is not an object");
    ManifestBundle mb;
    mb.name = StringMember(b, "name", origin, where);
    mb.size = SizeMember(b, "size", origin, where);
    mb.sha256 = StringMember(b, "sha256", origin, where);
    if (auto it = b.find("raw"); it != b.end()) {
        if (!it->is_boolean()) Bad(origin, where + " \"raw\" is not true or false");
        mb.raw = it->get<bool>();
    }
    if (auto it = b.find("dependencies"); it != b.end()) {
        if (!it->is_array()) Bad(origin, where + " \"dependencies\" is not an array");
        if (it->size() > Manifest::kMaxBundles) Bad(origin, where + " has too many dependencies");
        for (auto& d : *it) {
            if (!d.is_string()) Bad(origin, where + " has a dependency that is not a string");
            mb.dependencies.push_back(d.get<std::string>());
        }
    }
    return mb;
}

ManifestAsset AssetFrom(const ordered_json& a, size_t i, const std::string& origin) {
    std::string where = "asset " + std::to_string(i);
    if (!a.is_object()) Bad(origin, where + " is not an object");
    ManifestAsset ma;
    ma.address = StringMember(a, "address", origin, where);
    std::string kind = StringMember(a, "kind", origin, where);
    auto k = AssetKindFromName(kind);
    if (!k) Bad(origin, where + " has the unknown kind \"" + Printable(kind) + "\"");
    ma.kind = *k;
    ma.bundle = StringMember(a, "bundle", origin, where);
    return ma;
}

// The elements of the top-level "bundles" or "assets" array, taken out of the document as the parser
// completes each one, so that the document never holds the whole list (a manifest of many files would
// otherwise be held twice while it is read: as a document and as the manifest). A faulty element's
// error is kept, the first of each list, and raised once the document is known to be whole and its
// top-level members right, so errors come in the same order as from a check of the whole document.
template <class Item>
struct ElementList {
    std::vector<Item> items;
    size_t count = 0;
    std::exception_ptr firstError;

    void Restart() {  // a repeated key: its last array counts, as for any repeated member
        items.clear();
        count = 0;
        firstError = nullptr;
    }
    template <class From>
    void Take(const ordered_json& element, size_t limit, const std::string& origin, From from) {
        const size_t i = count++;
        if (i >= limit || firstError) return;  // over the limit: only counted, for the error
        try {
            items.push_back(from(element, i, origin));
        } catch (const PackageFormatException&) {
            firstError = std::current_exception();
        }
    }
};

}  // namespace

Manifest Manifest::Parse(std::string_view text, const std::string& origin) {
    if (text.size() > kMaxFileSize) Bad(origin, "over 64 MiB");
    struct Lists final : json::ElementSink {
        const std::string& origin;
        ElementList<ManifestBundle> bundles;
        ElementList<ManifestAsset> assets;
        explicit Lists(const std::string& o) : origin(o) {}
        void ArrayBegins(const std::string& key) override {
            if (key == "bundles") bundles.Restart();
            if (key == "assets") assets.Restart();
        }
        bool Take(const std::string& key, ordered_json& element) override {
            if (key == "bundles") bundles.Take(element, kMaxBundles, origin, BundleFrom);
            else if (key == "assets") assets.Take(element, kMaxAssets, origin, AssetFrom);
            else return false;
            return true;  // not kept in the document
        }
    } lists(origin);
    auto& bundleList = lists.bundles;
    auto& assetList = lists.assets;
    ordered_json j;
    try {
        j = json::ParseDocument(text, lists);
    } catch (const json::JsonException& e) {
        Bad(origin, "not JSON: " + e.Message());  // escaped already
    } catch (const std::exception& e) {
        Bad(origin, "not JSON: " + engine::EscapeForLog(e.what()));
    }
    if (!j.is_object()) Bad(origin, "not a JSON object");
    auto& fmt = Member(j, "format", origin, "manifest");
    if (!fmt.is_number_integer() || fmt.get<int64_t>() != kFormat) Bad(origin, "unknown format " + fmt.dump());
    Manifest m;
    m.package = StringMember(j, "package", origin, "manifest");
    m.version = StringMember(j, "version", origin, "manifest");
    auto& bundles = Member(j, "bundles", origin, "manifest");
    auto& assets = Member(j, "assets", origin, "manifest");
    if (!bundles.is_array()) Bad(origin, "\"bundles\" is not an array");
    if (!assets.is_array()) Bad(origin, "\"assets\" is not an array");
    if (bundleList.count > kMaxBundles) Bad(origin, std::to_string(bundleList.count) + " bundles, over the limit");
    if (assetList.count > kMaxAssets) Bad(origin, std::to_string(assetList.count) + " assets, over the limit");
    if (bundleList.firstError) std::rethrow_exception(bundleList.firstError);
    if (assetList.firstError) std::rethrow_exception(assetList.firstError);
    m.bundles = std::move(bundleList.items);
    m.assets = std::move(assetList.items);
    m.Validate(origin);
    return m;
}

void Manifest::Validate(const std::string& origin) {
    if (!IsPlainFileName(package)) Bad(origin, "package name \"" + Printable(package) + "\" is not a plain file name");
    if (!IsPlainFileName(version) || version.size() > 64)
        Bad(origin, "version \"" + Printable(version) + "\" is not a plain file name of at most 64 bytes");
    Index();
    if (HasEqualNeighbours(bundles, bundleOrder_, &ManifestBundle::name)) Bad(origin, "a bundle name appears twice");
    if (HasEqualNeighbours(assets, assetOrder_, &ManifestAsset::address)) Bad(origin, "an asset address appears twice");
    std::vector<int> assetsPerBundle(bundles.size(), 0);
    const std::string packageFiles[] = {VersionFileName(package), ManifestFileName(package, version),
                                        ManifestHashFileName(package, version), UnflushedMarkerName(package)};
    for (auto& b : bundles) {
        if (!IsPlainFileName(b.name)) Bad(origin, "bundle name \"" + Printable(b.name) + "\" is not a plain file name");
        for (auto& f : packageFiles)
            if (b.name == f) Bad(origin, "bundle \"" + b.name + "\" has the name of the package's own file " + f);
        if (b.name.ends_with(kPartialFileEnding))
            Bad(origin, "bundle \"" + b.name + "\" ends in \"" + std::string(kPartialFileEnding) + "\", the ending of files still being fetched");
        if (b.size > kMaxBundleSize) Bad(origin, "bundle \"" + b.name + "\" size " + std::to_string(b.size) + " is over the limit");
        if (!crypto::IsSha256Hex(b.sha256)) Bad(origin, "bundle \"" + b.name + "\" has no valid SHA-256");
        for (auto& d : b.dependencies) {
            if (d == b.name) Bad(origin, "bundle \"" + b.name + "\" depends on itself");
            if (!FindBundle(d)) Bad(origin, "bundle \"" + b.name + "\" depends on the unknown bundle \"" + Printable(d) + "\"");
        }
    }
    for (auto& a : assets) {
        if (a.address.empty() || a.address.size() > 4096 || a.address.find('\0') != std::string::npos)
            Bad(origin, "asset address \"" + Printable(a.address) + "\" is empty, over 4096 bytes or holds NUL");
        const ManifestBundle* b = FindBundle(a.bundle);
        if (!b) Bad(origin, "asset \"" + Printable(a.address) + "\" names the unknown bundle \"" + Printable(a.bundle) + "\"");
        if (++assetsPerBundle[static_cast<size_t>(b - bundles.data())] > 1 && b->raw)
            Bad(origin, "raw bundle \"" + b->name + "\" holds more than one asset");
    }
}

void Manifest::Index() {
    assetOrder_ = OrderBy(assets, &ManifestAsset::address);
    bundleOrder_ = OrderBy(bundles, &ManifestBundle::name);
}

const ManifestAsset* Manifest::FindAsset(std::string_view address) const { return FindIn(assets, assetOrder_, &ManifestAsset::address, address); }

const ManifestBundle* Manifest::FindBundle(std::string_view name) const { return FindIn(bundles, bundleOrder_, &ManifestBundle::name, name); }

std::vector<const ManifestBundle*> Manifest::BundleWithDependencies(const ManifestBundle& bundle) const {
    // Depth first with a stack of its own: a chain of dependencies may be as long as the manifest's
    // bundle count allows, far deeper than a thread's stack would take in recursive calls. A bundle
    // is listed after all of its dependencies that are not already on the way to it (a cycle is cut
    // where it closes), and each bundle once.
    std::vector<const ManifestBundle*> out;
    // The views point at names inside the bundles, which must stay unchanged during the walk.
    std::set<std::string_view> seen;
    struct Frame {
        const ManifestBundle* bundle;
        size_t next;  // the next dependency to visit
    };
    std::vector<Frame> stack;
    seen.insert(bundle.name);
    stack.push_back({&bundle, 0});
    // With A depending on B and C, and B on C, the stack grows to A, B, C; C is listed, then B,
    // then A finds C already seen and is listed last, giving C, B, A.
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.bundle->dependencies.size()) {
            // The position is advanced before push_back, which may move the frames and leave `top`
            // dangling; `top` is not used again in that pass.
            const ManifestBundle* d = FindBundle(top.bundle->dependencies[top.next++]);
            // Bundles are marked when pushed, not when listed. This is what ends a cycle: for A to
            // B to A, B finds A marked and the result is B, A.
            if (d && seen.insert(d->name).second) stack.push_back({d, 0});
            continue;
        }
        out.push_back(top.bundle);
        stack.pop_back();
    }
    return out;
}

uint64_t Manifest::TotalBundleBytes() const {
    // Cannot overflow for a validated manifest: 100000 bundles of 64 GiB come to about 6.9e15
    // bytes, far below the 64-bit limit of about 1.8e19.
    uint64_t total = 0;
    for (auto& b : bundles) total += b.size;
    return total;
}

Manifest Manifest::ReadFile(files::FileSystem& fs, const std::filesystem::path& file) {
    return Parse(ReadSmallFile(fs, file, kMaxFileSize), file.string());
}

// The ordered JSON type keeps members in the order they are set, so equal manifests give equal
// bytes and thus equal hashes. The library's dump throws when a string is not valid UTF-8.
std::string Manifest::ToJson() const {
    ordered_json j;
    j["format"] = kFormat;
    j["package"] = package;
    j["version"] = version;
    j["bundles"] = ordered_json::array();
    for (auto& b : bundles) {
        ordered_json o;
        o["name"] = b.name;
        o["size"] = b.size;
        o["sha256"] = b.sha256;
        o["raw"] = b.raw;
        o["dependencies"] = b.dependencies;
        j["bundles"].push_back(std::move(o));
    }
    j["assets"] = ordered_json::array();
    for (auto& a : assets) {
        ordered_json o;
        o["address"] = a.address;
        o["kind"] = AssetKindName(a.kind);
        o["bundle"] = a.bundle;
        j["assets"].push_back(std::move(o));
    }
    return j.dump(1, '\t') + "\n";
}

std::string VersionFileName(std::string_view package) {
    CheckPlainFileName(package, "package name");
    return std::string(package) + ".version";
}

std::string ManifestFileName(std::string_view package, std::string_view version) {
    CheckPlainFileName(package, "package name");
    CheckPlainFileName(version, "version");
    return std::string(package) + "_" + std::string(version) + ".manifest";
}

std::string ManifestHashFileName(std::string_view package, std::string_view version) {
    CheckPlainFileName(package, "package name");
    CheckPlainFileName(version, "version");
    return std::string(package) + "_" + std::string(version) + ".hash";
}

std::string UnflushedMarkerName(std::string_view package) {
    CheckPlainFileName(package, "package name");
    return std::string(package) + ".unflushed";
}

std::string VersionFileText(std::string_view version) { return std::string(version) + "\n"; }

std::string ParseVersionText(std::string_view text, const std::string& origin) {
    // The 256 bytes apply to the text with its trailing blanks, the 64 below to what remains after
    // trimming.
    if (text.size() > 256) throw PackageFormatException("Malformed version file '" + origin + "': over 256 bytes");
    std::string v = TrimEnd(text);
    if (v.empty()) throw PackageFormatException("Malformed version file '" + origin + "': empty");
    if (!IsPlainFileName(v) || v.size() > 64)
        throw PackageFormatException("Malformed version file '" + origin + "': version \"" + Printable(v) +
                                     "\" is not a plain file name of at most 64 bytes");
    return v;
}

std::string ReadVersionFile(files::FileSystem& fs, const std::filesystem::path& file) {
    return ParseVersionText(ReadSmallFile(fs, file, 256), file.string());
}

// The digest covers exactly the bytes given, so the caller must write that same text, final line
// break included, to the manifest file.
std::string HashFileText(std::string_view manifestText) { return crypto::Sha256Hex(manifestText) + "\n"; }

std::string ParseHashText(std::string_view text, const std::string& origin) {
    // At most 256 bytes are copied; longer text is refused below whatever its start holds.
    std::string h = TrimEnd(text.substr(0, std::min<size_t>(text.size(), 256)));
    if (text.size() > 256 || !crypto::IsSha256Hex(h))
        throw PackageFormatException("Malformed hash file '" + origin + "': not a SHA-256 in hex");
    return h;
}

Manifest ReadVerifiedManifest(files::FileSystem& fs, const std::filesystem::path& folder, std::string_view package,
                              std::string_view version) {
    auto manifestFile = folder / ManifestFileName(package, version);
    auto hashFile = folder / ManifestHashFileName(package, version);
    std::string expected = ParseHashText(ReadSmallFile(fs, hashFile, 256), hashFile.string());
    std::string text = ReadSmallFile(fs, manifestFile, Manifest::kMaxFileSize);
    std::string actual = crypto::Sha256Hex(text);
    if (actual != expected)
        throw PackageFormatException("Manifest '" + manifestFile.string() + "' has SHA-256 " + actual + ", its hash file says " + expected);
    Manifest m = Manifest::Parse(text, manifestFile.string());
    if (m.package != package || m.version != version)
        throw PackageFormatException("Manifest '" + manifestFile.string() + "' is for " + m.package + " " + m.version +
                                     ", expected " + std::string(package) + " " + std::string(version));
    return m;
}

}  // namespace bundles
