/*
 * Builds the text a field displays from its source text and its named variables. Changing the text
 * or the template switch rebuilds at once, while SetVar only stores the value and queues the field
 * on the root, so several changes can share one rebuild.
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

TextField& TextField::SetVar(const std::string& name, std::string value) {
    vars_[name] = std::move(value);
    // The pending flag keeps repeated calls from queuing the field again before a rebuild clears
    // it.
    if (templateVars_ && !pending_) {
        pending_ = true;
        Root::Inst().QueueRebuild(std::static_pointer_cast<TextField>(shared_from_this()));
    }
    return *this;
}

void TextField::FlushVars() { Rebuild(); }

void TextField::Rebuild() {
    pending_ = false;
    std::string out;
    if (!templateVars_) {
        out = text_;
    } else {
        size_t i = 0;
        while (i < text_.size()) {
            size_t open = text_.find('{', i);
            size_t close = open == std::string::npos ? std::string::npos : text_.find('}', open);
            // Without a closing brace the rest is copied literally.
            if (close == std::string::npos) {
                out += text_.substr(i);
                break;
            }
            out += text_.substr(i, open - i);
            std::string inner = text_.substr(open + 1, close - open - 1);
            size_t eq = inner.find('=');
            std::string key = inner.substr(0, eq);
            auto it = vars_.find(key);
            // With n unset, "Hi {n=Bob}!" gives "Hi Bob!", while a plain "{n}" shows nothing.
            if (it != vars_.end()) out += it->second;
            else if (eq != std::string::npos) out += inner.substr(eq + 1);
            i = close + 1;
        }
    }
    if (out != display_) {
        display_ = std::move(out);
        NoteViewChange();
    }
}

std::string TextField::DescribeLine() const { return Node::DescribeLine() + " " + Quote(display_); }

}  // namespace gui
