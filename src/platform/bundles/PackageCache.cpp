#include "platform/bundles/PackageCache.h"

#include <exception>
#include <set>
#include <vector>

#include "platform/crypto/Sha256.h"
#include "platform/base/Format.h"

namespace bundles {
namespace {

// A verified file of at least this size is flushed on its own before its rename: its bytes must
// reach the disk anyway, and one journal commit costs little beside them.
constexpr uint64_t kFlushOnItsOwnBytes = uint64_t{1} << 20;
// Smaller files are renamed without a flush each; once this many of their bytes may not be on the
// disk yet, the file system is flushed before the next rename.
constexpr uint64_t kSyncBatchBytes = uint64_t{64} << 20;

std::string Sizes(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// Removes what is at `path`, not following a link there: a directory with everything below it, a
// link itself. An error when something stays there.
std::optional<std::string> RemoveEntry(files::FileSystem& fs, const std::filesystem::path& path) {
    try {
        const auto entry = fs.EntryAt(path);
        if (entry.type == files::Entry::Type::Folder) fs.RemoveFolder(path);
        else if (entry.type != files::Entry::Type::None) fs.Remove(path);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

// The SHA-256 of a whole file, read in blocks.
std::string Sha256OfFile(files::FileSystem& fs, const std::filesystem::path& path) {
    auto file = fs.OpenForReading(path);
    crypto::Sha256 sha;
    std::vector<uint8_t> block(size_t{1} << 20);
    for (uint64_t offset = 0;;) {
        size_t got = 0;
        if (auto ec = file->ReadAt(offset, block, got)) throw engine::IOException("cannot read " + path.string() + ": " + ec.message());
        if (got == 0) break;
        sha.Update(std::span<const uint8_t>(block.data(), got));
        offset += got;
    }
    return sha.FinishHex();
}

}  // namespace

PackageCache::PackageCache(std::filesystem::path cacheRoot, std::string package, CacheOptions options)
    : root_(std::move(cacheRoot)), package_(std::move(package)), options_(std::move(options)) {
    CheckPlainFileName(package_, "package name");
    folder_ = root_ / package_;
    if (!options_.fileSystem) options_.fileSystem = &files::Disk();
    if (!options_.freeSpace) {
        files::FileSystem* fs = options_.fileSystem;
        options_.freeSpace = [fs](const std::filesystem::path& p) { return fs->FreeSpace(p); };
    }
}

void PackageCache::EnsureFolder() const {
    try {
        files().CreateFolders(folder_);
    } catch (const std::exception& e) {
        throw engine::IOException("Cannot create the cache folder '" + folder_.string() + "': " + e.what());
    }
}

std::filesystem::path PackageCache::PathOf(std::string_view fileName) const {
    CheckPlainFileName(fileName, "cache file name");
    return folder_ / std::string(fileName);
}

std::filesystem::path PackageCache::PartialPathOf(std::string_view fileName) const {
    CheckPlainFileName(fileName, "cache file name");
    return folder_ / (std::string(fileName) + std::string(kPartialFileEnding));
}

uint64_t PackageCache::PartialSize(std::string_view fileName) const {
    // What a link or a directory there holds counts as nothing: Scan removes it.
    const auto entry = files().EntryAt(PartialPathOf(fileName));
    return entry.type == files::Entry::Type::File ? entry.size : 0;
}

bool PackageCache::Has(const ManifestBundle& bundle) const {
    const auto entry = files().EntryAt(PathOf(bundle.name));
    return entry.type == files::Entry::Type::File && entry.size == bundle.size;
}

std::vector<bool> PackageCache::Scan(const Manifest& manifest) const {
    using Type = files::Entry::Type;
    std::vector<bool> present(manifest.bundles.size(), false);
    for (size_t i = 0; i < manifest.bundles.size(); ++i) {
        const ManifestBundle& b = manifest.bundles[i];
        auto path = PathOf(b.name);
        const auto entry = files().EntryAt(path);
        if (entry.type == Type::File && entry.size == b.size) {
            present[i] = true;
        } else if (entry.type != Type::None) {
            RemoveEntry(files(), path);
        }
        auto partial = PartialPathOf(b.name);
        const auto type = files().EntryAt(partial).type;
        if (type != Type::None && type != Type::File) RemoveEntry(files(), partial);
    }
    return present;
}

engine::Status PackageCache::EnterVerified(const ManifestBundle& bundle, std::optional<std::string> knownSha256) const {
    using Kind = engine::Status::Kind;
    auto partial = PartialPathOf(bundle.name);
    auto final = PathOf(bundle.name);
    files::FileSystem& fs = files();
    auto refuse = [&](Kind kind, const std::string& why) {
        RemoveEntry(fs, partial);
        return engine::Status::Error(kind, bundle.name + ": " + why);
    };
    const auto entry = fs.EntryAt(partial);
    if (entry.type != files::Entry::Type::File)
        return refuse(Kind::Io, "no partial file to verify (" +
                                    (entry.error ? entry.error.message() : std::string("not a regular file")) + ")");
    const uint64_t size = entry.size;
    if (size != bundle.size) return refuse(Kind::InvalidData, "size " + Sizes(size) + ", the manifest says " + Sizes(bundle.size));
    std::string sha;
    try {
        sha = knownSha256 ? *knownSha256 : Sha256OfFile(fs, partial);
    } catch (const std::exception& e) {
        return refuse(Kind::Io, e.what());
    }
    if (sha != bundle.sha256) return refuse(Kind::InvalidData, "SHA-256 " + sha + ", the manifest says " + bundle.sha256);
    if (options_.syncToDisk) {
        // A large file's bytes go to the disk before its name does; small ones in batches: once a
        // batch's worth of them may still be in memory only, the file system is flushed first.
        engine::Status flushed;
        if (size >= kFlushOnItsOwnBytes) {
            if (auto ec = fs.FlushFile(partial)) flushed = engine::Status::Error(Kind::Io, "cannot flush it to disk: " + ec.message());
        } else if (unflushed_->fetch_add(size) + size >= kSyncBatchBytes) {
            flushed = SyncOwed(kSyncBatchBytes);
        } else {
            // Its way to the disk starts now, so that the batch's flush finds little left to write.
            fs.StartWriteBack(partial, 0);
        }
        if (!flushed) return refuse(Kind::Io, flushed.message());
    }
    // A directory at the name would refuse the rename for good; a file or link there is replaced.
    if (fs.EntryAt(final).type == files::Entry::Type::Folder) {
        if (auto error = RemoveEntry(fs, final)) return refuse(Kind::Io, "cannot remove the directory at its name: " + *error);
    }
    try {
        fs.Rename(partial, final);
    } catch (const std::exception& e) {
        return refuse(Kind::Io, e.what());
    }
    return engine::Status::Ok();
}

void PackageCache::StartFlushOfPartial(const ManifestBundle& bundle, uint64_t upTo) const {
    if (!options_.syncToDisk || bundle.size < kFlushOnItsOwnBytes || upTo == 0) return;
    files().StartWriteBack(PartialPathOf(bundle.name), upTo);
}

engine::Status PackageCache::SyncToDisk() const { return options_.syncToDisk ? SyncOwed(1) : engine::Status::Ok(); }

engine::Status PackageCache::SyncOwed(uint64_t atLeast) const {
    // Another thread may have taken the debt meanwhile: its flush covers these bytes too, since they
    // were written before they were counted.
    uint64_t owed = unflushed_->exchange(0);
    if (owed < atLeast) {
        if (owed > 0) unflushed_->fetch_add(owed);
        return engine::Status::Ok();
    }
    engine::Status flushed = SyncFileSystem();
    if (!flushed) unflushed_->fetch_add(owed);  // still owed: the next flush tries again
    return flushed;
}

engine::Status PackageCache::SyncFileSystem() const {
    if (auto ec = files().FlushAll(folder_))
        return engine::Status::Error(engine::Status::Kind::Io, "cannot flush the cache '" + folder_.string() + "' to disk: " + ec.message());
    return engine::Status::Ok();
}

bool PackageCache::Remove(std::string_view fileName) const { return files::RemoveQuietly(files(), PathOf(fileName)); }

std::optional<std::string> PackageCache::ActiveVersion() const {
    try {
        return ReadVersionFile(files(), folder_ / VersionFileName(package_));
    } catch (const engine::Exception&) {
        return std::nullopt;
    }
}

std::optional<Manifest> PackageCache::ReadActiveManifest() const {
    auto v = ActiveVersion();
    if (!v) return std::nullopt;
    return ReadVerifiedManifest(files(), folder_, package_, *v);
}

Manifest PackageCache::SetActiveManifest(std::string_view version, std::string_view manifestText,
                                         std::string_view hashText) const {
    std::string origin = PathOf(ManifestFileName(package_, version)).string();
    std::string expected = ParseHashText(hashText, PathOf(ManifestHashFileName(package_, version)).string());
    std::string actual = crypto::Sha256Hex(manifestText);
    if (actual != expected)
        throw PackageFormatException("Manifest of " + package_ + " " + std::string(version) + " has SHA-256 " + actual +
                                     ", its hash file says " + expected);
    Manifest m = Manifest::Parse(manifestText, origin);
    if (m.package != package_ || m.version != version)
        throw PackageFormatException("Manifest '" + origin + "' is for " + m.package + " " + m.version + ", expected " +
                                     package_ + " " + std::string(version));
    EnsureFolder();
    files().WriteAtomically(origin, manifestText);
    files().WriteAtomically(PathOf(ManifestHashFileName(package_, version)), hashText);
    files().WriteAtomically(PathOf(VersionFileName(package_)), VersionFileText(version));
    return m;
}

int PackageCache::RemoveFilesNotIn(const Manifest& active) const {
    std::set<std::string> keep{VersionFileName(package_), ManifestFileName(package_, active.version),
                               ManifestHashFileName(package_, active.version)};
    for (auto& b : active.bundles) {
        keep.insert(b.name);
        keep.insert(b.name + std::string(kPartialFileEnding));
    }
    int removed = 0;
    // Names only: a folder of many bundles listed as whole paths would cost more than the manifest.
    std::vector<std::string> present;
    try {
        present = files().ListNames(folder_);
    } catch (const std::exception&) {
        return 0;
    }
    for (auto& name : present) {
        if (keep.count(name)) continue;
        if (files::RemoveQuietly(files(), folder_ / name)) ++removed;  // a failure is left for the next clean-up
    }
    return removed;
}

uint64_t PackageCache::FreeSpace() const { return options_.freeSpace(folder_); }

void PackageCache::CheckRoomFor(uint64_t bytes) const {
    uint64_t free = FreeSpace();
    if (bytes > free)
        throw engine::IOException("Not enough free space for package " + package_ + ": " + Sizes(bytes) +
                                  " to fetch, " + Sizes(free) + " free in '" + folder_.string() + "'");
}

}  // namespace bundles
