#pragma once
// The message line of a coded update message (IUpdater::OnMessage), shared by the ready-made sinks:
//   MSG_DOWNLOADING (4):       "下载中 {currentDownloadCount}/{totalDownloadCount} ({currentDownloadBytes}/{totalDownloadBytes})"
//   MSG_DOWNLOAD_COMPLETE (5): "下载完成"
//   MSG_DOWNLOAD_ERROR (6):    "下载失败：{fileName} {errorInfo}"
// with the data's values in place of the braces (a key the data lacks gives an empty text). Other
// codes have no line (std::nullopt).
//
// Raises nothing; no shared state, any thread.
#include <optional>
#include <string>

#include "assets/IUpdater.h"

namespace Halcyra::Core {

std::optional<std::string> UpdateMessageText(int ctrl, const MessageData& data);

}  // namespace Halcyra::Core
