/*
 * Keeps one package's downloaded files in a folder and lets a file take its final name only after
 * its size and SHA-256 match the manifest. A fetch fills a partial file, EnterVerified checks and
 * renames it, and SetActiveManifest makes a version current. With syncToDisk set, a marker file is
 * on record from before the first rename until SyncToDisk has flushed everything that entered. A
 * later Scan that finds a marker it did not write itself hashes the cached files again. The
 * counters behind this are shared state under one mutex.
 */
#include "platform/bundles/PackageCache.h"

#include <exception>
#include <set>
#include <vector>

#include "platform/bundles/CacheWriterLock.h"
#include "platform/crypto/Sha256.h"
#include "platform/base/Format.h"

namespace bundles {
namespace {

std::string Sizes(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// Removes what is at `path`, not following a link there: a directory with everything below it, a
// link itself. An error when something stays there.
std::optional<std::string> RemoveEntry(files::FileSystem& fs, const std::filesystem::path& path) {
    try {
        // Nothing at the path counts as success. The result is empty on success, so callers test
        // it for an error and not for a removal.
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
    // A read may return less than a block, so the offset advances by what arrived and only a read
    // of 0 bytes ends the loop. A file of 2.5 MiB with full reads takes four: 1, 1, 0.5 and 0 MiB.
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

// Checks the name before it becomes part of a path, then fills in missing options. It does not
// create the folder; EnsureFolder does that.
PackageCache::PackageCache(std::filesystem::path cacheRoot, std::string package, CacheOptions options)
    : root_(std::move(cacheRoot)), package_(std::move(package)), options_(std::move(options)) {
    CheckPlainFileName(package_, "package name");
    folder_ = root_ / package_;
    if (!options_.fileSystem) options_.fileSystem = &files::Disk();
    if (!options_.freeSpace) {
        // The lambda captures the file system pointer and not this, so it stays valid if the cache
        // object is copied or moved. The file system must outlive the cache.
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

// The name check keeps the path inside the cache folder; a name with a separator raises instead of
// reaching another place.
std::filesystem::path PackageCache::PathOf(std::string_view fileName) const {
    CheckPlainFileName(fileName, "cache file name");
    return folder_ / std::string(fileName);
}

// Gives "a.bundle.part" for "a.bundle". Both lie in one folder, so entering a file is a plain
// rename.
std::filesystem::path PackageCache::PartialPathOf(std::string_view fileName) const {
    CheckPlainFileName(fileName, "cache file name");
    return folder_ / (std::string(fileName) + std::string(kPartialFileEnding));
}

uint64_t PackageCache::PartialSize(std::string_view fileName) const {
    // What a link or a directory there holds counts as nothing: Scan removes it.
    const auto entry = files().EntryAt(PartialPathOf(fileName));
    return entry.type == files::Entry::Type::File ? entry.size : 0;
}

// Compares the size only and reads no content, which keeps it cheap. The hash is checked when a
// file enters and, if a marker was left behind, in Scan.
bool PackageCache::Has(const ManifestBundle& bundle) const {
    const auto entry = files().EntryAt(PathOf(bundle.name));
    return entry.type == files::Entry::Type::File && entry.size == bundle.size;
}

// Returns one flag for each bundle, in manifest order, and tidies up as it goes. `check` is
// written only when the files were hashed; on the early returns it keeps the caller's values.
std::vector<bool> PackageCache::Scan(const Manifest& manifest, ScanCheck* check) const {
    using Type = files::Entry::Type;
    std::vector<bool> present(manifest.bundles.size(), false);
    for (size_t i = 0; i < manifest.bundles.size(); ++i) {
        const ManifestBundle& b = manifest.bundles[i];
        auto path = PathOf(b.name);
        const auto entry = files().EntryAt(path);
        if (entry.type == Type::File && entry.size == b.size) {
            present[i] = true;
        } else if (entry.type != Type::None) {
            // A wrong size or a non-file would only be in the way of a new fetch. The flag stays
            // false even if the removal fails.
            RemoveEntry(files(), path);
        }
        auto partial = PartialPathOf(b.name);
        const auto type = files().EntryAt(partial).type;
        // A regular partial file stays, so PartialSize can still report how much of it was
        // fetched.
        if (type != Type::None && type != Type::File) RemoveEntry(files(), partial);
    }
    {
        // The lock covers just this look at the flag and is released before the slow hashing
        // below.
        std::lock_guard lock(flush_->mutex);
        if (flush_->marked) return present;  // this cache's own files: verified as they entered
    }
    if (files().EntryAt(MarkerPath()).type == Type::None) return present;
    // Files entered by a writer that did not see them to the disk: a power loss since may have
    // left other bytes under their names.
    ScanCheck found;
    found.checked = true;
    for (bool cached : present) found.files += cached ? 1 : 0;
    // Clears the flag of each file that fails, so the result returned below already leaves out the
    // damaged ones.
    found.removed = RemoveDamaged(manifest, present);
    try {
        // The marker may go only while no other writer holds the folder, since it may stand for
        // that writer's files too. The flush must come first: the bytes just hashed may have come
        // from memory and not from the disk.
        if (auto writer = CacheWriterLock::TryTake(files(), folder_)) {
            if (SyncFileSystem()) found.cleared = files::RemoveQuietly(files(), MarkerPath());
        }
    } catch (const std::exception&) {
        // The lock cannot be taken: the marker stays, and the next scan checks again.
    }
    if (check) *check = found;
    return present;
}

// Hashes every file flagged as present, so its cost grows with the cached bytes. The count covers
// files actually deleted; one that fails the check but cannot be deleted loses its flag without
// being counted.
int PackageCache::RemoveDamaged(const Manifest& manifest, std::vector<bool>& present) const {
    int removed = 0;
    for (size_t i = 0; i < manifest.bundles.size(); ++i) {
        if (!present[i]) continue;
        const ManifestBundle& b = manifest.bundles[i];
        const auto path = PathOf(b.name);
        bool same = false;
        try {
            same = Sha256OfFile(files(), path) == b.sha256;
        } catch (const std::exception&) {
            // A file that cannot be read is of no use either.
        }
        if (same) continue;
        present[i] = false;
        if (!RemoveEntry(files(), path)) ++removed;
    }
    return removed;
}

// Moves a finished partial file to its final name. A caller that already hashed the bytes passes
// `knownSha256`, which is compared as given and saves reading the file again. Faults come back as
// a Status: InvalidData for a wrong size or hash, Io for trouble with the files.
engine::Status PackageCache::EnterVerified(const ManifestBundle& bundle, std::optional<std::string> knownSha256) const {
    using Kind = engine::Status::Kind;
    auto partial = PartialPathOf(bundle.name);
    auto final = PathOf(bundle.name);
    files::FileSystem& fs = files();
    // Each refusal also deletes the partial file, so the next attempt starts from nothing and does
    // not build on bad bytes.
    auto refuse = [&](Kind kind, const std::string& why) {
        RemoveEntry(fs, partial);
        return engine::Status::Error(kind, bundle.name + ": " + why);
    };
    const auto entry = fs.EntryAt(partial);
    if (entry.type != files::Entry::Type::File)
        return refuse(Kind::Io, "no partial file to verify (" +
                                    (entry.error ? entry.error.message() : std::string("not a regular file")) + ")");
    const uint64_t size = entry.size;
    // The size is compared before the hash because it needs no reading of the content.
    if (size != bundle.size) return refuse(Kind::InvalidData, "size " + Sizes(size) + ", the manifest says " + Sizes(bundle.size));
    std::string sha;
    try {
        sha = knownSha256 ? *knownSha256 : Sha256OfFile(fs, partial);
    } catch (const std::exception& e) {
        return refuse(Kind::Io, e.what());
    }
    if (sha != bundle.sha256) return refuse(Kind::InvalidData, "SHA-256 " + sha + ", the manifest says " + bundle.sha256);
    // The marker has to be in place before the rename; otherwise a power loss between the two
    // could leave an unflushed file that no later scan would suspect.
    if (options_.syncToDisk) {
        if (auto marked = BeginEntering(); !marked) return refuse(Kind::Io, marked.message());
    }
    // Its destructor balances BeginEntering on every way out from here, a failed rename included.
    // Without that, `entering` would stay above 0 and SyncToDisk could never remove the marker. It
    // is created after the check above, so a failed BeginEntering is not counted down.
    struct Entering {
        const PackageCache& cache;
        ~Entering() {
            if (cache.options_.syncToDisk) cache.EndEntering();
        }
    } entering{*this};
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

std::filesystem::path PackageCache::MarkerPath() const { return folder_ / UnflushedMarkerName(package_); }

// Writes the marker for the first file and only counts for those that follow, until SyncToDisk
// clears `marked`. On failure neither the flag nor the count changes, so the next file tries
// again.
engine::Status PackageCache::BeginEntering() const {
    std::lock_guard lock(flush_->mutex);
    if (!flush_->marked) {
        // Only its name counts, and the journal commits it before any later rename: after a power
        // loss the marker is there whenever a file that entered behind it is. A flush of its own
        // would hold up the first file by a journal commit, which a busy disk makes long.
        try {
            files().Write(MarkerPath(), "files of this cache may not be on the disk yet\n");
        } catch (const std::exception& e) {
            return engine::Status::Error(engine::Status::Kind::Io, std::string("cannot write the marker of files not yet on the disk: ") + e.what());
        }
        flush_->marked = true;
    }
    ++flush_->entering;
    return engine::Status::Ok();
}

// Both counters change under one lock, so SyncToDisk sees a file either as entering or as entered
// and never as neither. A failed rename counts as entered too, which at worst keeps the marker for
// one more flush.
void PackageCache::EndEntering() const {
    std::lock_guard lock(flush_->mutex);
    --flush_->entering;
    ++flush_->entered;
}

// Flushes without holding the mutex, so files can go on entering meanwhile. If `entered` was 5
// before the flush and is 6 after it, the sixth file may have missed the flush: the marker stays
// for a later call, and the result is still Ok.
engine::Status PackageCache::SyncToDisk() const {
    if (!options_.syncToDisk) return engine::Status::Ok();
    uint64_t seen = 0;
    {
        std::lock_guard lock(flush_->mutex);
        if (!flush_->marked) return engine::Status::Ok();
        seen = flush_->entered;
    }
    // On failure the marker and `marked` are left as they are, which is what makes a later start
    // check the files.
    if (auto flushed = SyncFileSystem(); !flushed)
        return engine::Status::Error(flushed.kind(), flushed.message() + "; the next start checks its cached files");
    std::lock_guard lock(flush_->mutex);
    // A file that entered, or is entering, since the flush began may still be in memory only.
    if (flush_->marked && flush_->entering == 0 && flush_->entered == seen) {
        // File and flag are cleared under the same lock, so the next BeginEntering writes a new
        // marker before its file is renamed.
        files::RemoveQuietly(files(), MarkerPath());
        flush_->marked = false;
    }
    return engine::Status::Ok();
}

engine::Status PackageCache::SyncFileSystem() const {
    if (auto ec = files().FlushAll(folder_))
        return engine::Status::Error(engine::Status::Kind::Io, "cannot flush the cache '" + folder_.string() + "' to disk: " + ec.message());
    return engine::Status::Ok();
}

// A failed removal is reported by the result, but a name that is not plain still raises from
// PathOf.
bool PackageCache::Remove(std::string_view fileName) const { return files::RemoveQuietly(files(), PathOf(fileName)); }

// An engine::Exception while reading the version file is taken as having no active version, so a
// fresh cache needs no special case.
std::optional<std::string> PackageCache::ActiveVersion() const {
    try {
        return ReadVersionFile(files(), folder_ / VersionFileName(package_));
    } catch (const engine::Exception&) {
        return std::nullopt;
    }
}

// Empty only when there is no active version. If a version is named but its manifest is missing or
// does not verify, the exception reaches the caller.
std::optional<Manifest> PackageCache::ReadActiveManifest() const {
    auto v = ActiveVersion();
    if (!v) return std::nullopt;
    return ReadVerifiedManifest(files(), folder_, package_, *v);
}

// Makes a version current from texts already fetched. Hash, format, package and version are
// checked before the first write, so a refused manifest leaves the active version as it was.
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
    // The order matters: the version file is the switch and comes last. If an earlier write fails,
    // the old version file still names the old manifest.
    files().WriteAtomically(origin, manifestText);
    files().WriteAtomically(PathOf(ManifestHashFileName(package_, version)), hashText);
    files().WriteAtomically(PathOf(VersionFileName(package_)), VersionFileText(version));
    return m;
}

// Keeps the files of the active version, the marker, and partial files of its bundles, so a fetch
// under way can continue. Other names go, including manifests of older versions.
int PackageCache::RemoveFilesNotIn(const Manifest& active) const {
    std::set<std::string> keep{VersionFileName(package_), ManifestFileName(package_, active.version),
                               ManifestHashFileName(package_, active.version), UnflushedMarkerName(package_)};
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
        // A folder that cannot be listed, such as one not yet created, has nothing to clean up and
        // is no error.
        return 0;
    }
    for (auto& name : present) {
        if (keep.count(name)) continue;
        if (files::RemoveQuietly(files(), folder_ / name)) ++removed;  // a failure is left for the next clean-up
    }
    return removed;
}

uint64_t PackageCache::FreeSpace() const { return options_.freeSpace(folder_); }

// Raises before a fetch begins instead of failing partway. A need equal to the free space passes,
// and the answer holds only for the moment of the call, as no space is reserved.
void PackageCache::CheckRoomFor(uint64_t bytes) const {
    uint64_t free = FreeSpace();
    if (bytes > free)
        throw engine::IOException("Not enough free space for package " + package_ + ": " + Sizes(bytes) +
                                  " to fetch, " + Sizes(free) + " free in '" + folder_.string() + "'");
}

}  // namespace bundles
