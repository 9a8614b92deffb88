#include "platform/bundles/PackageCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/crypto/Sha256.h"
#include "platform/base/Format.h"
#include "platform/files/AtomicFile.h"

namespace bundles {
namespace {

// A verified file of at least this size is flushed on its own before its rename: its bytes must
// reach the disk anyway, and one journal commit costs little beside them.
constexpr uint64_t kFlushOnItsOwnBytes = uint64_t{1} << 20;
// Smaller files are renamed without a flush each; once this many of their bytes may not be on the
// disk yet, the file system is flushed before the next rename.
constexpr uint64_t kSyncBatchBytes = uint64_t{64} << 20;

std::string Sizes(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// Starts writing the dirty pages of the first `upTo` bytes of `path` (0: all of it) to disk, without
// waiting for them; pages under write-out or clean already are passed over. A hint: errors are ignored.
void StartWriteBack(const std::filesystem::path& path, uint64_t upTo) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::sync_file_range(fd, 0, static_cast<off_t>(upTo), SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

// Removes what is at `path`, not following a link there: a directory with everything below it, a
// link itself. True when something was there and is gone.
bool RemoveEntry(const std::filesystem::path& path, std::error_code& ec) {
    auto st = std::filesystem::symlink_status(path, ec);
    if (ec || st.type() == std::filesystem::file_type::not_found) {
        ec.clear();
        return false;
    }
    if (st.type() == std::filesystem::file_type::directory) {
        std::filesystem::remove_all(path, ec);
        return !ec;
    }
    return std::filesystem::remove(path, ec);
}

}  // namespace

PackageCache::PackageCache(std::filesystem::path cacheRoot, std::string package, CacheOptions options)
    : root_(std::move(cacheRoot)), package_(std::move(package)), options_(std::move(options)) {
    CheckPlainFileName(package_, "package name");
    folder_ = root_ / package_;
    if (!options_.freeSpace) {
        files::FileSystem* fs = options_.fileSystem ? options_.fileSystem : &files::Disk();
        options_.freeSpace = [fs](const std::filesystem::path& p) { return fs->FreeSpace(p); };
    }
}

void PackageCache::EnsureFolder() const {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) throw engine::IOException("Cannot create the cache folder '" + folder_.string() + "': " + ec.message());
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
    std::error_code ec;
    auto size = std::filesystem::file_size(PartialPathOf(fileName), ec);
    return ec ? 0 : size;
}

bool PackageCache::Has(const ManifestBundle& bundle) const {
    std::error_code ec;
    auto p = PathOf(bundle.name);
    if (std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::regular) return false;
    auto size = std::filesystem::file_size(p, ec);
    return !ec && size == bundle.size;
}

std::set<std::string> PackageCache::Scan(const Manifest& manifest) const {
    std::set<std::string> present;
    for (auto& b : manifest.bundles) {
        std::error_code ec;
        auto path = PathOf(b.name);
        auto type = std::filesystem::symlink_status(path, ec).type();
        if (type == std::filesystem::file_type::regular && std::filesystem::file_size(path, ec) == b.size && !ec) {
            present.insert(b.name);
        } else if (type != std::filesystem::file_type::not_found) {
            RemoveEntry(path, ec);
        }
        auto partial = PartialPathOf(b.name);
        type = std::filesystem::symlink_status(partial, ec).type();
        if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular) RemoveEntry(partial, ec);
    }
    return present;
}

engine::Status PackageCache::EnterVerified(const ManifestBundle& bundle, std::optional<std::string> knownSha256) const {
    using Kind = engine::Status::Kind;
    auto partial = PartialPathOf(bundle.name);
    auto final = PathOf(bundle.name);
    auto refuse = [&](Kind kind, const std::string& why) {
        std::error_code ec;
        std::filesystem::remove(partial, ec);
        return engine::Status::Error(kind, bundle.name + ": " + why);
    };
    std::error_code ec;
    auto size = std::filesystem::file_size(partial, ec);
    if (ec) return refuse(Kind::Io, "no partial file to verify (" + ec.message() + ")");
    if (size != bundle.size) return refuse(Kind::InvalidData, "size " + Sizes(size) + ", the manifest says " + Sizes(bundle.size));
    std::string sha;
    try {
        sha = knownSha256 ? *knownSha256 : crypto::Sha256OfFile(partial);
    } catch (const std::exception& e) {
        return refuse(Kind::Io, e.what());
    }
    if (sha != bundle.sha256) return refuse(Kind::InvalidData, "SHA-256 " + sha + ", the manifest says " + bundle.sha256);
    if (options_.syncToDisk) {
        // A large file's bytes go to the disk before its name does; small ones in batches: once a
        // batch's worth of them may still be in memory only, the file system is flushed first.
        engine::Status flushed;
        if (size >= kFlushOnItsOwnBytes) {
            int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fdatasync(fd) != 0)
                flushed = engine::Status::Error(Kind::Io, std::string("cannot flush it to disk: ") + std::strerror(errno));
            if (fd >= 0) ::close(fd);
        } else if (unflushed_->fetch_add(size) + size >= kSyncBatchBytes) {
            flushed = SyncOwed(kSyncBatchBytes);
        } else {
            // Its way to the disk starts now, so that the batch's flush finds little left to write.
            StartWriteBack(partial, 0);
        }
        if (!flushed) return refuse(Kind::Io, flushed.message());
    }
    // A directory at the name would refuse the rename for good; a file or link there is replaced.
    if (std::filesystem::symlink_status(final, ec).type() == std::filesystem::file_type::directory && !RemoveEntry(final, ec))
        return refuse(Kind::Io, "cannot remove the directory at its name: " + ec.message());
    if (::rename(partial.c_str(), final.c_str()) != 0) return refuse(Kind::Io, std::string("cannot rename: ") + std::strerror(errno));
    return engine::Status::Ok();
}

void PackageCache::StartFlushOfPartial(const ManifestBundle& bundle, uint64_t upTo) const {
    if (!options_.syncToDisk || bundle.size < kFlushOnItsOwnBytes || upTo == 0) return;
    StartWriteBack(PartialPathOf(bundle.name), upTo);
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
    int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        int err = errno;
        if (fd >= 0) ::close(fd);
        return engine::Status::Error(engine::Status::Kind::Io,
                                     "cannot flush the cache '" + folder_.string() + "' to disk: " + std::strerror(err));
    }
    ::close(fd);
    return engine::Status::Ok();
}

bool PackageCache::Remove(std::string_view fileName) const {
    std::error_code ec;
    return std::filesystem::remove(PathOf(fileName), ec);
}

std::optional<std::string> PackageCache::ActiveVersion() const {
    try {
        return ReadVersionFile(folder_ / VersionFileName(package_));
    } catch (const engine::Exception&) {
        return std::nullopt;
    }
}

std::optional<Manifest> PackageCache::ReadActiveManifest() const {
    auto v = ActiveVersion();
    if (!v) return std::nullopt;
    return ReadVerifiedManifest(folder_, package_, *v);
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
    files::WriteFileAtomically(origin, manifestText);
    files::WriteFileAtomically(PathOf(ManifestHashFileName(package_, version)).string(), hashText);
    files::WriteFileAtomically(PathOf(VersionFileName(package_)).string(), VersionFileText(version));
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
    std::error_code ec;
    if (!std::filesystem::is_directory(folder_, ec)) return 0;
    for (auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        if (keep.count(entry.path().filename().string())) continue;
        std::error_code rec;
        if (std::filesystem::remove(entry.path(), rec)) ++removed;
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
