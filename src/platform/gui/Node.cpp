/*
 * Implements the state shared by UI nodes: visibility, geometry, scale tweens, clicks, release and
 * the text view. Setters that note a view change let a host see that a redraw is due, while parent
 * links serve controller lookup and removal.
 */
#include "platform/gui/Node.h"

#include <cmath>
#include "platform/gui/Panel.h"
#include "platform/gui/Root.h"
#include "platform/gui/Tween.h"

namespace gui {

void Node::set_visible(bool v) {
    if (visible_ == v) return;
    visible_ = v;
    NoteViewChange();
}

void Node::ShowOnPages(std::string controller, std::set<int> pages) {
    gearController_ = std::move(controller);
    gearPages_ = std::move(pages);
    NoteViewChange();
}

bool Node::shownNow() const {
    if (!visible_) return false;
    if (gearController_.empty()) return true;
    Controller* c = parent_ ? parent_->FindControllerUp(gearController_) : nullptr;
    // A controller that cannot be found does not hide the node.
    return !c || gearPages_.count(c->selectedIndex()) != 0;
}

void Node::SetXY(float x, float y) {
    x_ = x;
    y_ = y;
}

void Node::SetSize(float w, float h) {
    if (w == width_ && h == height_) return;
    width_ = w;
    height_ = h;
    NoteViewChange();
}

void Node::SetScale(float sx, float sy) { scale_ = {sx, sy}; }

void Node::SetPivot(float px, float py, bool asAnchor) {
    pivot_ = {px, py};
    pivotAsAnchor_ = asAnchor;
}

std::shared_ptr<Tween> Node::TweenScale(Vec2 target, float duration) {
    // Two running tweens would both write the scale, so the earlier one is stopped first.
    if (auto running = scaleTween_.lock()) running->Kill();
    auto t = std::make_shared<Tween>(Tween::Values{scale_.x, scale_.y}, Tween::Values{target.x, target.y}, duration);
    // A weak pointer keeps the tween from prolonging the node's life; updates after its end do
    // nothing.
    std::weak_ptr<Node> self = weak_from_this();
    t->OnUpdate([self](const Tween::Values& v) {
        if (auto n = self.lock()) n->SetScale(v[0], v[1]);
    });
    Root::Inst().AddTween(t);
    scaleTween_ = t;
    return t;
}

void Node::Center() {
    Root& r = Root::Inst();
    // Rounds down to whole units: root width 1001 and node width 100 give 450, not 450.5.
    SetXY(std::floor((r.width() - width()) / 2), std::floor((r.height() - height()) / 2));
}

void Node::MakeFullScreen() {
    Root& r = Root::Inst();
    SetXY(0, 0);
    SetSize(r.width(), r.height());
}

void Node::Click() { onClick_.Invoke(); }

void Node::Release() {
    if (disposed_) return;
    // Set first, so a nested Release returns at once.
    disposed_ = true;
    // RemoveChild may drop the last other owner; this reference keeps the node alive until the
    // end.
    auto keep = shared_from_this();
    if (parent_) parent_->RemoveChild(this);
    onClick_.Clear();
}

std::string Node::DescribeLine() const { return name_ + ": " + kind(); }

void Node::Describe(std::string& out, int depth) const {
    // A hidden node writes no line.
    if (!shownNow()) return;
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += DescribeLine();
    out += '\n';
}

}  // namespace gui
