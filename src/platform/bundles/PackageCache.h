#pragma once
// The cache of one package in the persistent data folder: the files of the package's active version,
// fetched from the resource servers, each verified before it counts.
//
// Layout: <cache root>/<Package>/ holds, like a package folder (Manifest.h), the version file of the
// active version, the manifests and hash files written there, and the bundle files; a file still
// being fetched is "<name>.part" beside it (a later run finds it there and resumes it).
//
// Rules the cache keeps:
// - A file enters the cache only through EnterVerified: the partial file's size and SHA-256 must
//   match the manifest, then it is renamed onto its name in one step. A cached file is never
//   half-written or unverified.
// - The active version changes only through SetActiveManifest, after the manifest and its hash file
//   were written and the manifest checked against the hash; the version file is written last.
// - Scan treats a cached file whose size differs from the manifest as missing and removes it; so it
//   does with anything else at a bundle's name or at its partial file's name (a directory, with what
//   it holds, or a link: the entry itself goes, never what a link points to), which could neither be
//   read nor replaced by a rename. EnterVerified removes such an entry too before its rename.
// - Names come from checked manifests (plain file names that cannot be the package's own files or
//   partial files, Manifest.h) and are checked again before a path is built.
//
// One writer per cache. A process that changes the cache holds its writer lock (CacheWriterLock.h,
// an advisory lock on the folder): the manifest update before it fetches a manifest to write, the
// downloader from BeginDownload (before the free-space check and its first byte) until nothing of
// it can write any more, a web play mode fetch from before it opens its partial file until the file
// is in the cache (BundleFetch.h); a package shares one lock among its operations and fetches, and
// an update run of several operations keeps it from its first write to its end
// (BundlePackage::HoldCacheWriter). A second process waits for it, polling at each frame, with one
// log line, at most CacheOptions::writerLockWait, then fails that operation with an error naming
// the folder (a killed holder's lock goes with it). What it finds once it has the lock counts as it
// is: the manifest it was to fetch, when the other writer made it active, is read from the cache;
// files that writer verified are taken as cached. Reading needs no lock: starting a package reads
// the version file, the manifest and the bundles' sizes (each file is replaced in one rename, so a
// reader sees the old or the new one), and its scan removes only what its own manifest names with
// the wrong size or kind; a bundle found damaged when loaded is removed without the lock as well.
// Bundle names derive from their content (PackageBuilder.h), so a name another version gave other
// bytes does not occur in packages built here.
//
// Files. Every file, flush and lock of the cache goes through its file system (CacheOptions::
// fileSystem): the disk in the program, memory with faults injected in tests. The flushes below are
// the disk's (FileSystem.h).
//
// Durability. A verified file is renamed into the cache without waiting for its bytes to reach the
// disk: a flush per file, or one before a download may report its end, would hold the download to
// the disk's speed, which on a fast link is slower than the network. Instead the cache keeps a
// marker, "<Package>.unflushed", on the disk while files may have entered without being flushed:
// the first file to enter creates it (before that file's rename), and SyncToDisk removes it
// once the file system is flushed (syncfs) and no file entered meanwhile. The downloader flushes on
// a worker right after it has reported its end, holding the writer lock until the flush is done; a
// web play mode fetch flushes the same way after its file entered. Nothing asks the disk to start
// earlier: while the network is faster than the disk, that would only slow the download's own
// writes. The manifest, its hash file and the version file are each flushed before their rename
// (FileSystem::WriteAtomically).
// - Process killed at any moment (the kernel keeps what was written): the cache holds verified files
//   under their names and partial files holding a prefix of their file, which the next run resumes
//   with a range request; a partial file that was complete is verified and renamed by that run.
//   Nothing half-written ever carries a final name. The marker stays when the kill came before the
//   flush; the next start checks the files (below), which costs it a read of the cached files.
// - Power lost while files may not be on the disk: a renamed file may have lost its bytes while its
//   name survived, but the marker, created before the first such rename, survived as well: only its
//   name counts, and the journal commits names in the order they were made (ext4, XFS and f2fs
//   do; a file system that reordered them could lose the marker and keep a bundle's name, whose
//   bytes would then be found wrong only when it is loaded). The next start's scan (Scan) finds the marker of a
//   cache it did not write itself, and then checks every cached file of its manifest against its
//   SHA-256, not only its size: a damaged one is removed, and the update fetches it again. When it
//   can take the writer lock at once it then flushes the file system and removes the marker;
//   otherwise the writer that holds the lock does, after its own flush. A partial file may hold
//   other bytes than a prefix: its whole-file check fails when it completes and it is fetched again
//   from its start. A lost rename leaves the complete partial file, which the next run verifies.
// - Power lost during a manifest update: the version file names either the old version or the new
//   one, whose manifest and hash file were flushed first. The old version's files are removed after
//   a download of the new one has ended, which needs none of them.
// - A flush that fails leaves the marker: the downloader logs the error, and the next start checks
//   the files.
//
// Threads: one owner thread drives a cache; EnterVerified and SyncToDisk may run on workers for files
// the owner does nothing else with meanwhile.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Status.h"
#include "platform/bundles/Manifest.h"
#include "platform/files/FileSystem.h"
#include "platform/files/FreeSpace.h"

namespace bundles {

struct CacheOptions {
    // Flush verified files to disk after they entered, behind the marker (durability, above; off
    // for benchmarks that measure the network).
    bool syncToDisk = true;
    // How long an update waits for another process's writer lock before it fails.
    std::chrono::milliseconds writerLockWait = std::chrono::minutes(5);
    // The file system that holds the cache (its files, flushes and writer lock) and is asked for its
    // free space when `freeSpace` is empty; none: files::Disk(). It must outlive the cache.
    files::FileSystem* fileSystem = nullptr;
    // Default: the file system's FreeSpace.
    files::FreeSpaceProvider freeSpace;
};

class PackageCache {
public:
    PackageCache(std::filesystem::path cacheRoot, std::string package, CacheOptions options = {});

    const std::string& package() const { return package_; }
    const std::filesystem::path& folder() const { return folder_; }
    const CacheOptions& options() const { return options_; }
    files::FileSystem& files() const { return *options_.fileSystem; }
    // Creates the folder; raises engine::IOException when it cannot.
    void EnsureFolder() const;

    std::filesystem::path PathOf(std::string_view fileName) const;
    std::filesystem::path PartialPathOf(std::string_view fileName) const;
    // Bytes already in the partial file of `fileName` (0 when there is none).
    uint64_t PartialSize(std::string_view fileName) const;

    // True when the file of `bundle` is cached (a regular file, not a link) with the manifest's size.
    bool Has(const ManifestBundle& bundle) const;
    // What a scan found of a marker this cache did not write (durability, above).
    struct ScanCheck {
        bool checked = false;  // the marker was there: every cached file of the manifest was hashed
        int files = 0;         // files hashed
        int removed = 0;       // files removed because their bytes were not the manifest's
        bool cleared = false;  // the file system was flushed and the marker removed
    };
    // Removes every entry at a bundle name of `manifest` that Has() does not accept, and every entry at
    // a partial file's name that is not a regular file. When the marker of files not yet flushed is
    // there and this cache did not write it, it also checks the SHA-256 of every file left, removes
    // those that differ, and clears the marker when it can take the writer lock at once (`check`
    // says what happened). Answers, by position in the manifest's bundles, whether each is still
    // cached with the right size.
    std::vector<bool> Scan(const Manifest& manifest, ScanCheck* check = nullptr) const;

    // Verifies the partial file of `bundle` (size, then SHA-256; `knownSha256`, when given, is the
    // digest of its bytes computed while they were written) and renames it into the cache, replacing
    // whatever was at its name (a directory there is removed first). Unless CacheOptions::syncToDisk
    // is off, the marker of files not yet flushed is written first when this cache has none on the
    // disk (durability, above); a marker that cannot be written refuses the file. Refused: the
    // partial file is removed and the status says why (InvalidData: size or digest; Io: the partial
    // file, the marker or the rename), the bundle's name first.
    engine::Status EnterVerified(const ManifestBundle& bundle, std::optional<std::string> knownSha256 = std::nullopt) const;
    // When files entered behind the marker of this cache: flushes the file system of the cache folder
    // to disk (syncfs), then removes the marker unless a file entered meanwhile. Nothing when
    // CacheOptions::syncToDisk is off. An Io status when the flush failed, saying that the next start
    // checks the cached files (the marker stays, and the next call tries again). Copies of a cache share the marker's state. The caller holds the
    // writer lock.
    engine::Status SyncToDisk() const;
    // Removes a cached file (a bundle found damaged when read); true when one was removed.
    bool Remove(std::string_view fileName) const;

    // The version of the active manifest, or none (no version file, or a malformed one).
    std::optional<std::string> ActiveVersion() const;
    // The active manifest, checked against its hash file; none when there is no active version.
    // Raises PackageFormatException or engine::IOException when the active manifest fails its checks.
    std::optional<Manifest> ReadActiveManifest() const;
    // Writes manifest text and hash file text of `version` after checking the text against the hash,
    // and the package and version it holds; then makes it active. Raises PackageFormatException (the
    // previous manifest stays active) or engine::IOException.
    Manifest SetActiveManifest(std::string_view version, std::string_view manifestText, std::string_view hashText) const;

    // Removes every file of the folder that `active` does not use: bundles and partial files of other
    // versions, their manifests and hash files. Returns the number of files removed.
    int RemoveFilesNotIn(const Manifest& active) const;

    // Free space of the cache's disk.
    uint64_t FreeSpace() const;
    // Raises engine::IOException ("Not enough free space ...") when `bytes` do not fit.
    void CheckRoomFor(uint64_t bytes) const;

private:
    // Whether files entered behind this cache's marker, shared by the copies of the cache.
    struct FlushState {
        std::mutex mutex;
        bool marked = false;   // this cache wrote the marker and has not removed it since
        int entering = 0;      // renames behind the marker under way
        uint64_t entered = 0;  // renames behind the marker done: a flush clears only what it saw
    };
    std::filesystem::path MarkerPath() const;
    // Writes the marker unless this cache has one on the disk, and counts a rename under way.
    engine::Status BeginEntering() const;
    void EndEntering() const;
    // Hashes every file `present` says is cached, removing those whose digest is not the manifest's.
    int RemoveDamaged(const Manifest& manifest, std::vector<bool>& present) const;
    engine::Status SyncFileSystem() const;

    std::filesystem::path root_;
    std::string package_;
    std::filesystem::path folder_;
    CacheOptions options_;
    std::shared_ptr<FlushState> flush_ = std::make_shared<FlushState>();
};

}  // namespace bundles
