#pragma once
// Fetching one bundle of a manifest into a package's cache when a load needs it (the web play mode's
// file system, BundlePackage.h): a GET of the main URL, then of the fallback URL when that failed.
//
// The body goes into the bundle's partial file in the cache ("<name>.part", started afresh) and is
// cut off at once when it would grow past the manifest's size; only an answer 200 of exactly that
// size is kept. The file enters the cache only through PackageCache::EnterVerified (size and
// SHA-256 against the manifest), which runs on one of the manager's workers. A failed attempt
// leaves no partial file behind.
//
// The caller holds the cache's writer lock while the fetch runs (PackageCache.h: the package takes
// it before each fetch, shares it with its other operations and fetches, and waits for another
// process that holds it): two writers on one partial file would interleave their bytes, or empty
// the file between another's check and its rename.
//
// Durability is the cache's (PackageCache.h): the file enters behind the cache's marker of files not
// yet on the disk, and the package flushes the cache on a worker once the fetch is done, still
// holding the writer lock.
//
// `timeoutSeconds` is an inactivity limit per attempt: an attempt fails when no byte arrives for that
// long (or no connection is made within it), however long a moving transfer takes; 0: no limit.
//
// The task completes on the main loop with an ok status when the bundle is in the cache, else with
// an error whose message names the bundle and each URL tried with its fault (the kind is the last
// attempt's). It never raises.
//
// Threads: main thread (the HTTP client's and the manager's completions resume it there).
#include <memory>
#include <string>

#include "platform/base/Status.h"
#include "platform/bundles/Manifest.h"
#include "platform/bundles/PackageCache.h"
#include "platform/bundles/PlayModes.h"
#include "platform/tasks/Task.h"

namespace bundles {

class PackageHost;

tasks::Task<engine::Status> FetchBundleIntoCache(PackageHost* host, PackageCache cache, ManifestBundle bundle,
                                                 std::shared_ptr<IRemoteServices> remote, int timeoutSeconds);

}  // namespace bundles
