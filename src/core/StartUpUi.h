#pragma once
// What the start-up sequence (GameStart) needs of the launcher's windows, which live in a layer above
// core: the UI packages to add, the package holding the modal-waiting item, and the start window to
// show. The UI layer fills it in when the host registers it (ui/UiLayer.h, StartUpUi::Provide);
// without a provider the start-up adds no package and shows no window, and says so in the log.
//
// Main thread.
#include <functional>
#include <string>
#include <vector>

struct StartUpUi {
    std::vector<std::string> packages;  // names under "UIRes/", added in this order
    std::string modalWaitingPackage;    // its "winModal" item becomes the global modal-waiting window
    std::function<void()> showStartWindow;

    static void Provide(StartUpUi ui);
    // The provided description, or null when no layer provided one.
    static const StartUpUi* Get();
};
