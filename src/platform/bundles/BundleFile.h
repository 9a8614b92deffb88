#pragma once
// The bundle file: many assets in one file, each compressed on its own, so that loading one asset
// reads and decompresses only that asset, and a damaged entry is found when it is read.
//
// Layout (integers little-endian):
//   header, 56 bytes:
//     magic "HBUN" | u32 format 1 | u32 entry count | u32 reserved 0 | u64 index size |
//     32 bytes SHA-256 of the index
//   index, `index size` bytes, one record per entry in ascending offset order:
//     u32 name length | name (UTF-8 asset address, no NUL) | u64 offset | u64 stored size | u64 size
//   entries: each a single zstd frame carrying its content size and zstd's content checksum, stored
//     back to back after the index; `offset` counts from the start of the file.
// Limits (a file over them is malformed): at most 1000000 entries, names of 1 to 4096 bytes, unique;
// an entry of at most 1 GiB; every entry inside the file, after the index, not overlapping another.
//
// BundleReader opens a bundle from a file of a file system (entries read on demand at their offsets) or from
// bytes in memory. Open checks the header, the index hash, every count, offset and size against the
// file and raises PackageFormatException (FileNames.h) with the file and the fault on any mismatch;
// ReadEntry raises BundleEntryDamagedException when an entry's frame is malformed or fails its
// checksum. A reader is immutable after Open: ReadEntry may run on several threads at once.
// BundleWriter builds a bundle; its output depends only on the entries and the level (entries are
// written in name order), so unchanged content gives the same bytes and the same content hash.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/bundles/FileNames.h"
#include "platform/files/FileSystem.h"

namespace bundles {

ENGINE_DECLARE_EXCEPTION(BundleEntryDamagedException, PackageFormatException)

struct BundleEntryInfo {
    std::string name;
    uint64_t offset = 0;
    uint64_t storedSize = 0;
    uint64_t size = 0;
};

class BundleReader {
public:
    static constexpr uint32_t kFormat = 1;
    static constexpr size_t kHeaderSize = 56;
    static constexpr uint32_t kMaxEntries = 1000000;
    static constexpr uint32_t kMaxNameLength = 4096;
    static constexpr uint64_t kMaxEntrySize = uint64_t(1) << 30;

    // `origin` names the bundle in error texts.
    static std::shared_ptr<BundleReader> OpenFile(files::FileSystem& fs, const std::filesystem::path& file);
    static std::shared_ptr<BundleReader> OpenBytes(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                   std::string origin);
    ~BundleReader() = default;
    BundleReader(const BundleReader&) = delete;
    BundleReader& operator=(const BundleReader&) = delete;

    const std::string& origin() const { return origin_; }
    const std::vector<BundleEntryInfo>& entries() const { return entries_; }
    const BundleEntryInfo* Find(std::string_view name) const;
    bool Contains(std::string_view name) const { return Find(name) != nullptr; }
    // The entry's bytes, decompressed and checked. Raises engine::ArgumentException for an unknown
    // name, BundleEntryDamagedException for a damaged entry, engine::IOException for a failed read.
    std::vector<uint8_t> ReadEntry(std::string_view name) const;

private:
    BundleReader() = default;
    void Parse(uint64_t fileSize);
    void ReadAt(uint64_t offset, std::span<uint8_t> out) const;

    std::string origin_;
    std::unique_ptr<files::ReadableFile> file_;  // or the bytes below
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::vector<BundleEntryInfo> entries_;
    std::unordered_map<std::string_view, size_t> byName_;
};

class BundleWriter {
public:
    // zstd level 1..19.
    explicit BundleWriter(int level = 3) : level_(level) {}
    // Raises engine::ArgumentException for an empty, over-long or repeated name or an entry over the limit.
    void Add(std::string name, std::vector<uint8_t> content);
    size_t count() const { return pending_.size(); }
    std::vector<uint8_t> Finish() const;
    // Writes Finish() to `file` atomically.
    void WriteTo(const std::filesystem::path& file) const;

private:
    int level_;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> pending_;
};

}  // namespace bundles
