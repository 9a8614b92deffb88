/*
 * Stores a label's title, noting a view change only when the text differs.
 */
#include "platform/gui/Label.h"

namespace gui {

void Label::set_title(std::string t) {
    if (t == title_) return;
    title_ = std::move(t);
    NoteViewChange();
}

std::string Label::DescribeLine() const { return Panel::DescribeLine() + " " + Quote(title_); }

}  // namespace gui
