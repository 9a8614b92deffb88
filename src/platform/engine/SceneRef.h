#pragma once
// A scene field that refers to another object of the same scene by its name, e.g. the field
// "buttonStart": "StartButton" of a component, bound to the PushButton of the object "StartButton".
//
// The component's field setter stores the name (SetTargetName); the component lists its reference
// fields in a member `void VisitSceneRefs(const engine::SceneRefVisitor&)`, which the component
// registry finds by itself. The object-form reader binds every listed field once all objects of the
// scene file (or of the object template) are made, before any of them joins the scene: the first
// object of that name, depth-first in file order (inactive ones too), gives its first component of
// the field's type. A name that finds no object, or an object without such a component, is a
// FormatException of the reader (the scene does not load); an empty or absent name leaves the field
// null. Code may also set a field directly (Set).
//
// Main thread only, like the components that hold them.
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/engine/Object.h"

namespace engine {

class SceneRefBase {
public:
    virtual ~SceneRefBase() = default;
    const std::string& targetName() const { return targetName_; }
    void SetTargetName(std::string name) { targetName_ = std::move(name); }
    // Binds to the first component of the field's type among `components`; false when none is.
    virtual bool BindFirst(const std::vector<std::shared_ptr<Component>>& components) = 0;
    // The C++ type of the component the field refers to.
    virtual const std::type_info& componentType() const = 0;

private:
    std::string targetName_;
};

template <class T>
class SceneRef : public SceneRefBase {
public:
    // The bound component, or null (unbound, or destroyed since).
    T* get() const { return target_.get(); }
    explicit operator bool() const { return get() != nullptr; }
    // Raises NullReferenceException when the field is null.
    T* operator->() const { return target_.operator->(); }
    const Ref<T>& ref() const { return target_; }
    void Set(Ref<T> target) { target_ = std::move(target); }

    bool BindFirst(const std::vector<std::shared_ptr<Component>>& components) override {
        for (auto& c : components)
            if (auto t = std::dynamic_pointer_cast<T>(c)) {
                target_ = Ref<T>(t);
                return true;
            }
        return false;
    }
    const std::type_info& componentType() const override { return typeid(T); }

private:
    Ref<T> target_;
};

// Called by a component's VisitSceneRefs once for each reference field, with the field's scene name.
using SceneRefVisitor = std::function<void(const char* fieldName, SceneRefBase& field)>;

}  // namespace engine
