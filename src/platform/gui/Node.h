#pragma once
// The base of the 2D UI toolkit's object tree (panels, widgets and windows derive from it; see
// Widgets.h for every widget kind).
//
// Every node lives in a tree owned from the top by the UI root (gui::Root). Positions and sizes are
// in design units (the root's content scaling maps them to the screen). Whatever changes what a
// person would see (texts, visibility, page selection, progress, windows shown) bumps the view
// version (ViewVersion()), so a host can redraw at most once a frame when something changed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/Event.h"

namespace gui {

class Panel;
class Controller;
class Tween;

struct Vec2 {
    float x = 0, y = 0;
    bool operator==(const Vec2&) const = default;
};

class Node : public std::enable_shared_from_this<Node> {
public:
    Node() = default;
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Kind shown in the text view and in errors ("text", "button", "window" ...).
    virtual const char* kind() const { return "object"; }

    const std::string& name() const { return name_; }
    void set_name(std::string n) { name_ = std::move(n); }
    Panel* parent() const { return parent_; }

    bool visible() const { return visible_; }
    void set_visible(bool v);
    // Visible, and shown on the page its controller has selected (see ShowOnPages).
    bool shownNow() const;
    // Shows the node only while `controller` of an enclosing panel is on one of `pages`.
    void ShowOnPages(std::string controller, std::set<int> pages);

    bool touchable() const { return touchable_; }
    void set_touchable(bool t) { touchable_ = t; }

    float x() const { return x_; }
    float y() const { return y_; }
    float width() const { return width_; }
    float height() const { return height_; }
    void SetXY(float x, float y);
    void SetSize(float w, float h);
    void set_height(float h) { SetSize(width_, h); }
    void set_width(float w) { SetSize(w, height_); }

    Vec2 scale() const { return scale_; }
    void SetScale(float sx, float sy);
    Vec2 pivot() const { return pivot_; }
    bool pivotAsAnchor() const { return pivotAsAnchor_; }
    void SetPivot(float px, float py, bool asAnchor = false);

    // Tweens the scale from its current value to (sx, sy) over `duration` seconds; a scale tween
    // still running on the node stops where it is (without completing).
    std::shared_ptr<Tween> TweenScale(Vec2 target, float duration);

    // Centres the node on the UI root.
    void Center();
    // Gives the node the UI root's size at the origin.
    void MakeFullScreen();

    // Raised by a tap on the node (the root's Tap, or Click()).
    Event& onClick() { return onClick_; }
    // Runs the click: buttons that are disabled ignore it.
    virtual void Click();

    bool isDisposed() const { return disposed_; }
    // Releases the node: takes it out of its parent and marks it disposed, with everything below it.
    virtual void Release();

    // Writes the node (when shown) into the text view, indented by `depth`.
    virtual void Describe(std::string& out, int depth) const;

    template <class T>
    T* As() {
        return dynamic_cast<T*>(this);
    }

protected:
    // A text in double quotes, as the text view shows texts.
    static std::string Quote(const std::string& s) { return "\"" + s + "\""; }
    friend class Panel;
    // One line of the text view without indentation, e.g. `okBtn: button "OK"`.
    virtual std::string DescribeLine() const;
    Panel* parent_ = nullptr;
    bool disposed_ = false;

private:
    std::string name_;
    bool visible_ = true;
    bool touchable_ = true;
    float x_ = 0, y_ = 0, width_ = 100, height_ = 100;
    Vec2 scale_{1, 1};
    Vec2 pivot_{0, 0};
    bool pivotAsAnchor_ = false;
    std::string gearController_;
    std::set<int> gearPages_;
    Event onClick_;
    std::weak_ptr<Tween> scaleTween_;
};

}  // namespace gui
