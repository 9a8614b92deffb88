/*
 * Handles a button's title, enabled state and clicks; real property changes bump the view version.
 */
#include "platform/gui/Button.h"

#include "platform/gui/Root.h"

namespace gui {

void Button::set_title(std::string t) {
    if (t == title_) return;
    title_ = std::move(t);
    NoteViewChange();
}

void Button::set_enabled(bool e) {
    if (e == enabled_) return;
    enabled_ = e;
    NoteViewChange();
}

void Button::Click() {
    // Clicks made from code are stopped here too, before the sound and the callbacks.
    if (!enabled_) return;
    Root& r = Root::Inst();
    if (r.defaults().buttonSound) r.PlayOneShotSound(r.defaults().buttonSound, r.defaults().buttonSoundVolumeScale);
    Node::Click();
}

std::string Button::DescribeLine() const {
    return Panel::DescribeLine() + " " + Quote(title_) + (enabled_ ? "" : " (disabled)");
}

}  // namespace gui
