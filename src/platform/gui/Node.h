#pragma once
// The 2D UI toolkit's object tree: nodes, panels (nodes with children, controllers and transitions)
// and the typed widgets built from packages (text fields, input fields, buttons, labels, progress
// bars, graphs).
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

namespace gui {

class Panel;
class Controller;
class Tween;

// Counter bumped by every visible change; hosts compare it between frames.
uint64_t ViewVersion();
void NoteViewChange();

// A list of callbacks. Add() returns an id for Remove(); Set() replaces every callback by one.
class Event {
public:
    using Callback = std::function<void()>;
    using Id = int;
    Id Add(Callback cb);
    void Remove(Id id);
    void Set(Callback cb);
    void Clear() { items_.clear(); }
    size_t count() const { return items_.size(); }
    // Calls every callback registered when the call starts, in the order they were added.
    void Invoke();

private:
    std::vector<std::pair<Id, Callback>> items_;
    Id next_ = 1;
};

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

// A page switcher of a panel. Pages have indexes 0..n-1 and names (the name may be empty).
class Controller {
public:
    Controller(std::string name, std::vector<std::string> pageNames);
    const std::string& name() const { return name_; }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    const std::vector<std::string>& pageNames() const { return pages_; }

    int selectedIndex() const { return selected_; }
    // Raises engine::ArgumentOutOfRangeException ("index") for an index the controller lacks.
    void set_selectedIndex(int index);
    // The selected page's name.
    std::string selectedPage() const;
    // Raises engine::ArgumentException when there is no page of that name.
    void set_selectedPage(const std::string& name);
    bool HasPage(const std::string& name) const;

    Event& onChanged() { return onChanged_; }

private:
    std::string name_;
    std::vector<std::string> pages_;
    int selected_ = 0;
    Event onChanged_;
};

// An animation script of a panel. The launcher only configures it; playing it is not modelled.
class Transition {
public:
    explicit Transition(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    // Refresh the toolkit's batching every frame while the transition runs.
    bool invalidateBatchingEveryFrame() const { return invalidateBatching_; }
    void set_invalidateBatchingEveryFrame(bool v) { invalidateBatching_ = v; }

private:
    std::string name_;
    bool invalidateBatching_ = false;
};

class Panel : public Node {
public:
    const char* kind() const override { return "component"; }

    // Package and component this panel was built from (empty for hand-made panels).
    const std::string& packageName() const { return package_; }
    const std::string& componentName() const { return component_; }
    void SetSource(std::string package, std::string component);

    const std::vector<std::shared_ptr<Node>>& children() const { return children_; }
    void AddChild(std::shared_ptr<Node> child);
    void AddChildAt(std::shared_ptr<Node> child, size_t index);
    void RemoveChild(Node* child);
    void RemoveChildren();
    // The first direct child with this name, or null.
    Node* GetChild(const std::string& name) const;
    // A child by a path of names joined by '/' ("bottomInfo/icpClick"), or null.
    Node* GetChildByPath(const std::string& path) const;

    void AddController(std::shared_ptr<Controller> c);
    Controller* GetController(const std::string& name) const;
    const std::vector<std::shared_ptr<Controller>>& controllers() const { return controllers_; }
    // The controller of this name on this panel or the nearest enclosing one.
    Controller* FindControllerUp(const std::string& name) const;

    void AddTransition(std::shared_ptr<Transition> t);
    Transition* GetTransition(const std::string& name) const;

    void Release() override;
    void Describe(std::string& out, int depth) const override;

protected:
    std::string DescribeLine() const override;
    void DescribeChildren(std::string& out, int depth) const;

private:
    std::string package_, component_;
    std::vector<std::shared_ptr<Node>> children_;
    std::vector<std::shared_ptr<Controller>> controllers_;
    std::vector<std::shared_ptr<Transition>> transitions_;
};

// A text. With template variables on, "{name=default}" in the text shows the variable's value (or
// the default when the variable is not set). Values set with SetVar show after FlushVars(), or at
// the root's next per-frame rebuild.
class TextField : public Node {
public:
    const char* kind() const override { return "text"; }
    const std::string& text() const { return text_; }
    virtual void set_text(std::string t);
    bool templateVars() const { return templateVars_; }
    void set_templateVars(bool on);
    TextField& SetVar(const std::string& name, std::string value);
    // Rebuilds the displayed text from the text and the variables now.
    void FlushVars();
    bool rebuildPending() const { return pending_; }
    // The text as displayed.
    const std::string& displayText() const { return display_; }

protected:
    std::string DescribeLine() const override;

private:
    void Rebuild();
    std::string text_;
    std::string display_;
    bool templateVars_ = false;
    bool pending_ = false;
    std::map<std::string, std::string> vars_;
};

// An editable text.
class InputField : public TextField {
public:
    const char* kind() const override { return "input"; }
    // Raised when the field loses the input focus.
    Event& onFocusOut() { return onFocusOut_; }

private:
    Event onFocusOut_;
};

class Button : public Panel {
public:
    const char* kind() const override { return "button"; }
    const std::string& title() const { return title_; }
    void set_title(std::string t);
    bool enabled() const { return enabled_; }
    void set_enabled(bool e);
    // Plays the root's click sound, then raises onClick; a disabled button does nothing.
    void Click() override;

protected:
    std::string DescribeLine() const override;

private:
    std::string title_;
    bool enabled_ = true;
};

class Label : public Panel {
public:
    const char* kind() const override { return "label"; }
    const std::string& title() const { return title_; }
    void set_title(std::string t);

protected:
    std::string DescribeLine() const override;

private:
    std::string title_;
};

enum class ProgressTitleType { Percent, ValueAndMax, Value, Max };

class ProgressBar : public Panel {
public:
    const char* kind() const override { return "progress"; }
    double min() const { return min_; }
    double max() const { return max_; }
    void set_max(double m);
    double value() const { return value_; }
    void set_value(double v);
    ProgressTitleType titleType() const { return titleType_; }
    void set_titleType(ProgressTitleType t);
    // The title as shown, e.g. "45%" (percentages are rounded down to a whole number).
    std::string titleText() const;
    // Tweens the value from its current value to `target` over `duration` seconds.
    std::shared_ptr<Tween> TweenValue(double target, float duration);

protected:
    std::string DescribeLine() const override;

private:
    double min_ = 0, max_ = 100, value_ = 0;
    ProgressTitleType titleType_ = ProgressTitleType::Percent;
};

// A plain shape (bars, backgrounds).
class Graph : public Node {
public:
    const char* kind() const override { return "graph"; }
};

}  // namespace gui
