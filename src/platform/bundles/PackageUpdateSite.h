#pragma once
// What an update operation (UpdateOperations.h) needs of the package that starts it: the package hands
// one over when it starts the operation. The operation reads the package through its public side
// and reaches back into it only through the callbacks here, and only while `alive` holds (the
// package's alive flag, BundlePackage.h). Main thread only.
#include <functional>
#include <memory>
#include <string>

namespace bundles {

class PackageHost;
class BundlePackage;
class Manifest;

struct PackageUpdateSite {
    PackageHost& host;
    BundlePackage& package;
    std::shared_ptr<bool> alive;
    // A manifest that an update wrote to the cache (or found there) becomes the active one.
    std::function<void(std::shared_ptr<const Manifest>)> activate;
    // A version request failed (the next one asks the other server).
    std::function<void()> versionRequestFailed;
    // A bundle of the active manifest was verified into the cache.
    std::function<void(const std::string& bundleName)> cached;
};

}  // namespace bundles
