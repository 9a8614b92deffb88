/*
 * Builds the display line for a message code by looking up the values it needs by key, independent
 * of their order in the data.
 */
#include "assets/UpdateMessageText.h"

#include "assets/AssetMgr.h"

namespace Halcyra::Core {

std::optional<std::string> UpdateMessageText(int ctrl, const MessageData& data) {
    auto value = [&](const char* key) {
        const std::string* v = data.Find(key);
        // A missing key leaves the fixed text in place: an error with just the fileName "a" gives
        // "下载失败：a " with its trailing space.
        return v ? *v : std::string();
    };
    switch (ctrl) {
        case AssetMgr::MSG_DOWNLOADING:
            return "下载中 " + value("currentDownloadCount") + "/" + value("totalDownloadCount") + " (" +
                   value("currentDownloadBytes") + "/" + value("totalDownloadBytes") + ")";
        case AssetMgr::MSG_DOWNLOAD_COMPLETE: return std::string("下载完成");
        case AssetMgr::MSG_DOWNLOAD_ERROR: return "下载失败：" + value("fileName") + " " + value("errorInfo");
        default: return std::nullopt;
    }
}

}  // namespace Halcyra::Core
