#pragma once
// Book-keeping of loads inside a package (not for callers): one record per loaded asset or raw file,
// one per bundle in use, with their reference counts. Main-thread data, except ReaderSlot, which
// worker threads use to share one open reader per bundle.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bundles/AssetKinds.h"
#include "platform/bundles/BundleFile.h"
#include "platform/bundles/Manifest.h"
#include "platform/bundles/Status.h"

namespace engine {
class Asset;
}

namespace bundles {

class HandleBase;

struct ReaderSlot {
    std::mutex mutex;
    std::shared_ptr<BundleReader> reader;
};

struct BundleRecord {
    ManifestBundle info;
    std::filesystem::path path;
    bool fromCache = false;
    int refs = 0;  // load records that hold this bundle
    std::shared_ptr<ReaderSlot> slot = std::make_shared<ReaderSlot>();
};

struct LoadRecord {
    std::string address;
    bool raw = false;
    AssetKind kind = AssetKind::Other;
    OperationStatus status = OperationStatus::None;
    std::string error;
    std::shared_ptr<engine::Asset> object;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::string filePath;
    int refs = 0;               // valid handles
    uint64_t generation = 0;    // the load whose result counts
    std::vector<std::shared_ptr<BundleRecord>> bundles;  // held while the record lives
    std::vector<std::weak_ptr<HandleBase>> waiting;
};

}  // namespace bundles
