#pragma once
// Starts the resource update of a scene built around the default update screen.
//
// Scene component "UpdateScreenStarter" (no fields), placed on the object of an UpdateScreen. Its
// start step calls Updater::StartUpdate() (which finds the active UpdateScreen and makes it the sink)
// and binds the screen's start button: a press hides the button (UpdateScreen::OnStart) and starts
// the update again, so the player can retry after a failed update. Without an awake Updater it logs
// the error "UpdateScreenStarter: no Updater is awake" and starts nothing.
//
// Main thread only.
#include "platform/engine/Object.h"

namespace Halcyra::Core {

class UpdateScreenStarter : public engine::Component {
public:
    void Start() override;
};

}  // namespace Halcyra::Core
