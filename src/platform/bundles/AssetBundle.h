#pragma once
// A bundle file held in memory as an engine asset: what a bundle download (WebRequestMgr's
// GetAssetBundle, http::BundleReceiver) hands to its caller.
//
// FromBytes opens the bytes with BundleReader::OpenBytes (every offset, size and count checked) and,
// when `crc` is neither 0 nor 0xFFFFFFFF ("any"), first compares it with the CRC-32 (IEEE) of the
// bytes. It raises PackageFormatException for a malformed bundle or a CRC mismatch.
// LoadAsset builds one entry with its kind taken from the address (AssetKinds.h); an address the bundle
// does not hold gives none; a damaged entry or a kind without a bytes loader raises.
//
// The bundle manager registers FromBytes as the HTTP layer's bundle loader when an engine makes it
// (BundleManager's constructor calls RegisterDownloadLoader); before that, bundle downloads give none.
//
// Threads: an AssetBundle may be read from several threads at once (BundleReader is immutable).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/bundles/BundleFile.h"
#include "platform/engine/Resources.h"

namespace bundles {

class AssetBundle : public engine::Asset {
public:
    static std::shared_ptr<AssetBundle> FromBytes(std::span<const uint8_t> bytes, const std::string& origin, uint32_t crc = 0);

    const char* AssetTypeName() const override { return "AssetBundle"; }
    std::vector<std::string> GetAllAssetNames() const;
    bool Contains(const std::string& address) const { return reader_->Contains(address); }
    std::shared_ptr<engine::Asset> LoadAsset(const std::string& address) const;
    const BundleReader& reader() const { return *reader_; }

private:
    std::shared_ptr<BundleReader> reader_;
};

// CRC-32 (IEEE 802.3, as zlib computes it).
uint32_t Crc32(std::span<const uint8_t> bytes);

// Registers AssetBundle::FromBytes with http::BundleReceiver (done once).
void RegisterDownloadLoader();

}  // namespace bundles
