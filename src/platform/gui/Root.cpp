/*
 * Keeps one UI root per engine and drives it from the engine's frame step. A tick re-reads the
 * screen size, advances tweens, then flushes queued text fields, so a variable set by a tween
 * callback is displayed in the same frame. Windows are children of the root, and the last child
 * counts as the front one, which path lookup tries first. Scripted input resolves a name path,
 * checks the target, then acts on it.
 */
#include "platform/gui/Root.h"

#include <algorithm>

#include "platform/engine/Audio.h"
#include "platform/engine/Engine.h"
#include "platform/base/Exception.h"
#include "platform/gui/Package.h"
#include "platform/gui/Window.h"

namespace gui {
namespace {

// The engine's UI root: made on first use, ticked at the engine's UI step, gone with the engine.
class RootService : public engine::Service {
public:
    explicit RootService(engine::Engine& e) : engine_(e), root_(std::make_shared<Root>()) {
        std::weak_ptr<Root> weak = root_;
        e.SetFrameStep(engine::FrameStep::FirstContinuation, [weak, &e] {
            if (auto r = weak.lock()) r->Tick(e.deltaTime(), e.unscaledDeltaTime());
        });
    }
    ~RootService() override {
        engine_.SetFrameStep(engine::FrameStep::FirstContinuation, {});
    }
    Root& root() { return *root_; }

private:
    engine::Engine& engine_;
    std::shared_ptr<Root> root_;
};

// Empty parts are dropped: "/a//b/" gives "a" and "b", and an empty path gives no parts, which
// FindIn answers with null.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

Root& Root::Inst() {
    engine::Engine& e = engine::Current();
    // Must be read before GetService creates the service. A new root is sized here, so its first
    // caller need not wait for a tick.
    bool made = e.FindService<RootService>() == nullptr;
    Root& root = e.GetService<RootService>().root();
    if (made) root.ApplyScreenSize();
    return root;
}

Root::Root() { set_name("root"); }
Root::~Root() = default;

void Root::SetContentScaleFactor(int designWidth, int designHeight, ScreenMatchMode mode) {
    designWidth_ = designWidth;
    designHeight_ = designHeight;
    mode_ = mode;
    screenW_ = -1;  // force a recompute
    ApplyScreenSize();
}

void Root::ApplyScreenSize() {
    auto* e = engine::Engine::CurrentOrNull();
    if (!e) return;
    int w = e->device().screenWidth, h = e->device().screenHeight;
    // SetContentScaleFactor sets screenW_ to -1 to get past this test; otherwise a new design size
    // on an unchanged screen would be ignored.
    if (w == screenW_ && h == screenH_) return;
    screenW_ = w;
    screenH_ = h;
    float f = 1;
    // Without a design size or a real screen size the factor stays 1, and nothing is divided by
    // zero. Example: design 1000x500 on a 2000x1500 screen gives fw 2 and fh 3; MatchWidthOrHeight
    // takes 2, and the root becomes 1000x750.
    if (designWidth_ > 0 && designHeight_ > 0 && w > 0 && h > 0) {
        float fw = static_cast<float>(w) / static_cast<float>(designWidth_);
        float fh = static_cast<float>(h) / static_cast<float>(designHeight_);
        switch (mode_) {
            case ScreenMatchMode::MatchWidth: f = fw; break;
            case ScreenMatchMode::MatchHeight: f = fh; break;
            case ScreenMatchMode::MatchWidthOrHeight: f = std::min(fw, fh); break;
        }
    }
    scaleFactor_ = f;
    float oldW = width(), oldH = height();
    SetSize(static_cast<float>(w) / f, static_cast<float>(h) / f);
    // The factor can change without this event: with design 1000x500, going from a 1000x500 to a
    // 2000x1000 screen doubles the factor but leaves the root at 1000x500.
    if (oldW != width() || oldH != height()) onSizeChanged_.Invoke();
}

void Root::ShowWindow(Window* w) {
    if (!w) return;
    // Holds the window across RemoveChild, which may drop the last owner. The window must already
    // be owned by a shared_ptr, or shared_from_this throws.
    auto keep = std::static_pointer_cast<Window>(w->shared_from_this());
    if (w->parent() == this) {
        // Already showing: only brought to the front; the show steps ran when it was put on.
        RemoveChild(w);
        AddChild(keep);
        return;
    }
    // Added before the notification, because a first-show set-up that throws takes the window off
    // its parent again.
    AddChild(keep);
    w->NotifyAddedToRoot();
}

void Root::HideWindowImmediately(Window* w) {
    if (!w || w->parent() != this) return;
    auto keep = w->shared_from_this();
    RemoveChild(w);
    w->NotifyRemovedFromRoot();
}

std::vector<Window*> Root::windows() const {
    std::vector<Window*> out;
    for (auto& c : children())
        if (auto* w = dynamic_cast<Window*>(c.get())) out.push_back(w);
    return out;
}

bool Root::hasModalWindow() const {
    for (auto* w : windows())
        if (w->modal()) return true;
    return false;
}

std::shared_ptr<Font> Root::GetFont(const std::string& name) {
    auto it = fonts_.find(name);
    if (it != fonts_.end()) return it->second;
    auto f = std::make_shared<Font>(name);
    fonts_[name] = f;
    return f;
}

void Root::RegisterFont(std::shared_ptr<Font> font, const std::string& alias) {
    if (!font) return;
    fonts_[alias.empty() ? font->name() : alias] = std::move(font);
}

void Root::Tick(float scaledDelta, float realDelta) {
    ApplyScreenSize();
    if (!tweens_.empty()) {
        // Iterates over a copy, since a callback may start a tween and grow tweens_; the new tween
        // first advances on the next tick.
        auto list = tweens_;
        for (auto& t : list) t->Advance(scaledDelta, realDelta);
        tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [](auto& t) { return t->finished(); }),
                      tweens_.end());
    }
    if (!rebuilds_.empty()) {
        // Requests made while flushing go into the emptied queue and wait for the next tick. A
        // field flushed by hand after queuing is no longer pending and is skipped.
        auto list = std::move(rebuilds_);
        rebuilds_.clear();
        for (auto& w : list)
            if (auto f = w.lock())
                if (f->rebuildPending()) f->FlushVars();
    }
}

void Root::PlayOneShotSound(const std::shared_ptr<engine::AudioClip>& clip, float volumeScale) {
    if (!clip || volumeScale <= 0) return;
    played_.push_back({clip->name(), volumeScale});
}

std::string Root::DescribeView() const {
    std::string out;
    for (auto* w : windows()) w->Describe(out, 0);
    if (hasModalWindow()) out += "(modal layer)\n";
    return out;
}

Node* Root::FindIn(const Panel& panel, const std::vector<std::string>& parts, size_t i) const {
    if (i >= parts.size()) return nullptr;
    const auto& kids = panel.children();
    // Siblings may share a name: when the front one lacks the rest of the path, the search falls
    // back to the next.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        Node* n = it->get();
        if (n->name() != parts[i]) continue;
        if (auto* w = dynamic_cast<Window*>(n)) {
            if (i + 1 == parts.size()) return w;
            // The window's name stands for its content pane, so the pane adds no part of its own:
            // in "ConfirmWindow/okBtn", okBtn is looked up directly in the pane.
            if (w->contentPane())
                if (Node* found = FindIn(*w->contentPane(), parts, i + 1)) return found;
            continue;
        }
        if (i + 1 == parts.size()) return n;
        if (auto* p = dynamic_cast<Panel*>(n))
            if (Node* found = FindIn(*p, parts, i + 1)) return found;
    }
    return nullptr;
}

Node* Root::FindByPath(const std::string& path) const { return FindIn(*this, SplitPath(path), 0); }

Node* Root::Require(const std::string& path) const {
    Node* n = FindByPath(path);
    if (!n) throw engine::ArgumentException("no UI object at '" + path + "'");
    for (Node* p = n; p && p != this; p = p->parent())
        if (!p->shownNow()) throw engine::InvalidOperationException("UI object '" + path + "' is not shown");
    return n;
}

void Root::Tap(const std::string& path) {
    Node* n = Require(path);
    if (!n->touchable()) throw engine::InvalidOperationException("UI object '" + path + "' is not touchable");
    if (auto* b = n->As<Button>(); b && !b->enabled())
        throw engine::InvalidOperationException("button '" + path + "' is disabled");
    if (defaults_.bringWindowToFrontOnClick) {
        // Climbs to the root's direct child that holds the node. Raising comes before the click,
        // so a window newly shown by the click handler ends up in front of this one.
        Node* top = n;
        while (top->parent() && top->parent() != this) top = top->parent();
        if (auto* w = dynamic_cast<Window*>(top); w && w->parent() == this) {
            auto keep = w->shared_from_this();
            RemoveChild(w);
            AddChild(keep);
        }
    }
    // The click handler may remove the node, for instance by closing its window.
    auto keep = n->shared_from_this();
    n->Click();
}

void Root::Type(const std::string& path, const std::string& text) {
    auto* f = Require(path)->As<InputField>();
    if (!f) throw engine::InvalidOperationException("UI object '" + path + "' is not an input field");
    f->set_text(text);
}

void Root::FocusOut(const std::string& path) {
    auto* f = Require(path)->As<InputField>();
    if (!f) throw engine::InvalidOperationException("UI object '" + path + "' is not an input field");
    auto keep = f->shared_from_this();
    f->onFocusOut().Invoke();
}

}  // namespace gui
