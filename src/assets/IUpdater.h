#pragma once
// The progress sink of a resource update (AssetMgr::UpdatePackage) and the data its messages carry.
//
// What a sink can rely on during one run:
//   1. every call arrives on the main loop, one at a time;
//   2. once the version and the manifest were obtained: OnVersion(version), once;
//   3. in the Remote play mode, while files download: OnProgress(p) immediately followed by
//      OnMessage(MSG_DOWNLOADING, ...), and OnMessage(MSG_DOWNLOAD_ERROR, ...) for each failed file;
//   4. success: OnProgress(1), OnMessage(MSG_DOWNLOAD_COMPLETE, {}), OnUpdateFinish(true);
//   5. failure: an error dialog first, then OnUpdateFinish(false), unless the player quits from the
//      dialog of a failed version or manifest request (then the application quits without that call).
// An exception thrown by a sink ends the run there (no further calls); it is not swallowed.
#include <string>
#include <utility>
#include <vector>

namespace Halcyra::Core {

// The text variables of an update message: keys in insertion order. Each call gets a map of its own,
// which the sink may keep.
class MessageData {
public:
    MessageData() = default;
    MessageData(std::initializer_list<std::pair<std::string, std::string>> items) : items_(items) {}

    // Sets `key` (appended when new, replaced in place otherwise).
    void Set(const std::string& key, std::string value) {
        for (auto& [k, v] : items_)
            if (k == key) {
                v = std::move(value);
                return;
            }
        items_.emplace_back(key, std::move(value));
    }
    // The value of `key`, or null.
    const std::string* Find(const std::string& key) const {
        for (auto& [k, v] : items_)
            if (k == key) return &v;
        return nullptr;
    }
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
    bool operator==(const MessageData&) const = default;

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

class IUpdater {
public:
    virtual ~IUpdater() = default;
    // An update message: one of AssetMgr's MSG_ codes and its text variables.
    virtual void OnMessage(int ctrl, MessageData data) = 0;
    // Progress from 0 to 1.
    virtual void OnProgress(float progress) = 0;
    // The resource package version that the servers announced.
    virtual void OnVersion(const std::string& ver) = 0;
    // The update ended; true when everything is in place.
    virtual void OnUpdateFinish(bool result) = 0;
};

}  // namespace Halcyra::Core
