// Preloading: a list of assets loaded one after the other through the loading queue.
#include "assets/AssetMgr.h"
#include "assets/AssetMgrState.h"
#include "core/Log.h"
#include "core/Tools.h"
#include "platform/base/Format.h"
#include "platform/base/Guarded.h"
#include "platform/base/LogEscape.h"

namespace Halcyra::Core {
// Not a coroutine itself: it copies the list into entries that may be null before it returns, so
// the caller's list need not outlive the call.
tasks::Task<void> AssetMgr::PreloadAssets(const std::optional<std::vector<std::string>>& preloadList) {
    // The explicit type selects the other overload; a plain std::nullopt would fit both.
    if (!preloadList) return PreloadAssets(std::optional<std::vector<std::optional<std::string>>>());
    std::vector<std::optional<std::string>> entries(preloadList->begin(), preloadList->end());
    return PreloadAssets(std::optional(std::move(entries)));
}

tasks::Task<void> AssetMgr::PreloadAssets(std::optional<std::vector<std::optional<std::string>>> preloadList) {
    if (!preloadList || preloadList->empty()) co_return;
    const int total = static_cast<int>(preloadList->size());
    int loaded = 0;
    Log::Print(engine::Format("Starting preload of {0} assets", {total}));
    for (const auto& entry : *preloadList) {
        // Preload paths come from the gate's answer: escaped in the log lines.
        const std::string shown = engine::EscapeForLog(entry.value_or(std::string()));
        try {
            if (!entry) throw engine::ArgumentNullException("Value cannot be null. (Parameter 'key')");
            const std::string& path = *entry;
            auto& dict = state().assetInfoDict;
            auto cached = dict.find(path);
            // A cached handle whose load failed is loaded again, like the queue's whitelist test does.
            if (cached != dict.end() && cached->second && cached->second->Status() != bundles::OperationStatus::Failed) {
                Log::Print("Asset already loaded: " + shown);
            } else {
                Log::Print("###load LoadAsync asset start: " + shown);
                if (path.ends_with(".scene")) {
                    Log::Print("Skipping scene preload: " + shown);
                } else if (path.ends_with(".bytes")) {
                    co_await LoadAsync<engine::TextAsset>(path);
                } else if (path.ends_with(".png") || path.ends_with(".jpg") || path.ends_with(".tga")) {
                    co_await LoadAsync<engine::Texture2D>(path);
                } else if (path.ends_with(".template")) {
                    co_await LoadAsync<engine::ObjectTemplate>(path);
                } else if (path.ends_with(".asset")) {
                    co_await LoadAsync<engine::DataAsset>(path);
                } else {
                    co_await LoadAsync(path);
                }
                Log::Print("###load LoadAsync asset end: " + shown);
            }
        } catch (...) {
            Log::PrintError("Failed to preload asset " + shown + ": " + engine::CurrentMessage());
        }
        ++loaded;
        co_await Tools::Next();
    }
    Log::Print(engine::Format("Completed preloading {0}/{1} assets", {loaded, total}));
}

}  // namespace Halcyra::Core
