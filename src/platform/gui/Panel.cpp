/*
 * Keeps an ordered list of child nodes and finds children, controllers and transitions by name.
 * The panel owns its children through shared pointers, while a child points back with a plain
 * parent_ pointer, so AddChildAt and RemoveChild change both sides together and then report the
 * view change. Lookups by name are linear and return the first match.
 */
#include "platform/gui/Panel.h"

#include <algorithm>

namespace gui {

void Panel::SetSource(std::string package, std::string component) {
    package_ = std::move(package);
    component_ = std::move(component);
}

void Panel::AddChild(std::shared_ptr<Node> child) { AddChildAt(std::move(child), children_.size()); }

void Panel::AddChildAt(std::shared_ptr<Node> child, size_t index) {
    if (!child) return;
    if (child->parent_) child->parent_->RemoveChild(child.get());
    child->parent_ = this;
    // Has to follow the removal above, which shortens the list when the child was already here:
    // with 3 children AddChild asks for index 3, the removal leaves 2, and the child goes in at 2.
    if (index > children_.size()) index = children_.size();
    children_.insert(children_.begin() + static_cast<long>(index), std::move(child));
    NoteViewChange();
}

void Panel::RemoveChild(Node* child) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
    if (it == children_.end()) return;
    // The erased entry may be the last owner, so this copy keeps the child alive until parent_ is
    // cleared.
    auto keep = *it;
    children_.erase(it);
    keep->parent_ = nullptr;
    NoteViewChange();
}

void Panel::RemoveChildren() {
    // RemoveChild erases from children_, so the loop walks a copy.
    auto list = children_;
    for (auto& c : list) RemoveChild(c.get());
}

Node* Panel::GetChild(const std::string& name) const {
    for (auto& c : children_)
        if (c->name() == name) return c.get();
    return nullptr;
}

Node* Panel::GetChildByPath(const std::string& path) const {
    const Panel* at = this;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        Node* n = at->GetChild(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (!n || slash == std::string::npos) return n;
        at = dynamic_cast<Panel*>(n);
        if (!at) return nullptr;
        start = slash + 1;
    }
}

void Panel::AddController(std::shared_ptr<Controller> c) { controllers_.push_back(std::move(c)); }

Controller* Panel::GetController(const std::string& name) const {
    for (auto& c : controllers_)
        if (c->name() == name) return c.get();
    return nullptr;
}

Controller* Panel::FindControllerUp(const std::string& name) const {
    for (const Panel* p = this; p; p = p->parent_)
        if (auto* c = p->GetController(name)) return c;
    return nullptr;
}

void Panel::AddTransition(std::shared_ptr<Transition> t) { transitions_.push_back(std::move(t)); }

Transition* Panel::GetTransition(const std::string& name) const {
    for (auto& t : transitions_)
        if (t->name() == name) return t.get();
    return nullptr;
}

void Panel::Release() {
    if (disposed_) return;
    // Copied because a child's Release may change children_. Children are released before the
    // panel itself.
    auto list = children_;
    for (auto& c : list) c->Release();
    Node::Release();
}

std::string Panel::DescribeLine() const {
    std::string s = Node::DescribeLine();
    for (auto& c : controllers_) {
        s += " [" + c->name() + "=" + std::to_string(c->selectedIndex());
        // The page name is added only when it says more than the index: page "ok" at 1 gives
        // [type=1 "ok"], while a page named "1" gives [type=1].
        if (!c->selectedPage().empty() && c->selectedPage() != std::to_string(c->selectedIndex()))
            s += " \"" + c->selectedPage() + "\"";
        s += "]";
    }
    return s;
}

void Panel::DescribeChildren(std::string& out, int depth) const {
    for (auto& c : children_) c->Describe(out, depth);
}

void Panel::Describe(std::string& out, int depth) const {
    if (!shownNow()) return;
    Node::Describe(out, depth);
    DescribeChildren(out, depth + 1);
}

}  // namespace gui
