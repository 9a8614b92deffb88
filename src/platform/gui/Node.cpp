#include "platform/gui/Node.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/base/Exception.h"
#include "platform/base/Format.h"
#include "platform/gui/Root.h"

namespace gui {
namespace {
std::atomic<uint64_t> g_viewVersion{1};

std::string Quote(const std::string& s) { return "\"" + s + "\""; }
}  // namespace

uint64_t ViewVersion() { return g_viewVersion.load(); }
void NoteViewChange() { g_viewVersion.fetch_add(1); }

// ------------------------------------------------------------------ Event

Event::Id Event::Add(Callback cb) {
    Id id = next_++;
    items_.emplace_back(id, std::move(cb));
    return id;
}

void Event::Remove(Id id) {
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](auto& p) { return p.first == id; }), items_.end());
}

void Event::Set(Callback cb) {
    items_.clear();
    Add(std::move(cb));
}

void Event::Invoke() {
    auto snapshot = items_;
    for (auto& [id, cb] : snapshot)
        if (cb) cb();
}

// ------------------------------------------------------------------ Node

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
    if (auto running = scaleTween_.lock()) running->Kill();
    auto t = std::make_shared<Tween>(Tween::Values{scale_.x, scale_.y}, Tween::Values{target.x, target.y}, duration);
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
    disposed_ = true;
    auto keep = shared_from_this();
    if (parent_) parent_->RemoveChild(this);
    onClick_.Clear();
}

std::string Node::DescribeLine() const { return name_ + ": " + kind(); }

void Node::Describe(std::string& out, int depth) const {
    if (!shownNow()) return;
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += DescribeLine();
    out += '\n';
}

// ------------------------------------------------------------------ Controller

Controller::Controller(std::string name, std::vector<std::string> pageNames)
    : name_(std::move(name)), pages_(std::move(pageNames)) {}

void Controller::set_selectedIndex(int index) {
    if (index < 0 || index >= pageCount())
        throw engine::ArgumentOutOfRangeException("index", "controller '" + name_ + "' has no page " +
                                                                std::to_string(index));
    if (index == selected_) return;
    selected_ = index;
    NoteViewChange();
    onChanged_.Invoke();
}

std::string Controller::selectedPage() const {
    return selected_ >= 0 && selected_ < pageCount() ? pages_[static_cast<size_t>(selected_)] : std::string();
}

void Controller::set_selectedPage(const std::string& name) {
    auto it = std::find(pages_.begin(), pages_.end(), name);
    if (it == pages_.end()) throw engine::ArgumentException("controller '" + name_ + "' has no page named '" + name + "'");
    set_selectedIndex(static_cast<int>(it - pages_.begin()));
}

bool Controller::HasPage(const std::string& name) const {
    return std::find(pages_.begin(), pages_.end(), name) != pages_.end();
}

// ------------------------------------------------------------------ Panel

void Panel::SetSource(std::string package, std::string component) {
    package_ = std::move(package);
    component_ = std::move(component);
}

void Panel::AddChild(std::shared_ptr<Node> child) { AddChildAt(std::move(child), children_.size()); }

void Panel::AddChildAt(std::shared_ptr<Node> child, size_t index) {
    if (!child) return;
    if (child->parent_) child->parent_->RemoveChild(child.get());
    child->parent_ = this;
    if (index > children_.size()) index = children_.size();
    children_.insert(children_.begin() + static_cast<long>(index), std::move(child));
    NoteViewChange();
}

void Panel::RemoveChild(Node* child) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](auto& c) { return c.get() == child; });
    if (it == children_.end()) return;
    auto keep = *it;
    children_.erase(it);
    keep->parent_ = nullptr;
    NoteViewChange();
}

void Panel::RemoveChildren() {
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
    auto list = children_;
    for (auto& c : list) c->Release();
    Node::Release();
}

std::string Panel::DescribeLine() const {
    std::string s = Node::DescribeLine();
    for (auto& c : controllers_) {
        s += " [" + c->name() + "=" + std::to_string(c->selectedIndex());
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

// ------------------------------------------------------------------ TextField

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
            if (close == std::string::npos) {
                out += text_.substr(i);
                break;
            }
            out += text_.substr(i, open - i);
            std::string inner = text_.substr(open + 1, close - open - 1);
            size_t eq = inner.find('=');
            std::string key = inner.substr(0, eq);
            auto it = vars_.find(key);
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

// ------------------------------------------------------------------ Button, Label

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
    if (!enabled_) return;
    Root& r = Root::Inst();
    if (r.defaults().buttonSound) r.PlayOneShotSound(r.defaults().buttonSound, r.defaults().buttonSoundVolumeScale);
    Node::Click();
}

std::string Button::DescribeLine() const {
    return Panel::DescribeLine() + " " + Quote(title_) + (enabled_ ? "" : " (disabled)");
}

void Label::set_title(std::string t) {
    if (t == title_) return;
    title_ = std::move(t);
    NoteViewChange();
}

std::string Label::DescribeLine() const { return Panel::DescribeLine() + " " + Quote(title_); }

// ------------------------------------------------------------------ ProgressBar

void ProgressBar::set_max(double m) {
    if (m == max_) return;
    max_ = m;
    NoteViewChange();
}

void ProgressBar::set_value(double v) {
    if (v == value_) return;
    value_ = v;
    NoteViewChange();
}

void ProgressBar::set_titleType(ProgressTitleType t) {
    titleType_ = t;
    NoteViewChange();
}

std::string ProgressBar::titleText() const {
    switch (titleType_) {
        case ProgressTitleType::Percent: {
            double range = max_ - min_;
            double pct = range == 0 ? 0 : (value_ - min_) / range * 100.0;
            return std::to_string(static_cast<long long>(std::floor(pct + 1e-9))) + "%";
        }
        case ProgressTitleType::ValueAndMax:
            return engine::DoubleToString(std::round(value_)) + "/" + engine::DoubleToString(std::round(max_));
        case ProgressTitleType::Value:
            return engine::DoubleToString(std::round(value_));
        case ProgressTitleType::Max:
            return engine::DoubleToString(std::round(max_));
    }
    return {};
}

std::shared_ptr<Tween> ProgressBar::TweenValue(double target, float duration) {
    auto t = std::make_shared<Tween>(Tween::Values{static_cast<float>(value_)}, Tween::Values{static_cast<float>(target)},
                                     duration);
    std::weak_ptr<Node> self = weak_from_this();
    t->OnUpdate([self, target](const Tween::Values& v) {
        if (auto n = self.lock()) {
            auto* bar = static_cast<ProgressBar*>(n.get());
            bar->set_value(v[0] == static_cast<float>(target) ? target : v[0]);
        }
    });
    Root::Inst().AddTween(t);
    return t;
}

std::string ProgressBar::DescribeLine() const {
    return Panel::DescribeLine() + " " + engine::DoubleToString(value_) + "/" + engine::DoubleToString(max_) + " (" +
           titleText() + ")";
}

}  // namespace gui
