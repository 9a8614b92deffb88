#pragma once
// A ready-made update sink that forwards the update's reports to callbacks given at construction;
// any callback may be empty, and then its report is dropped.
//
// OnProgress, OnVersion and OnUpdateFinish serve as the IUpdater operations. A coded message
// (IUpdater::OnMessage) is turned into its message line (UpdateMessageText.h) and handed to
// onMessage; a code without a line is dropped. The plain OnMessage(text), OnLoadSceneProgress and
// OnLoadSceneFinish are for the user's own code.
//
// Raises only what a callback raises. Main thread, like every update sink.
#include <functional>
#include <string>

#include "assets/IUpdater.h"

namespace Halcyra::Core {

class BaseUpdater : public IUpdater {
public:
    std::function<void(const std::string&)> onMessage;
    std::function<void(float)> onProgress;
    std::function<void(const std::string&)> onVersion;
    std::function<void(float)> onLoadSceneProgress;
    std::function<void(bool)> onUpdateFinish;
    std::function<void()> onLoadSceneFinish;

    // Note the order: onLoadSceneFinish comes before onUpdateFinish here, unlike the fields.
    BaseUpdater(std::function<void(const std::string&)> onMessage, std::function<void(float)> onProgress,
                std::function<void(const std::string&)> onVersion, std::function<void(float)> onLoadSceneProgress,
                std::function<void()> onLoadSceneFinish, std::function<void(bool)> onUpdateFinish);

    void OnMessage(int ctrl, MessageData data) override;
    void OnMessage(const std::string& msg);
    void OnProgress(float progress) override;
    void OnVersion(const std::string& ver) override;
    void OnLoadSceneProgress(float progress);
    void OnUpdateFinish(bool result) override;
    void OnLoadSceneFinish();
};

}  // namespace Halcyra::Core
