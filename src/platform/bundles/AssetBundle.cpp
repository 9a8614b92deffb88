/*
 * Opens a bundle from bytes in memory and builds engine assets from its entries on request.
 * FromBytes compares the checksum, copies the bytes and gives them to a BundleReader; LoadAsset
 * later reads one entry from that reader and passes it to BuildAsset. RegisterDownloadLoader makes
 * the HTTP receiver use the same path, with the URL as the origin named in errors.
 */
#include "platform/bundles/AssetBundle.h"

#include <array>
#include <cstdio>

#include "platform/bundles/AssetKinds.h"
#include "platform/bundles/FileNames.h"
#include "platform/http/BundleReceiver.h"

namespace bundles {

uint32_t Crc32(std::span<const uint8_t> bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    // Empty input leaves the start value, which this inversion turns into 0.
    return c ^ 0xFFFFFFFFu;
}

std::shared_ptr<AssetBundle> AssetBundle::FromBytes(std::span<const uint8_t> bytes, const std::string& origin, uint32_t crc) {
    if (crc != 0 && crc != 0xFFFFFFFFu) {
        uint32_t actual = Crc32(bytes);
        if (actual != crc) {
            char text[64];
            std::snprintf(text, sizeof text, "CRC-32 %08x, expected %08x", actual, crc);
            throw PackageFormatException("Bundle " + origin + " has " + text);
        }
    }
    // The span belongs to the caller, who may free it after the call, so the reader gets its own
    // copy.
    auto copy = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
    // A new bundle has a null reader, which the other methods dereference, so it is returned only
    // once the reader is set.
    auto bundle = std::make_shared<AssetBundle>();
    bundle->reader_ = BundleReader::OpenBytes(std::move(copy), origin);
    return bundle;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    for (auto& e : reader_->entries()) names.push_back(e.name);
    return names;
}

std::shared_ptr<engine::Asset> AssetBundle::LoadAsset(const std::string& address) const {
    if (!reader_->Contains(address)) return nullptr;
    auto bytes = reader_->ReadEntry(address);
    return BuildAsset(AssetKindOfAddress(address), address, std::move(bytes));
}

void RegisterDownloadLoader() {
    // The static's initializer runs once, even when several threads make the first call together.
    static const bool registered = [] {
        http::BundleReceiver::RegisterLoader(
            [](std::span<const uint8_t> bytes, const std::string& url, uint32_t crc) -> std::shared_ptr<engine::Asset> {
                return AssetBundle::FromBytes(bytes, url, crc);
            });
        return true;
    }();
    (void)registered;
}

}  // namespace bundles
