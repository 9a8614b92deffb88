/*
 * Runs the update once when the scene starts and again on each press of the screen's start button.
 * The first run needs neither screen nor button.
 */
#include "assets/UpdateScreenStarter.h"

#include "assets/UpdateScreen.h"
#include "assets/Updater.h"
#include "core/Log.h"
#include "platform/engine/Engine.h"

namespace Halcyra::Core {

namespace {

void StartWithUpdater() {
    if (Updater* updater = Updater::Instance())
        updater->StartUpdate();
    else
        Log::PrintError("UpdateScreenStarter: no Updater is awake");
}

}  // namespace

void UpdateScreenStarter::Start() {
    if (auto* screen = GetComponent<UpdateScreen>())
        if (auto* button = screen->buttonStart.get()) {
            // The listener tests this Ref on each press, so one that has gone null makes the press
            // do nothing.
            engine::Ref<UpdateScreen> target = engine::RefTo(screen);
            button->AddListener([target] {
                if (UpdateScreen* s = target.get()) {
                    s->OnStart();
                    StartWithUpdater();
                }
            });
        }
    StartWithUpdater();
}

}  // namespace Halcyra::Core
