/*
 * Passes each update report on to the callback stored for it, after testing that the callback is
 * set. A coded message first becomes a text line and then takes the same route as plain text.
 */
#include "assets/BaseUpdater.h"

#include "assets/UpdateMessageText.h"

namespace Halcyra::Core {

// The initialisers follow the order of the fields, which is the order C++ initialises them in, not
// that of the parameters.
BaseUpdater::BaseUpdater(std::function<void(const std::string&)> onMessage_, std::function<void(float)> onProgress_,
                         std::function<void(const std::string&)> onVersion_, std::function<void(float)> onLoadSceneProgress_,
                         std::function<void()> onLoadSceneFinish_, std::function<void(bool)> onUpdateFinish_)
    : onMessage(std::move(onMessage_)),
      onProgress(std::move(onProgress_)),
      onVersion(std::move(onVersion_)),
      onLoadSceneProgress(std::move(onLoadSceneProgress_)),
      onUpdateFinish(std::move(onUpdateFinish_)),
      onLoadSceneFinish(std::move(onLoadSceneFinish_)) {}

void BaseUpdater::OnMessage(int ctrl, MessageData data) {
    // The string argument selects the plain text overload below, so this does not call itself.
    if (auto text = UpdateMessageText(ctrl, data)) OnMessage(*text);
}

void BaseUpdater::OnMessage(const std::string& msg) {
    // Calling an empty std::function would throw std::bad_function_call.
    if (onMessage) onMessage(msg);
}

void BaseUpdater::OnProgress(float progress) {
    if (onProgress) onProgress(progress);
}

void BaseUpdater::OnVersion(const std::string& ver) {
    if (onVersion) onVersion(ver);
}

void BaseUpdater::OnLoadSceneProgress(float progress) {
    if (onLoadSceneProgress) onLoadSceneProgress(progress);
}

void BaseUpdater::OnUpdateFinish(bool result) {
    if (onUpdateFinish) onUpdateFinish(result);
}

void BaseUpdater::OnLoadSceneFinish() {
    if (onLoadSceneFinish) onLoadSceneFinish();
}

}  // namespace Halcyra::Core
