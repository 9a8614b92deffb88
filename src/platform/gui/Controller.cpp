/*
 * Keeps the selected page of a controller. Selection by name is turned into an index, so both ways
 * share the same range check, view change and callbacks.
 */
#include "platform/gui/Controller.h"

#include <algorithm>
#include "platform/base/Exception.h"

namespace gui {

Controller::Controller(std::string name, std::vector<std::string> pageNames)
    : name_(std::move(name)), pages_(std::move(pageNames)) {}

void Controller::set_selectedIndex(int index) {
    if (index < 0 || index >= pageCount())
        throw engine::ArgumentOutOfRangeException("index", "controller '" + name_ + "' has no page " +
                                                                std::to_string(index));
    // Selecting the current page again runs no callbacks.
    if (index == selected_) return;
    // Stored before the callbacks run, so they read the new page.
    selected_ = index;
    NoteViewChange();
    onChanged_.Invoke();
}

std::string Controller::selectedPage() const {
    // A controller without pages still has index 0, hence the empty result.
    return selected_ >= 0 && selected_ < pageCount() ? pages_[static_cast<size_t>(selected_)] : std::string();
}

void Controller::set_selectedPage(const std::string& name) {
    // With duplicate names the first page wins.
    auto it = std::find(pages_.begin(), pages_.end(), name);
    if (it == pages_.end()) throw engine::ArgumentException("controller '" + name_ + "' has no page named '" + name + "'");
    set_selectedIndex(static_cast<int>(it - pages_.begin()));
}

bool Controller::HasPage(const std::string& name) const {
    return std::find(pages_.begin(), pages_.end(), name) != pages_.end();
}

}  // namespace gui
