/*
 * Turns a field's template into displayed text and caches the result. Changing the text, page
 * texts or template mode rebuilds at once, while SetVar stores the value and leaves the rebuild to
 * the root's next tick. A page change triggers no rebuild here; displayText() notices it when read
 * and renders again.
 */
#include "platform/gui/TextField.h"

#include "platform/gui/Root.h"

namespace gui {

void TextField::set_text(std::string t) {
    text_ = std::move(t);
    Rebuild();
}

void TextField::set_templateVars(bool on) {
    templateVars_ = on;
    Rebuild();
}

void TextField::SetPageTexts(std::string controller, std::map<int, std::string> texts) {
    pageController_ = std::move(controller);
    pageTexts_ = std::move(texts);
    Rebuild();
}

TextField& TextField::SetVar(const std::string& name, std::string value) {
    vars_[name] = std::move(value);
    // Several values set before the next tick share one queue entry. With templates off nothing is
    // queued; set_templateVars rebuilds with the stored values.
    if (templateVars_ && !pending_) {
        pending_ = true;
        Root::Inst().QueueRebuild(std::static_pointer_cast<TextField>(shared_from_this()));
    }
    return *this;
}

void TextField::FlushVars() { Rebuild(); }

const std::string& TextField::CurrentTemplate(int& page) const {
    page = -1;
    if (pageTexts_.empty() || !parent_) return text_;
    Controller* c = parent_->FindControllerUp(pageController_);
    if (!c) return text_;
    auto it = pageTexts_.find(c->selectedIndex());
    if (it == pageTexts_.end()) return text_;
    page = it->first;
    return it->second;
}

// "Hi {name=you}!" gives "Hi you!" while name is unset and "Hi Ann!" once it is Ann. An unset name
// without a default gives nothing, and an unclosed brace is copied as it stands.
std::string TextField::Render(const std::string& templ) const {
    if (!templateVars_) return templ;
    std::string out;
    size_t i = 0;
    while (i < templ.size()) {
        size_t open = templ.find('{', i);
        size_t close = open == std::string::npos ? std::string::npos : templ.find('}', open);
        if (close == std::string::npos) {
            out += templ.substr(i);
            break;
        }
        out += templ.substr(i, open - i);
        std::string inner = templ.substr(open + 1, close - open - 1);
        size_t eq = inner.find('=');
        std::string key = inner.substr(0, eq);
        auto it = shown_.find(key);
        if (it != shown_.end()) out += it->second;
        else if (eq != std::string::npos) out += inner.substr(eq + 1);
        i = close + 1;
    }
    return out;
}

void TextField::Rebuild() {
    pending_ = false;
    // A snapshot, so a later page switch renders with these values and not with ones still waiting
    // for a rebuild.
    if (templateVars_) shown_ = vars_;
    int page = -1;
    std::string out = Render(CurrentTemplate(page));
    displayPage_ = page;
    if (out != display_) {
        display_ = std::move(out);
        NoteViewChange();
    }
}

const std::string& TextField::displayText() const {
    // A page change is a view change of its own (the controller notes it): only the text follows.
    if (!pageTexts_.empty()) {
        int page = -1;
        const std::string& templ = CurrentTemplate(page);
        // Comparing the page index is enough, since changes to the texts themselves rebuild at
        // once.
        if (page != displayPage_) {
            display_ = Render(templ);
            displayPage_ = page;
        }
    }
    return display_;
}

std::string TextField::DescribeLine() const { return Node::DescribeLine() + " " + Quote(displayText()); }

}  // namespace gui
