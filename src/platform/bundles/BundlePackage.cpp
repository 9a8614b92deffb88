/*
 * Runs one package: it reads a manifest, finds out where each bundle lies, serves asset, raw file
 * and scene loads from that, and drops what is no longer referenced. A load turns an address into
 * a LoadRecord with its chain of bundle records, copies them into a Job, runs RunJob and comes
 * back through Complete, which settles the handles. In the web mode with remote services, missing
 * bundles are fetched before the job is made. Maps, records and reference counts belong to the
 * main thread; workers get copies and the mutex-guarded reader slots. Code that resumes after a
 * wait tests the alive flag before it touches the package.
 */
#include "platform/bundles/BundlePackage.h"

#include <cstdio>

#include "platform/bundles/BundleFetch.h"
#include "platform/bundles/PackageHost.h"
#include "platform/crypto/Sha256.h"

namespace bundles {

// What a worker needs for one load, copied on the main thread, so that the record and the package
// may change while the job runs.
struct BundlePackage::Job {
    struct Source {
        ManifestBundle info;
        std::filesystem::path path;
        bool fromCache = false;
        // Shared with the bundle record: a reader opened by one job serves the next, and the slot
        // outlives the package's record for as long as the job needs it.
        std::shared_ptr<ReaderSlot> slot;
    };
    std::string address;
    bool raw = false;
    AssetKind kind = AssetKind::Other;
    std::vector<Source> chain;  // dependencies first, the asset's own bundle last
    files::FileSystem* files = nullptr;  // the package's
};

// What RunJob hands back to the main thread. On success either `object` or `bytes` is set,
// depending on Job::raw. A non-empty `damagedBundle` asks Complete to drop that bundle's reader
// and, when it came from the cache, its file.
struct BundlePackage::JobResult {
    engine::Status status;
    std::shared_ptr<engine::Asset> object;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::string filePath;
    std::string damagedBundle;
    bool damagedFromCache = false;
};

// One running fetch, shared by the loads that wait for the same bundle. `done` completes after a
// failure as well, so a waiter has to read `status` before it uses `path`.
struct BundlePackage::Fetch {
    tasks::CompletionSource<void> done;
    engine::Status status;       // why it failed; ok after success
    std::filesystem::path path;  // the cached file, after success
};

// Filled by Initialise on a worker and moved into the package by ApplyInit, so a half-done
// initialisation never shows in the package's own fields.
struct InitResult {
    OperationStatus status = OperationStatus::Failed;
    std::string error;
    std::vector<std::string> warnings;
    std::shared_ptr<const Manifest> manifest;
    BundleLocations locations;
    std::filesystem::path folder;  // the package folder read in the editor simulation and offline modes
    std::optional<PackageCache> cache;
    // Kept beside the active manifest, because ActivateManifest compares later manifests with it
    // to reuse built-in bundles.
    std::shared_ptr<const Manifest> builtin;
    std::filesystem::path builtinRoot;
};

namespace {

std::string ErrorText(const std::exception& e) { return e.what(); }

// "0.25 s", "300 s".
std::string Seconds(std::chrono::duration<double> d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g s", d.count());
    return buf;
}

// A package folder's manifest (version file, manifest, hash file) with every bundle present there.
void ReadFolder(files::FileSystem& fs, const std::filesystem::path& folder, const std::string& package, BundleLocation where,
                InitResult& out) {
    std::string version = ReadVersionFile(fs, folder / VersionFileName(package));
    auto m = std::make_shared<Manifest>(ReadVerifiedManifest(fs, folder, package, version));
    // One location fits all bundles, since the loop below refuses a folder in which one of them is
    // absent or has the wrong size. Contents are not hashed here; entries and raw files are
    // checked when they are loaded.
    out.locations.assign(m->bundles.size(), where);
    for (auto& b : m->bundles) {
        auto p = folder / b.name;
        const auto entry = fs.EntryAt(p);
        // A link to a file counts as the file (a built-in copy may be made of links); anything else
        // at the name (a folder, a device) is no bundle.
        const bool linkedFile = entry.type == files::Entry::Type::Other && fs.Exists(p);
        if (entry.type != files::Entry::Type::File && !linkedFile)
            throw engine::FileNotFoundException("Bundle '" + p.string() + "' of " + package + " " + version + " is missing");
        // For a link the size is that of the opened target, not the one in the folder entry.
        const uint64_t size = linkedFile ? fs.OpenForReading(p)->size() : entry.size;
        if (size != b.size)
            throw PackageFormatException("Bundle '" + p.string() + "' has " + std::to_string(size) + " bytes, the manifest says " +
                                         std::to_string(b.size));
    }
    out.folder = folder;
    out.manifest = std::move(m);
}

}  // namespace

// Fills `locations` in the order of the active manifest's bundles; PositionOf relies on this. The
// cache is preferred to the built-in copy. The returned text is a warning for the log about a
// cache check, not a failure.
std::optional<std::string> LocateBundles(const Manifest& active, const PackageCache& cache, const Manifest* builtin,
                                         BundleLocations& locations) {
    locations.assign(active.bundles.size(), BundleLocation::Missing);
    PackageCache::ScanCheck check;
    auto present = cache.Scan(active, &check);
    for (size_t i = 0; i < active.bundles.size(); ++i) {
        const ManifestBundle& b = active.bundles[i];
        // The built-in copy may belong to another version, so an equal name is not enough: size
        // and SHA-256 must match too. A bundle found in neither place stays Missing.
        const ManifestBundle* bb = builtin ? builtin->FindBundle(b.name) : nullptr;
        if (present[i])
            locations[i] = BundleLocation::Cache;
        else if (bb && bb->size == b.size && bb->sha256 == b.sha256)
            locations[i] = BundleLocation::Builtin;
    }
    if (!check.checked) return std::nullopt;
    std::string line = "the cache of " + active.package + " was last written by an update that did not flush it to disk: checked " +
                       std::to_string(check.files) + " cached files, removed " + std::to_string(check.removed) + " damaged";
    if (!check.cleared) line += "; the cache stays marked, for the next start to check again";
    return line;
}

namespace {

// Runs on a worker and gets what it needs as arguments instead of reading the package. Standard
// exceptions end in the result's status and text. `cacheOptions.fileSystem` must be set, which
// InitializeAsync sees to.
InitResult Initialise(const InitializeParameters& params, const std::string& package, const std::filesystem::path& defaultBuiltin,
                      const std::filesystem::path& defaultCache, const std::function<std::filesystem::path()>& simulate,
                      const CacheOptions& cacheOptions) {
    files::FileSystem& fs = *cacheOptions.fileSystem;
    InitResult r;
    try {
        if (auto* e = std::get_if<EditorSimulateModeParameters>(&params)) {
            // `packageRoot` is the package's own folder already, while the built-in roots below
            // get the package name appended.
            auto root = e->packageRoot.empty() ? simulate() : e->packageRoot;
            ReadFolder(fs, root, package, BundleLocation::Editor, r);
        } else if (auto* o = std::get_if<OfflinePlayModeParameters>(&params)) {
            auto root = (o->builtinRoot.empty() ? defaultBuiltin : o->builtinRoot) / package;
            ReadFolder(fs, root, package, BundleLocation::Builtin, r);
        } else {
            std::filesystem::path builtinRoot, cacheRoot;
            if (auto* h = std::get_if<HostPlayModeParameters>(&params)) {
                builtinRoot = (h->builtinRoot.empty() ? defaultBuiltin : h->builtinRoot) / package;
                cacheRoot = h->cacheRoot.empty() ? defaultCache : h->cacheRoot;
            } else {
                // This mode leaves `builtinRoot` empty, which skips the search for a built-in
                // copy.
                cacheRoot = std::get<WebPlayModeParameters>(params).cacheRoot;
                if (cacheRoot.empty()) throw engine::ArgumentException("Web play mode needs a cache root");
            }
            r.cache.emplace(cacheRoot, package, cacheOptions);
            r.cache->EnsureFolder();
            std::shared_ptr<const Manifest> builtin;
            if (!builtinRoot.empty()) {
                // The version file shows whether a built-in copy exists. Its absence is normal and
                // gives no message; a copy that is there but unusable gives a warning only, as the
                // cache may still serve the package.
                if (fs.EntryAt(builtinRoot / VersionFileName(package)).type != files::Entry::Type::None) {
                    try {
                        // Read into a result of its own, so that `r.folder` stays empty:
                        // PathOfBundle takes a non-empty folder_ in place of builtinRoot_.
                        InitResult b;
                        ReadFolder(fs, builtinRoot, package, BundleLocation::Builtin, b);
                        builtin = b.manifest;
                    } catch (const std::exception& ex) {
                        r.warnings.push_back("built-in copy of " + package + " is not usable: " + ErrorText(ex));
                    }
                }
            }
            std::shared_ptr<const Manifest> active;
            try {
                // An unreadable cached manifest is not fatal either; the built-in one takes its
                // place below.
                if (auto m = r.cache->ReadActiveManifest()) active = std::make_shared<Manifest>(std::move(*m));
            } catch (const std::exception& ex) {
                r.warnings.push_back("cached manifest of " + package + " is not usable: " + ErrorText(ex));
            }
            // The cached manifest wins over the built-in one. With neither, initialisation still
            // succeeds without a manifest: loads answer "not in package" until an update activates
            // one.
            if (!active) active = builtin;
            if (active) {
                if (auto checked = LocateBundles(*active, *r.cache, builtin.get(), r.locations)) r.warnings.push_back(*checked);
            }
            r.builtin = builtin;
            r.builtinRoot = builtinRoot;
            r.manifest = active;
        }
        r.status = OperationStatus::Succeeded;
    } catch (const std::exception& ex) {
        r.status = OperationStatus::Failed;
        r.error = ErrorText(ex);
        // Drops what was filled in before the fault, such as the locations that ReadFolder assigns
        // before it checks the files. The warnings are kept.
        r.manifest.reset();
        r.locations.clear();
        r.folder.clear();
    }
    return r;
}

}  // namespace

BundlePackage::BundlePackage(PackageHost& host, std::string name) : host_(host), name_(std::move(name)) {}

// Callbacks and coroutines hold their own reference to this flag, so they can still read it when
// the package is gone.
BundlePackage::~BundlePackage() { *alive_ = false; }

// A call during a running initialisation gets the same task, and its parameters are ignored. A
// call after the end, good or bad, starts a new one.
tasks::Task<void> BundlePackage::InitializeAsync(InitializeParameters parameters) {
    if (initStatus_ == OperationStatus::Processing && initTask_) return *initTask_;
    initStatus_ = OperationStatus::Processing;
    initError_.clear();
    parameters_ = parameters;
    tasks::CompletionSource<void> done;
    initTask_ = done.task();
    auto builtin = host_.DefaultBuiltinRoot();
    auto cache = host_.DefaultCacheRoot();
    // Copied, so the worker does not read the host's options while the main thread may set them.
    auto cacheOptions = host_.cacheOptions();
    if (!cacheOptions.fileSystem) cacheOptions.fileSystem = &host_.engine().files();
    files_ = cacheOptions.fileSystem;
    std::function<std::filesystem::path()> simulate;
    if (std::holds_alternative<EditorSimulateModeParameters>(parameters) &&
        std::get<EditorSimulateModeParameters>(parameters).packageRoot.empty()) {
        // The simulated build runs here, on the main thread: it reads the manager's settings.
        std::filesystem::path root;
        std::string err;
        try {
            root = host_.SimulateBuild(name_);
        } catch (const std::exception& e) {
            err = e.what();
        }
        // A failed build is carried as text and raised inside Initialise on the worker. The caller
        // thus sees it as a failed initialisation and not as an exception from InitializeAsync.
        simulate = [root, err]() -> std::filesystem::path {
            if (!err.empty()) throw engine::IOException("Simulated build failed: " + err);
            return root;
        };
    }
    // The name is copied for the worker, which must not read the package: `this` is used only in
    // the completion, after the alive test.
    std::string name = name_;
    auto alive = alive_;
    host_.RunOnWorker(0, [=, this]() -> std::function<void()> {
        auto result = std::make_shared<InitResult>(Initialise(parameters, name, builtin, cache, simulate, cacheOptions));
        return [=, this] {
            if (*alive) ApplyInit(std::move(*result));
            // Set even when the package is gone, so that whoever awaits the task is not left
            // waiting.
            done.TrySetResult();
        };
    });
    return *initTask_;
}

// Runs on the main thread. After a failure it returns before the fields are replaced, so a
// manifest and cache from an earlier initialisation stay in place; FindLoadable refuses new loads
// by the status.
void BundlePackage::ApplyInit(InitResult result) {
    for (auto& w : result.warnings) host_.LogWarning(w);
    initStatus_ = result.status;
    initError_ = result.error;
    if (result.status == OperationStatus::Failed) {
        host_.LogError("Package " + name_ + " failed to initialise: " + result.error);
        return;
    }
    manifest_ = std::move(result.manifest);
    locations_ = std::move(result.locations);
    folder_ = std::move(result.folder);
    cache_ = std::move(result.cache);
    builtin_ = std::move(result.builtin);
    builtinRoot_ = std::move(result.builtinRoot);
}

// Keeps the writer lock across several operations without taking it. The hold picks up the lock if
// one is held now; otherwise TryCacheWriter puts it in when it is taken. Callers share one hold,
// and the package remembers it only weakly, so it ends with its last owner.
std::shared_ptr<void> BundlePackage::HoldCacheWriter() {
    auto hold = writerHold_.lock();
    if (!hold) {
        hold = std::make_shared<WriterHold>();
        hold->lock = writer_.lock();
        writerHold_ = hold;
    }
    return hold;
}

// Null means that another process holds the lock; a missing cache raises. The package keeps only a
// weak reference, so the lock is released when the last operation using it lets go, and operations
// that overlap share it.
std::shared_ptr<CacheWriterLock> BundlePackage::TryCacheWriter() {
    if (auto held = writer_.lock()) return held;
    if (!cache_) throw engine::IOException("Package " + name_ + " has no cache to write");
    cache_->EnsureFolder();
    auto lock = CacheWriterLock::TryTake(cache_->files(), cache_->folder());
    if (lock) {
        writer_ = lock;
        // A hold made before the lock was free receives it now, and so keeps it beyond this
        // caller's use.
        if (auto hold = writerHold_.lock()) hold->lock = lock;
    }
    return lock;
}

// One attempt, meant to be repeated with the same `wait`. The first miss notes the time and warns,
// so a wait is logged once; later misses only measure. With a limit of 10 s it answers null until
// 10 s have passed and then raises; with a limit of 0 the first miss raises at once.
std::shared_ptr<CacheWriterLock> BundlePackage::TakeCacheWriter(CacheWriterWait& wait) {
    if (auto lock = TryCacheWriter()) return lock;
    const std::string folder = "'" + cache_->folder().string() + "'";
    const auto now = std::chrono::steady_clock::now();
    const auto limit = cache_->options().writerLockWait;
    if (!wait.since) {
        wait.since = now;
        host_.LogWarning("Package " + name_ + ": another process is updating the cache " + folder + "; waiting for it (at most " +
                         Seconds(limit) + ")");
    }
    if (now - *wait.since >= limit)
        throw engine::IOException("Package " + name_ + ": the cache " + folder + " is being updated by another process; gave up after " +
                                  Seconds(now - *wait.since) + " of waiting");
    return nullptr;
}

tasks::Task<BundlePackage::CacheWriterTaken> BundlePackage::AwaitCacheWriter() {
    // The flag and the name are copied because the package may be destroyed during a wait, and the
    // name is still needed for the error text.
    auto alive = alive_;
    const std::string name = name_;
    CacheWriterWait wait;
    for (;;) {
        // Tested on each round before TakeCacheWriter, which uses the package's members.
        if (!*alive)
            co_return CacheWriterTaken{nullptr, engine::Status::Error(engine::Status::Kind::Cancelled, "Package " + name + " was destroyed"),
                                       false};
        try {
            // The last field tells the caller whether it had to wait; in that time another process
            // may have changed the cache.
            if (auto lock = TakeCacheWriter(wait)) co_return CacheWriterTaken{std::move(lock), {}, wait.since.has_value()};
        } catch (const std::exception& e) {
            co_return CacheWriterTaken{nullptr, engine::Status::Error(engine::Status::Kind::Io, e.what()), false};
        }
        // Tries again in the next frame, so the wait does not block the main thread.
        co_await tasks::NextFrame();
    }
}

// Without a manifest, or for a name it does not hold, PositionOf gives SIZE_MAX, which is past any
// table and so answers Missing.
BundleLocation BundlePackage::LocationOf(const std::string& bundleName) const {
    const size_t at = PositionOf(bundleName);
    return at < locations_.size() ? locations_[at] : BundleLocation::Missing;
}

// Takes the distance of the found entry from the start of the manifest's bundle list; locations_
// has the same order, so the number fits both.
size_t BundlePackage::PositionOf(const std::string& bundleName) const {
    const ManifestBundle* b = manifest_ ? manifest_->FindBundle(bundleName) : nullptr;
    return b ? static_cast<size_t>(b - manifest_->bundles.data()) : SIZE_MAX;
}

// A name that the active manifest does not hold is ignored.
void BundlePackage::SetLocation(const std::string& bundleName, BundleLocation where) {
    if (const size_t at = PositionOf(bundleName); at < locations_.size()) locations_[at] = where;
}

// An empty path means that the bundle is not available locally; the load code tests for just that.
std::filesystem::path BundlePackage::PathOfBundle(const std::string& bundleName) const {
    switch (LocationOf(bundleName)) {
        case BundleLocation::Cache: return cache_ ? cache_->PathOf(bundleName) : std::filesystem::path();
        // The offline mode fills folder_, while the host mode leaves it empty and sets
        // builtinRoot_.
        case BundleLocation::Builtin: return (folder_.empty() ? builtinRoot_ : folder_) / bundleName;
        case BundleLocation::Editor: return folder_ / bundleName;
        case BundleLocation::Missing: break;
    }
    return {};
}

std::vector<ManifestBundle> BundlePackage::BundlesToFetch() const {
    std::vector<ManifestBundle> out;
    if (!manifest_) return out;
    for (auto& b : manifest_->bundles)
        if (LocationOf(b.name) == BundleLocation::Missing) out.push_back(b);
    return out;
}

// A new record starts without references; AttachBundles counts them. Path and origin are copied
// from the location table once, so code that changes a location later must update the open record
// as well, as NoteCached, Complete and ActivateManifest do.
std::shared_ptr<BundleRecord> BundlePackage::BundleFor(const ManifestBundle& bundle) {
    auto& slot = openBundles_[bundle.name];
    if (!slot) {
        slot = std::make_shared<BundleRecord>();
        slot->info = bundle;
        slot->path = PathOfBundle(bundle.name);
        slot->fromCache = LocationOf(bundle.name) == BundleLocation::Cache;
    }
    return slot;
}

// The asset pointer leads into the manifest and must not be kept across a change of manifest_.
// Loads are also refused while a new initialisation is running.
BundlePackage::Loadable BundlePackage::FindLoadable(const std::string& address) const {
    if (initStatus_ != OperationStatus::Succeeded)
        return {nullptr, engine::Status::Error(engine::Status::Kind::Failed,
                                               "Package " + name_ + " is not initialised (status " + StatusName(initStatus_) + ")")};
    if (const ManifestAsset* asset = manifest_ ? manifest_->FindAsset(address) : nullptr) return {asset, {}};
    return {nullptr, engine::Status::Error(engine::Status::Kind::NotFound, "\"" + Printable(address) + "\" is not in package " + name_)};
}

// Finds or makes the record that loads of one address share. A failed record is returned as well,
// and the next load starts it again.
BundlePackage::Lookup BundlePackage::RecordFor(const std::string& address, bool raw) {
    auto [asset, status] = FindLoadable(address);
    if (!asset) return {nullptr, std::move(status)};
    // An address may be loaded as an asset and as raw bytes at the same time; the two have
    // separate records and references.
    auto& map = raw ? rawFiles_ : assets_;
    auto& rec = map[address];
    if (!rec) {
        rec = std::make_shared<LoadRecord>();
        rec->address = address;
        rec->raw = raw;
        rec->kind = asset->kind;
    }
    // Attaching raises the bundles' reference counts, so it must happen only once per record.
    if (rec->bundles.empty()) AttachBundles(*rec, *asset);
    return {rec, {}};
}

void BundlePackage::AttachBundles(LoadRecord& record, const ManifestAsset& asset) {
    const ManifestBundle* own = manifest_->FindBundle(asset.bundle);
    if (!own) return;  // a checked manifest names only its own bundles
    // The order is kept: RunJob takes the last bundle as the asset's own. Each record adds one
    // reference per bundle, so three assets that share a dependency give it 3, and each release
    // must take off exactly one.
    for (auto* b : manifest_->BundleWithDependencies(*own)) {
        auto br = BundleFor(*b);
        ++br->refs;
        record.bundles.push_back(std::move(br));
    }
}

// Call this on the main thread once the bundles' paths are known: they are copied here, and a path
// filled in later does not reach the job.
std::shared_ptr<BundlePackage::Job> BundlePackage::MakeJob(const LoadRecord& record) const {
    auto job = std::make_shared<Job>();
    job->address = record.address;
    job->raw = record.raw;
    job->kind = record.kind;
    job->files = files_;
    for (auto& b : record.bundles) job->chain.push_back({b->info, b->path, b->fromCache, b->slot});
    return job;
}

// Works on the job alone and may run on several threads at once. `current` follows the bundle in
// use, so that a format fault can be charged to the right one; it is null when no bundle is to
// blame.
BundlePackage::JobResult BundlePackage::RunJob(const Job& job) {
    JobResult r;
    const Job::Source* current = nullptr;
    try {
        for (auto& s : job.chain) {
            current = &s;
            if (s.path.empty())
                throw engine::FileNotFoundException("Bundle " + s.info.name + " is not available locally (not fetched yet)");
            // A raw bundle is the asset's plain file and has no index to open.
            if (s.info.raw) continue;
            // When two jobs need the same bundle, the second waits here and then uses the first
            // one's reader instead of opening the file again.
            std::lock_guard lock(s.slot->mutex);
            if (!s.slot->reader) s.slot->reader = BundleReader::OpenFile(*job.files, s.path);
        }
        const Job::Source& own = job.chain.back();
        current = &own;
        std::vector<uint8_t> bytes;
        if (own.info.raw) {
            bytes = job.files->ReadAll(own.path);
            // A raw file has no frame checksum, so its size and hash are compared with the
            // manifest on each load.
            std::string sha = crypto::Sha256Hex(bytes);
            if (bytes.size() != own.info.size || sha != own.info.sha256)
                throw BundleEntryDamagedException("Raw file '" + own.path.string() + "' has " + std::to_string(bytes.size()) +
                                                  " bytes with SHA-256 " + sha + ", the manifest says " +
                                                  std::to_string(own.info.size) + " bytes with " + own.info.sha256);
            r.filePath = own.path.string();
        } else {
            std::shared_ptr<BundleReader> reader;
            {
                // The copied reference keeps the reader open even if Complete resets the slot in
                // the meantime. The lock is not held during ReadEntry, so loads from one bundle
                // can decompress side by side.
                std::lock_guard lock(own.slot->mutex);
                reader = own.slot->reader;
            }
            bytes = reader->ReadEntry(job.address);
        }
        // The bundle has delivered checked bytes. A format fault raised while building the object
        // lies in the asset, and must not make Complete remove a good bundle from the cache.
        current = nullptr;
        if (job.raw) {
            r.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        } else {
            r.object = BuildAsset(job.kind, job.address, std::move(bytes));
            if (!r.object) throw engine::FormatException("\"" + job.address + "\" built no object");
        }
    } catch (const PackageFormatException& e) {
        // Damaged entries end here too, because BundleEntryDamagedException derives from this
        // type.
        r.status = engine::Status::Error(engine::Status::Kind::InvalidData, e.what());
        if (current) {
            r.damagedBundle = current->info.name;
            r.damagedFromCache = current->fromCache;
        }
    } catch (const engine::FileNotFoundException& e) {
        r.status = engine::Status::Error(engine::Status::Kind::NotFound, e.what());
    } catch (const std::exception& e) {
        r.status = engine::Status::Error(engine::Status::Kind::Failed, e.what());
    }
    return r;
}

// The type is checked per handle and not per record: one loaded object can satisfy one handle and
// fail another that asked for a different type.
void BundlePackage::FinishHandle(HandleBase& handle, const LoadRecord& record) {
    if (record.status != OperationStatus::Succeeded) {
        handle.Finish(OperationStatus::Failed, record.error);
        return;
    }
    if (auto* ah = dynamic_cast<AssetHandle*>(&handle)) {
        // A type without an `accepts` function refuses every object.
        if (record.object && !(ah->type().accepts && ah->type().accepts(*record.object))) {
            handle.Finish(OperationStatus::Failed, "\"" + record.address + "\" is a " + record.object->AssetTypeName() +
                                                       ", not a " + ah->type().fullName);
            return;
        }
    }
    handle.Finish(OperationStatus::Succeeded, {});
}

// Works in two steps. Damage is dealt with first, even for an outdated result, because the file is
// bad in any case; the record is changed only when the result belongs to its latest start.
void BundlePackage::Complete(const std::shared_ptr<LoadRecord>& record, uint64_t generation, JobResult result) {
    if (!result.damagedBundle.empty()) {
        auto it = openBundles_.find(result.damagedBundle);
        if (it != openBundles_.end()) {
            std::lock_guard lock(it->second->slot->mutex);
            // The next load then opens the file anew. A job still reading keeps its own reference.
            it->second->slot->reader.reset();
        }
        // Only a cached file is removed, since it can be fetched again. The location and the open
        // record's path are cleared with it, so that later loads treat the bundle as not local.
        if (result.damagedFromCache && cache_) {
            cache_->Remove(result.damagedBundle);
            SetLocation(result.damagedBundle, BundleLocation::Missing);
            for (auto& [n, b] : openBundles_)
                if (n == result.damagedBundle) b->path.clear();
            result.status = engine::Status::Error(result.status.kind(), result.status.message() + " (bundle " + result.damagedBundle +
                                                                            " was removed from the cache; the next update fetches it again)");
        }
        host_.LogError("Load of \"" + record->address + "\" in package " + name_ + " failed: " + result.status.message());
    }
    // Drops a result that was overtaken. If an asynchronous load starts as generation 1 and a
    // synchronous one then runs as generation 2, the second settles the record and its waiting
    // handles, and the first finds a different number here.
    if (record->generation != generation || record->status != OperationStatus::Processing) return;
    record->status = result.status ? OperationStatus::Succeeded : OperationStatus::Failed;
    record->error = result.status.message();
    record->object = std::move(result.object);
    record->bytes = std::move(result.bytes);
    record->filePath = std::move(result.filePath);
    // The list is moved out before the handles are finished, so a load started in reaction to one
    // of them cannot change the list being walked. Handles that were dropped meanwhile are
    // skipped.
    auto waiting = std::move(record->waiting);
    record->waiting.clear();
    for (auto& w : waiting)
        if (auto h = w.lock()) FinishHandle(*h, *record);
}

// Each start gets a new generation, which marks results of earlier starts as outdated. The
// callback holds the record, so it exists until the result arrives.
void BundlePackage::StartAsync(const std::shared_ptr<LoadRecord>& record, int priority) {
    record->status = OperationStatus::Processing;
    uint64_t gen = ++record->generation;
    ReadWhenLocal(record, priority, [this, alive = alive_, record, gen](JobResult result) {
        if (*alive) Complete(record, gen, std::move(result));
    });
}

// The fetches are started before any of them is waited for, so they can run side by side. Outside
// on-demand fetching a missing bundle goes on to RunJob, which reports it as not available.
void BundlePackage::ReadWhenLocal(const std::shared_ptr<LoadRecord>& record, int priority, std::function<void(JobResult)> done) {
    PendingFetches fetches;
    if (FetchesOnDemand())
        for (auto& b : record->bundles)
            if (b->path.empty()) fetches.emplace_back(b, FetchOf(b->info));
    if (fetches.empty()) {
        ReadOnWorker(record, priority, std::move(done));
        return;
    }
    tasks::Forget(ReadAfterFetches(alive_, record, std::move(fetches), priority, std::move(done)));
}

// The job is copied here on the main thread; `done` is called there too, at a later manager step.
void BundlePackage::ReadOnWorker(const std::shared_ptr<LoadRecord>& record, int priority, std::function<void(JobResult)> done) {
    auto job = MakeJob(*record);
    host_.RunOnWorker(priority, [job, done = std::move(done)]() mutable -> std::function<void()> {
        auto result = std::make_shared<JobResult>(RunJob(*job));
        return [done = std::move(done), result]() { done(std::move(*result)); };
    });
}

// Takes its arguments by value because they must live in the coroutine across its waits.
tasks::Task<void> BundlePackage::ReadAfterFetches(std::shared_ptr<bool> alive, std::shared_ptr<LoadRecord> record,
                                                  PendingFetches fetches, int priority, std::function<void(JobResult)> done) {
    engine::Status firstFailure;
    for (auto& [bundle, fetch] : fetches) {
        // Waits in chain order, also after a failure, so the error passed on is that of the first
        // failed bundle in the chain. The package may be gone after each wait.
        co_await fetch->done.task();
        if (!*alive) co_return;
        if (!fetch->status) {
            if (firstFailure.ok()) firstFailure = fetch->status;
        } else if (bundle->path.empty()) {
            // A bundle the active manifest no longer names is not noted as cached: its record still reads it.
            bundle->path = fetch->path;
            bundle->fromCache = true;
        }
    }
    if (!firstFailure.ok()) {
        JobResult result;
        result.status = std::move(firstFailure);
        done(std::move(result));
        co_return;
    }
    // The job is made only now, when each bundle has its path.
    ReadOnWorker(record, priority, std::move(done));
}

// True only for the web mode with remote services and a cache; in the other cases a missing bundle
// is left to an update.
bool BundlePackage::FetchesOnDemand() const {
    if (!cache_ || !parameters_) return false;
    auto* web = std::get_if<WebPlayModeParameters>(&*parameters_);
    return web && web->remoteServices;
}

// Loads that need the same bundle join the running fetch. The entry is stored before RunFetch
// starts, because RunFetch removes it at its end: if it finished at once, an entry stored
// afterwards would stay for good.
std::shared_ptr<BundlePackage::Fetch> BundlePackage::FetchOf(const ManifestBundle& bundle) {
    auto it = fetches_.find(bundle.name);
    if (it != fetches_.end()) return it->second;
    auto fetch = std::make_shared<Fetch>();
    fetches_[bundle.name] = fetch;
    tasks::Forget(RunFetch(alive_, fetch, bundle));
    return fetch;
}

tasks::Task<void> BundlePackage::RunFetch(std::shared_ptr<bool> alive, std::shared_ptr<Fetch> fetch, ManifestBundle bundle) {
    // Copied before the first wait, as a new initialisation may replace the parameters in the
    // meantime.
    auto remote = std::get<WebPlayModeParameters>(*parameters_).remoteServices;
    // The fetch writes the cache (its partial file, the move into the cache): one writer per cache.
    CacheWriterTaken writer = co_await AwaitCacheWriter();
    engine::Status fetched;
    if (!*alive) {
        // Handled below.
    } else if (!writer.lock) {
        fetched = engine::Status::Error(writer.status.kind(),
                                        "Bundle " + bundle.name + " of package " + name_ + " could not be fetched: " + writer.status.message());
    } else {
        fetched = co_await FetchBundleIntoCache(&host_, *cache_, bundle, remote, kFetchTimeoutSeconds);
        if (fetched && *alive) {
            // The fetched file goes to the disk after the load has it, under the same writer lock.
            host_.RunOnWorker(1, [this, alive, cache = *cache_, lock = writer.lock]() -> std::function<void()> {
                // The job's copy of the lock keeps other processes from writing until the flush
                // has ended, even though the fetch lets go of its own below. The cache is a copy
                // too, so the flush works without the package. An empty function means that
                // nothing is left to do on the main thread.
                const engine::Status flushed = cache.SyncToDisk();
                if (flushed) return {};
                return [this, alive, error = flushed.message()] {
                    if (*alive) host_.LogError("Package " + name_ + ": " + error);
                };
            });
        }
    }
    // Released before the waiting loads are woken; a flush in progress still holds its own
    // reference.
    writer.lock.reset();
    if (!*alive) {
        fetch->status = engine::Status::Error(engine::Status::Kind::Cancelled, "Package was destroyed while bundle " + bundle.name + " was fetched");
        fetch->done.TrySetResult();
        co_return;
    }
    // Removed before `done` is set, so a load that tries again after a failure starts a new fetch
    // instead of joining the finished one. The comparison keeps an entry that belongs to another
    // fetch.
    auto it = fetches_.find(bundle.name);
    if (it != fetches_.end() && it->second == fetch) fetches_.erase(it);
    if (fetched) {
        // Path and status must be set before `done`, because ReadAfterFetches reads them as soon
        // as it resumes.
        fetch->path = cache_->PathOf(bundle.name);
        NoteCached(bundle.name);
        host_.Log("Package " + name_ + ": " + bundle.name + " fetched into the web cache (" + std::to_string(bundle.size) +
                  " bytes)");
    } else {
        host_.LogError(fetched.message());
    }
    fetch->status = std::move(fetched);
    fetch->done.TrySetResult();
}

// The steps depend on each other: the manifest is set first because locations are looked up
// through it, then come the locations, the open bundles that take their paths from them, and last
// the load records, which are compared with the open bundles.
void BundlePackage::ActivateManifest(std::shared_ptr<const Manifest> manifest) {
    manifest_ = std::move(manifest);
    if (cache_) {
        if (auto checked = LocateBundles(*manifest_, *cache_, builtin_.get(), locations_)) host_.LogWarning(*checked);
    }
    // An open bundle whose file the new manifest names as well stays open, at the file's present place.
    for (auto it = openBundles_.begin(); it != openBundles_.end();) {
        BundleRecord& b = *it->second;
        const ManifestBundle* now = manifest_->FindBundle(it->first);
        // Another size, hash or raw flag means another file under the same name. The record leaves
        // the map, so the next load makes a new one, while loads that hold the old one can finish
        // with it.
        if (!now || now->size != b.info.size || now->sha256 != b.info.sha256 || now->raw != b.info.raw) {
            it = openBundles_.erase(it);
            continue;
        }
        b.info = *now;
        b.path = PathOfBundle(it->first);
        b.fromCache = LocationOf(it->first) == BundleLocation::Cache;
        ++it;
    }
    // A record let go keeps its bundles for the handles that hold it; they no longer count here.
    for (auto* map : {&assets_, &rawFiles_}) {
        for (auto it = map->begin(); it != map->end();) {
            if (StillResolves(*it->second)) {
                ++it;
                continue;
            }
            for (auto& b : it->second->bundles) --b->refs;
            it = map->erase(it);
        }
    }
}

// Decides whether a record may stay in use under the new manifest. It must have the same kind and
// the same chain of bundles in the same order. Failed records are let go, so the next load makes a
// new attempt.
bool BundlePackage::StillResolves(const LoadRecord& record) const {
    if (record.status == OperationStatus::Failed || record.bundles.empty()) return false;
    const ManifestAsset* asset = manifest_->FindAsset(record.address);
    if (!asset || asset->kind != record.kind) return false;
    const ManifestBundle* own = manifest_->FindBundle(asset->bundle);
    if (!own) return false;
    auto chain = manifest_->BundleWithDependencies(*own);
    if (chain.size() != record.bundles.size()) return false;
    for (size_t i = 0; i < chain.size(); ++i) {
        auto it = openBundles_.find(chain[i]->name);
        // Compares the record objects and not the names: a bundle that was replaced or closed
        // above no longer matches.
        if (it == openBundles_.end() || it->second != record.bundles[i]) return false;
    }
    return true;
}

// Reads on the calling thread. If an asynchronous load of the record is running, this one
// overtakes it through the generation and also finishes the handles waiting for it.
void BundlePackage::LoadNow(const std::shared_ptr<LoadRecord>& record) {
    if (record->status == OperationStatus::Succeeded) return;
    record->status = OperationStatus::Processing;
    uint64_t gen = ++record->generation;
    Complete(record, gen, RunJob(*MakeJob(*record)));
}

void BundlePackage::CompleteNow(HandleBase& handle, const Lookup& lookup) {
    const auto& rec = lookup.record;
    if (!rec) {
        handle.Finish(OperationStatus::Failed, lookup.status.message());
        return;
    }
    // Only a load that would need a fetch is refused. The record's status is left alone, so an
    // asynchronous load already under way goes on undisturbed.
    if (rec->status != OperationStatus::Succeeded && FetchesOnDemand()) {
        for (auto& b : rec->bundles) {
            if (!b->path.empty()) continue;
            handle.Finish(OperationStatus::Failed, "Bundle " + b->info.name + " of package " + name_ + " is not in the web cache yet" +
                                                       (fetches_.count(b->info.name) ? " (it is being fetched)" : "") +
                                                       ": a synchronous load does not fetch; load \"" + Printable(rec->address) +
                                                       "\" asynchronously first");
            return;
        }
    }
    LoadNow(rec);
    FinishHandle(handle, *rec);
}

// A loaded record settles the handle at once. Otherwise the handle joins the running load, whose
// priority stays as it was first given, or starts a new one; a failed record is read again.
void BundlePackage::CompleteLater(const std::shared_ptr<HandleBase>& handle, const Lookup& lookup, int priority) {
    const auto& rec = lookup.record;
    if (!rec) {
        handle->Finish(OperationStatus::Failed, lookup.status.message());
        return;
    }
    if (rec->status == OperationStatus::Succeeded) {
        FinishHandle(*handle, *rec);
        return;
    }
    // Added before the start, so that the handle is on the list whenever the result comes.
    rec->waiting.push_back(handle);
    if (rec->status != OperationStatus::Processing) StartAsync(rec, priority);
}

// A handle is returned even for an unknown address: it has no record and is already Failed with
// the reason.
std::shared_ptr<AssetHandle> BundlePackage::LoadAssetSync(const std::string& address, AssetType type) {
    auto lookup = RecordFor(address, false);
    auto handle = std::make_shared<AssetHandle>(lookup.record, std::move(type));
    CompleteNow(*handle, lookup);
    return handle;
}

std::shared_ptr<AssetHandle> BundlePackage::LoadAssetAsync(const std::string& address, AssetType type, int priority) {
    auto lookup = RecordFor(address, false);
    auto handle = std::make_shared<AssetHandle>(lookup.record, std::move(type));
    CompleteLater(handle, lookup, priority);
    return handle;
}

std::shared_ptr<RawFileHandle> BundlePackage::LoadRawFileSync(const std::string& address) {
    auto lookup = RecordFor(address, true);
    auto handle = std::make_shared<RawFileHandle>(lookup.record);
    CompleteNow(*handle, lookup);
    return handle;
}

std::shared_ptr<RawFileHandle> BundlePackage::LoadRawFileAsync(const std::string& address, int priority) {
    auto lookup = RecordFor(address, true);
    auto handle = std::make_shared<RawFileHandle>(lookup.record);
    CompleteLater(handle, lookup, priority);
    return handle;
}

std::shared_ptr<SceneHandle> BundlePackage::LoadSceneAsync(const std::string& address, engine::LoadSceneMode mode,
                                                             LocalPhysicsMode, bool, int priority) {
    // A scene load keeps its own record: the scene file's bytes are needed only until the scene is built.
    auto [a, status] = FindLoadable(address);
    std::shared_ptr<LoadRecord> rec;
    if (a && a->kind != AssetKind::Scene) {
        status = engine::Status::Error(engine::Status::Kind::InvalidData, "\"" + Printable(address) + "\" is not a scene");
    } else if (a) {
        rec = std::make_shared<LoadRecord>();
        rec->address = address;
        rec->raw = true;  // the scene file's bytes, built into a scene by the scene loader
        rec->kind = AssetKind::Scene;
        AttachBundles(*rec, *a);
    }
    auto handle = std::make_shared<SceneHandle>(rec);
    if (!rec) {
        handle->Finish(OperationStatus::Failed, status.message());
        return handle;
    }
    // Complete ignores a record that is not Processing, so this has to be set before the read
    // starts.
    rec->status = OperationStatus::Processing;
    auto alive = alive_;
    // The callback must not keep the handle alive. If the caller has dropped it, the scene is not
    // built, but the bundles are still released.
    std::weak_ptr<SceneHandle> weak = handle;
    ReadWhenLocal(rec, priority, [=, this](JobResult result) {
        auto h = weak.lock();
        if (!*alive) {
            if (h) h->Finish(OperationStatus::Failed, "package destroyed");
            return;
        }
        Complete(rec, rec->generation, std::move(result));
        // This record is in neither map, so UnloadUnusedAssets cannot release its bundles; it is
        // done here, after success and failure alike.
        for (auto& b : rec->bundles) --b->refs;
        rec->bundles.clear();
        if (!h) return;
        if (rec->status != OperationStatus::Succeeded) {
            h->Finish(OperationStatus::Failed, rec->error);
            return;
        }
        auto& loader = host_.sceneLoader();
        if (!loader) {
            h->Finish(OperationStatus::Failed, "No scene loader is set: scenes cannot be built from bytes");
            return;
        }
        // "levels/Town.scene" gives the leaf "Town.scene" and the scene name "Town". Without a
        // slash find_last_of gives npos, and npos + 1 is 0, so the whole address is the leaf.
        std::string leaf = rec->address.substr(rec->address.find_last_of('/') + 1);
        std::string sceneName = leaf.substr(0, leaf.size() - 6);  // without ".scene"
        try {
            h->SetScene(loader(sceneName, std::span<const uint8_t>(*rec->bytes), mode));
            rec->bytes.reset();
            h->Finish(OperationStatus::Succeeded, {});
        } catch (const std::exception& e) {
            rec->bytes.reset();
            h->Finish(OperationStatus::Failed, std::string("Scene \"") + rec->address + "\" could not be loaded: " + e.what());
        }
    });
    return handle;
}

// Each pass drops unused records first, which lowers the counts of their bundles, and then closes
// bundles that nobody uses. A further pass picks up what lost its last reference during the one
// before, and the loop ends early when nothing changed. The result counts records, not bundles; a
// `loopCount` of 0 or less does nothing.
int BundlePackage::UnloadUnusedAssets(int loopCount) {
    int unloaded = 0;
    for (int loop = 0; loop < loopCount; ++loop) {
        bool changed = false;
        for (auto* map : {&assets_, &rawFiles_}) {
            for (auto it = map->begin(); it != map->end();) {
                auto& rec = it->second;
                // A record being loaded is kept even without references, because its result is
                // still to come.
                if (rec->refs <= 0 && rec->status != OperationStatus::Processing) {
                    for (auto& b : rec->bundles) --b->refs;
                    rec->bundles.clear();
                    rec->object.reset();
                    rec->bytes.reset();
                    it = map->erase(it);
                    ++unloaded;
                    changed = true;
                } else {
                    ++it;
                }
            }
        }
        for (auto it = openBundles_.begin(); it != openBundles_.end();) {
            if (it->second->refs <= 0) {
                it = openBundles_.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
        if (!changed) break;
    }
    return unloaded;
}

// Handles one asset and not raw files, and closes its bundles at once when this was their last
// use. Answers false when the asset is unknown, still referenced or being loaded.
bool BundlePackage::TryUnloadUnusedAsset(const std::string& address) {
    auto it = assets_.find(address);
    if (it == assets_.end() || it->second->refs > 0 || it->second->status == OperationStatus::Processing) return false;
    for (auto& b : it->second->bundles) {
        // The record's list still holds the bundle, so erasing it from the map does not destroy it
        // while its name is in use; the list is cleared afterwards.
        if (--b->refs <= 0) openBundles_.erase(b->info.name);
    }
    it->second->bundles.clear();
    it->second->object.reset();
    assets_.erase(it);
    return true;
}

bool BundlePackage::IsAssetLoaded(const std::string& address) const {
    auto it = assets_.find(address);
    return it != assets_.end() && it->second->status == OperationStatus::Succeeded;
}

// True as soon as a load has attached the bundle, even before a job has opened its reader.
bool BundlePackage::IsBundleOpen(const std::string& bundleName) const { return openBundles_.count(bundleName) != 0; }

int BundlePackage::AssetRefCount(const std::string& address) const {
    auto it = assets_.find(address);
    return it == assets_.end() ? 0 : it->second->refs;
}

int BundlePackage::BundleRefCount(const std::string& bundleName) const {
    auto it = openBundles_.find(bundleName);
    return it == openBundles_.end() ? 0 : it->second->refs;
}

// --- updates (UpdateOperations.h)

std::shared_ptr<RequestPackageVersionOperation> BundlePackage::RequestPackageVersion(bool appendTimeTicks, int timeout) {
    return RequestPackageVersionOperation::Start(UpdateSite(), appendTimeTicks, timeout);
}

std::shared_ptr<UpdatePackageManifestOperation> BundlePackage::UpdatePackageManifest(const std::string& packageVersion, int timeout) {
    return UpdatePackageManifestOperation::Start(UpdateSite(), packageVersion, timeout);
}

std::shared_ptr<BundleDownloadOperation> BundlePackage::CreateBundleDownloader(int downloadingMaxNumber, int failedTryAgain, int timeout) {
    return BundleDownloadOperation::Create(UpdateSite(), downloadingMaxNumber, failedTryAgain, timeout);
}

// The functions capture the package itself, so an update operation has to test `alive` before it
// calls one of them.
PackageUpdateSite BundlePackage::UpdateSite() {
    return PackageUpdateSite{
        .host = host_,
        .package = *this,
        .alive = alive_,
        .activate = [this](std::shared_ptr<const Manifest> active) { ActivateUpdated(std::move(active)); },
        .versionRequestFailed = [this] { ++failedVersionRequests_; },
        .cached = [this](const std::string& bundleName) { NoteCached(bundleName); },
    };
}

void BundlePackage::ActivateUpdated(std::shared_ptr<const Manifest> active) {
    // Comes before the log line, because BundlesToFetch counts by the new manifest's locations.
    ActivateManifest(active);
    host_.Log("Package " + PackageName() + ": manifest " + active->version + " is active (" +
              std::to_string(active->bundles.size()) + " bundles, " + std::to_string(BundlesToFetch().size()) + " to fetch)");
}

// Called when a file has entered the cache. A bundle that the active manifest no longer names is
// ignored, as it has no place in the location table. An open record gets the path too, so loads
// made from now on read the file without fetching it.
void BundlePackage::NoteCached(const std::string& bundleName) {
    if (!cache_ || !manifest_ || !manifest_->FindBundle(bundleName)) return;
    SetLocation(bundleName, BundleLocation::Cache);
    auto it = openBundles_.find(bundleName);
    if (it != openBundles_.end()) {
        it->second->path = cache_->PathOf(bundleName);
        it->second->fromCache = true;
    }
}

}  // namespace bundles
