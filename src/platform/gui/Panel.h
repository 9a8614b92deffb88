#pragma once
// A node with children, controllers and transitions (components and windows are panels).
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Controller.h"
#include "platform/gui/Node.h"
#include "platform/gui/Transition.h"

namespace gui {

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

}  // namespace gui
