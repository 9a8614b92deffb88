#pragma once
// The package files: the version file, the manifest of one version and the manifest's hash file.
//
// A package folder (on a server, in the built-in copy under StreamingAssets, in the cache) holds:
//   <Package>.version                the current version text, one line
//   <Package>_<version>.manifest     the manifest of that version (JSON, below)
//   <Package>_<version>.hash         SHA-256 of the manifest file's bytes, 64 lower-case hex digits
//   bundle files                     named in the manifest
//
// Manifest (JSON object):
//   {"format": 1, "package": "Main", "version": "1.0.3",
//    "bundles": [{"name": "scene_3fa4...e1.bundle", "size": 1234, "sha256": "<64 hex>",
//                 "raw": false, "dependencies": ["common_9b2c...07.bundle"]}, ...],
//    "assets":  [{"address": "Assets/HotUpdateResources/Main/Scene/Game.scene", "kind": "scene",
//                 "bundle": "scene_3fa4...e1.bundle"}, ...]}
// A raw bundle ("raw": true) is one asset's file stored as it is (loaded by path and by raw-file
// loads); every other bundle is a bundle file (BundleFile.h) whose entries are named by address.
// Kinds are the names of AssetKinds.h.
//
// Readers check everything before anything uses it and raise PackageFormatException (FileNames.h)
// with the file and the fault: package name, version and bundle names are plain file names; sizes
// are at most 64 GiB; hashes are 64 hex digits; at most 100000 bundles and 1000000 assets; names and
// addresses unique; dependencies name other bundles of the manifest; a raw bundle holds one asset;
// no bundle takes the name of a file the package folder keeps beside its bundles (the version file,
// this version's manifest and hash file) or ends in the cache's partial-file ending ".part", since a
// folder holds them all side by side; the manifest file is at most 64 MiB, a version file at most
// 256 bytes. Callable from any thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bundles/AssetKinds.h"
#include "platform/bundles/FileNames.h"
#include "platform/files/FileSystem.h"

namespace bundles {

// A cache keeps a file still being fetched as "<name>" + this beside the file's own name (PackageCache.h).
inline constexpr std::string_view kPartialFileEnding = ".part";

struct ManifestBundle {
    std::string name;
    uint64_t size = 0;
    std::string sha256;
    bool raw = false;
    std::vector<std::string> dependencies;
};

struct ManifestAsset {
    std::string address;
    AssetKind kind = AssetKind::Other;
    std::string bundle;
};

class Manifest {
public:
    static constexpr int kFormat = 1;
    static constexpr uint64_t kMaxFileSize = uint64_t(64) << 20;
    static constexpr uint64_t kMaxBundleSize = uint64_t(64) << 30;
    static constexpr size_t kMaxBundles = 100000;
    static constexpr size_t kMaxAssets = 1000000;

    std::string package;
    std::string version;
    std::vector<ManifestBundle> bundles;
    std::vector<ManifestAsset> assets;

    // Parses and checks manifest text; `origin` names it in errors.
    static Manifest Parse(std::string_view text, const std::string& origin);
    // Reads and checks a manifest file.
    static Manifest ReadFile(files::FileSystem& fs, const std::filesystem::path& file);
    // JSON text in the layout above (bundles and assets in their order here).
    std::string ToJson() const;
    // Checks a manifest built in code the way Parse checks a read one.
    void Validate(const std::string& origin);

    // Look-ups (built by Parse and Index()).
    const ManifestAsset* FindAsset(std::string_view address) const;
    const ManifestBundle* FindBundle(std::string_view name) const;
    // `bundle` and every bundle it depends on, directly or not, dependencies first, each once (in a
    // dependency cycle, the bundle that closes it comes first). Any depth: it does not recurse.
    std::vector<const ManifestBundle*> BundleWithDependencies(const ManifestBundle& bundle) const;
    uint64_t TotalBundleBytes() const;
    void Index();

private:
    // Positions in `assets` and `bundles`, ordered by address and by name (an equal one keeps its
    // order): a look-up is a binary search, and no name is held twice.
    std::vector<uint32_t> assetOrder_;
    std::vector<uint32_t> bundleOrder_;
};

// File names of a package folder (the package name and version are checked to be plain).
std::string VersionFileName(std::string_view package);
std::string ManifestFileName(std::string_view package, std::string_view version);
std::string ManifestHashFileName(std::string_view package, std::string_view version);
// A cache's marker of files that may not be on the disk yet (PackageCache.h).
std::string UnflushedMarkerName(std::string_view package);

// Version file text: the version followed by a line break. ParseVersionText trims trailing blanks and
// line breaks and raises PackageFormatException for an empty, over-long or unsafe version.
std::string VersionFileText(std::string_view version);
std::string ParseVersionText(std::string_view text, const std::string& origin);
std::string ReadVersionFile(files::FileSystem& fs, const std::filesystem::path& file);

// Hash file text: the manifest's SHA-256 followed by a line break. ParseHashText trims the same way
// and raises PackageFormatException unless 64 hex digits remain.
std::string HashFileText(std::string_view manifestText);
std::string ParseHashText(std::string_view text, const std::string& origin);

// Reads the manifest file of `version` in `folder` and checks it against its hash file and against the
// package name and version it should hold. Raises PackageFormatException (a mismatch names both
// hashes) or engine::IOException.
Manifest ReadVerifiedManifest(files::FileSystem& fs, const std::filesystem::path& folder, std::string_view package,
                              std::string_view version);

// The whole file, at most `maxBytes` (a longer file raises PackageFormatException). Raises
// engine::FileNotFoundException when it is missing, engine::IOException when it cannot be read.
std::string ReadSmallFile(files::FileSystem& fs, const std::filesystem::path& file, uint64_t maxBytes);

}  // namespace bundles
