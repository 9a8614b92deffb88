#pragma once
// Scene objects, components and weak handles.
//
// The engine owns every scene object (its roots) and every object owns its components and children.
// Everybody else holds a Ref<T>: a weak handle that tests as false once the target is destroyed
// (or gone), and raises NullReferenceException when dereferenced then. Destroy() is deferred to the
// end of the frame; DestroyImmediate() acts at once. Adding a component to an active object runs its
// Awake inside the add call; its Start runs before its first Update, at the next per-frame phase.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/base/Exception.h"

namespace engine {

class Engine;
class SceneObject;
class Component;
class IEnumerator;
class RoutineState;
class ObjectForm;

class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& name() const { return name_; }
    void set_name(std::string n) { name_ = std::move(n); }
    bool destroyed() const { return destroyed_; }
    int64_t instanceId() const { return id_; }

    // Deferred destruction (end of the current frame); immediate destruction.
    static void Destroy(Object* obj);
    static void DestroyImmediate(Object* obj);

protected:
    friend class Engine;
    friend class SceneObject;
    virtual void DestroyNow();  // runs destroy callbacks, marks destroyed
    void MarkDestroyed() { destroyed_ = true; }

private:
    std::string name_;
    bool destroyed_ = false;
    bool destroyQueued_ = false;
    int64_t id_;
};

// Weak handle to an engine object.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(const std::shared_ptr<T>& p) : p_(p), raw_(p.get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : p_(o.weak()), raw_(o.raw()) {}

    // Live target or nullptr.
    T* get() const {
        auto s = p_.lock();
        if (!s || s->destroyed()) return nullptr;
        return s.get();
    }
    std::shared_ptr<T> lock() const {
        auto s = p_.lock();
        if (!s || s->destroyed()) return nullptr;
        return s;
    }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const {
        T* t = get();
        if (!t) throw NullReferenceException("The object of type '" + std::string(TypeNameOf()) + "' has been destroyed but you are still trying to access it.");
        return t;
    }
    T& operator*() const { return *operator->(); }
    bool operator==(const Ref& o) const { return raw_ == o.raw_; }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }
    const std::weak_ptr<T>& weak() const { return p_; }
    T* raw() const { return raw_; }  // identity, even after destruction
    template <class U>
    Ref<U> As() const {
        auto s = p_.lock();
        return Ref<U>(std::dynamic_pointer_cast<U>(s));
    }

private:
    static const char* TypeNameOf() { return typeid(T).name(); }
    std::weak_ptr<T> p_;
    T* raw_ = nullptr;
};

template <class T>
Ref<T> RefTo(T* p) {
    if (!p) return {};
    return Ref<T>(std::static_pointer_cast<T>(static_cast<Object*>(p)->shared_from_this()));
}

// Which engine callbacks a component type overrides; the engine only schedules those.
enum ComponentCallbacks : uint32_t {
    kCbFixedUpdate = 1u << 0,
    kCbUpdate = 1u << 1,
    kCbLateUpdate = 1u << 2,
};

class Component : public Object {
public:
    Component() = default;

    SceneObject* sceneObject() const { return owner_; }
    Ref<SceneObject> sceneObjectRef() const;
    bool enabled() const { return enabled_; }
    void set_enabled(bool e) { enabled_ = e; }
    // Active in hierarchy and enabled.
    bool isActiveAndEnabled() const;

    template <class T>
    T* GetComponent() const;

    // Engine callbacks; override the ones you need.
    virtual void Awake() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDestroy() {}
    virtual void OnRectTransformDimensionsChange() {}

    // A copy for SceneObject::Instantiate; components that return null are not copied.
    virtual std::shared_ptr<Component> CloneComponent() const { return nullptr; }

    // Routines running on this component. The first step runs inside StartRoutine.
    std::shared_ptr<RoutineState> StartRoutine(std::shared_ptr<IEnumerator> routine);
    void StopRoutine(const std::shared_ptr<RoutineState>& handle);
    void StopRoutine(const std::shared_ptr<IEnumerator>& routine);
    void StopAllRoutines();

protected:
    void DestroyNow() override;

private:
    friend class SceneObject;
    friend class Engine;
    SceneObject* owner_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    uint32_t callbacks_ = 0;
};

class SceneObject : public Object {
public:
    // Creates an object at the root of the active scene.
    static Ref<SceneObject> Create(std::string name = "New Object");
    // Copies a template object (hierarchy and clonable components) into the active scene.
    static Ref<SceneObject> Instantiate(const SceneObject& original);
    // The first active object with this name in the loaded scenes, searched depth-first.
    static Ref<SceneObject> Find(const std::string& name);

    Ref<SceneObject> ref() { return RefTo(this); }

    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    // Attaches an already constructed component (used by the scene loader's registry).
    Component* AddComponentInstance(std::shared_ptr<Component> c, uint32_t callbacks, bool runAwake = true);

    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (!c->destroyed())
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (!c->destroyed())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // Components of this object and its descendants, depth-first in child order.
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    SceneObject* parent() const { return parent_; }
    void SetParent(SceneObject* parent);
    const std::vector<std::shared_ptr<SceneObject>>& children() const { return children_; }
    // Child by path of names ("frame/title"); null when absent.
    SceneObject* FindChild(const std::string& path) const;

    // Keeps the object (a root) across single scene loads.
    void DontDestroyOnLoad();
    bool persistent() const;
    int sceneId() const { return sceneId_; }

protected:
    void DestroyNow() override;

private:
    friend class Engine;
    friend class Component;
    friend class ObjectForm;
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (auto& c : components_)
            if (!c->destroyed())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (auto& ch : children_)
            if (!ch->destroyed()) ch->CollectInChildren<T>(out, includeInactive);
    }
    void AwakeComponents();
    std::vector<std::shared_ptr<Component>> components_;
    std::vector<std::shared_ptr<SceneObject>> children_;
    SceneObject* parent_ = nullptr;
    bool activeSelf_ = true;
    int sceneId_ = 0;
};

// A member found only on Component has the type `void (Component::*)()`; a class that declares its
// own override gives the member its own class type.
template <class T>
uint32_t CallbacksOf() {
    uint32_t m = 0;
    if (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>) m |= kCbFixedUpdate;
    if (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) m |= kCbUpdate;
    if (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) m |= kCbLateUpdate;
    return m;
}

template <class T, class... Args>
T* SceneObject::AddComponent(Args&&... args) {
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    AddComponentInstance(std::move(c), CallbacksOf<T>());
    return raw;
}

template <class T>
T* Component::GetComponent() const {
    return owner_ ? owner_->GetComponent<T>() : nullptr;
}

}  // namespace engine
