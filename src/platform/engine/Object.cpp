/*
 * Runs the life cycle of engine objects: numbering, waking, moving within the tree and teardown.
 * Ownership goes down from the engine's roots through children_ to components_, while parent_ and
 * owner_ are plain back pointers. A component is attached by AddComponentInstance and awoken there
 * or later by AwakeComponents; its awoken_ flag then decides whether OnDestroy runs. Destroy and
 * DestroyImmediate both end in the virtual DestroyNow, which for a scene object takes children
 * first, then components, then itself.
 */
#include "platform/engine/Object.h"

#include <algorithm>
#include <atomic>

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Routine.h"

namespace engine {
namespace {
std::atomic<int64_t> g_nextId{1};
}

// fetch_add returns the old value, so the first object gets id 1 and the second 2; being atomic,
// it gives distinct ids to objects built on different threads.
Object::Object() : id_(g_nextId.fetch_add(1)) {}
Object::~Object() = default;

void Object::Destroy(Object* obj) {
    if (!obj || obj->destroyed_ || obj->destroyQueued_) return;
    // Set before queueing, so a second Destroy in the same frame returns early and the object is
    // queued once. DestroyImmediate does not look at this flag and can still destroy a queued
    // object.
    obj->destroyQueued_ = true;
    if (auto* e = Engine::CurrentOrNull()) {
        e->QueueDestroy(obj);
    } else {
        obj->DestroyNow();
    }
}

void Object::DestroyImmediate(Object* obj) {
    if (!obj || obj->destroyed_) return;
    auto keep = obj->shared_from_this();  // stays alive while its callbacks run
    obj->DestroyNow();
}

void Object::DestroyNow() { destroyed_ = true; }

// ---------------------------------------------------------------- Component

Ref<SceneObject> Component::sceneObjectRef() const { return owner_ ? RefTo(owner_) : Ref<SceneObject>(); }

// The owner is asked last because activeInHierarchy throws on a destroyed object; the cheaper
// tests settle the other cases without reaching it.
bool Component::isActiveAndEnabled() const { return !destroyed() && enabled_ && owner_ && owner_->activeInHierarchy(); }

void Component::DestroyNow() {
    if (destroyed()) return;
    // Routines stop before OnDestroy runs and before the component leaves its owner.
    if (auto* e = Engine::CurrentOrNull()) e->StopAllRoutines(this);
    // OnDestroy pairs with Awake: a component that never woke, such as one on an object that
    // stayed inactive, gets neither. What it throws is only logged, so the rest of the teardown
    // still happens.
    if (awoken_) {
        try {
            OnDestroy();
        } catch (Exception& ex) {
            Debug::LogException(ex, this);
        } catch (...) {
            Debug::LogCurrentException(this);
        }
    }
    // Marked after the callback, so that handles to this component still resolve inside OnDestroy.
    MarkDestroyed();
    if (auto* e = Engine::CurrentOrNull()) e->NoteComponentDestroyed();
    if (owner_) {
        auto& list = owner_->components_;
        // The owner's list may hold the last reference; without this one the erase could free the
        // component while its own method is running.
        auto self = shared_from_this();
        list.erase(std::remove_if(list.begin(), list.end(), [&](auto& c) { return c.get() == this; }), list.end());
    }
}

RoutineHandle Component::StartRoutine(std::shared_ptr<IEnumerator> routine) {
    if (!routine) throw ArgumentNullException("routine is null");
    if (destroyed()) throw NullReferenceException("StartRoutine on a destroyed component");
    // Starting needs a current engine, whereas the stop calls below do nothing when there is none.
    return Current().StartRoutine(this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& handle) {
    if (auto* e = Engine::CurrentOrNull()) e->StopRoutine(this, handle);
}

void Component::StopRoutine(const std::shared_ptr<IEnumerator>& routine) {
    if (auto* e = Engine::CurrentOrNull()) e->StopRoutine(this, routine);
}

void Component::StopAllRoutines() {
    if (auto* e = Engine::CurrentOrNull()) e->StopAllRoutines(this);
}

// ---------------------------------------------------------------- SceneObject

Ref<SceneObject> SceneObject::Create(std::string name) {
    auto obj = std::make_shared<SceneObject>();
    obj->set_name(std::move(name));
    Current().AddRoot(obj);
    return Ref<SceneObject>(obj);
}

namespace {
std::shared_ptr<SceneObject> CloneTree(const SceneObject& src) {
    auto obj = std::make_shared<SceneObject>();
    obj->set_name(src.name());
    for (auto& c : src.components()) {
        if (c->destroyed()) continue;
        // The last argument holds Awake back: the copy is not complete until its children are
        // attached, and Instantiate wakes the whole tree afterwards. A null copy means the
        // component is left out.
        if (auto copy = c->CloneComponent()) obj->AddComponentInstance(std::move(copy), 0, false);
    }
    for (auto& ch : src.children()) {
        if (ch->destroyed()) continue;
        auto childCopy = CloneTree(*ch);
        childCopy->SetActive(ch->activeSelf());
        childCopy->SetParent(obj.get());
    }
    return obj;
}
}  // namespace

Ref<SceneObject> SceneObject::Instantiate(const SceneObject& original) {
    auto obj = CloneTree(original);
    // The object starts out active, so this can only switch it off or change nothing; no Awake
    // runs here.
    obj->SetActive(original.activeSelf());
    Current().AddRoot(obj);
    // Runs after AddRoot, so that an Awake which searches the scene can already find the new
    // object.
    obj->AwakeComponents();
    return Ref<SceneObject>(obj);
}

Ref<SceneObject> SceneObject::Find(const std::string& name) {
    std::function<SceneObject*(SceneObject*)> search = [&](SceneObject* o) -> SceneObject* {
        // Checking activeSelf on the way down is enough for the whole hierarchy: an inactive
        // object ends the search of its branch, so its descendants are not visited.
        if (o->destroyed() || !o->activeSelf()) return nullptr;
        if (o->name() == name) return o;
        for (auto& ch : o->children_)
            if (auto* f = search(ch.get())) return f;
        return nullptr;
    };
    for (auto& r : Current().rootObjects())
        if (auto* f = search(r.get())) return RefTo(f);
    return {};
}

Component* SceneObject::AddComponentInstance(std::shared_ptr<Component> c, uint32_t callbacks, bool runAwake) {
    if (destroyed()) throw NullReferenceException("AddComponent on a destroyed object");
    c->owner_ = this;
    c->callbacks_ = callbacks;
    Component* raw = c.get();
    components_.push_back(std::move(c));
    if (auto* e = Engine::CurrentOrNull()) e->RegisterComponent(raw);
    if (runAwake && activeInHierarchy() && !raw->awoken_) {
        // Set before the call, so that an Awake which leads back to AwakeComponents does not run a
        // second time. It stays set if Awake throws, and the component stays attached.
        raw->awoken_ = true;
        try {
            raw->Awake();
        } catch (Exception& ex) {
            Debug::LogException(ex, raw);
        } catch (...) {
            Debug::LogCurrentException(raw);
        }
    }
    return raw;
}

void SceneObject::AwakeComponents() {
    if (!activeInHierarchy()) return;
    // Iterates over a copy because an Awake may add or destroy components, which would invalidate
    // iterators into components_. The copy also keeps each one alive during its call; components
    // added meanwhile are not visited by this loop.
    auto comps = components_;
    for (auto& c : comps) {
        if (c->destroyed() || c->awoken_) continue;
        c->awoken_ = true;
        try {
            c->Awake();
        } catch (Exception& ex) {
            Debug::LogException(ex, c.get());
        } catch (...) {
            Debug::LogCurrentException(c.get());
        }
    }
    auto kids = children_;
    for (auto& ch : kids) ch->AwakeComponents();
}

bool SceneObject::activeInHierarchy() const {
    if (destroyed()) throw NullReferenceException("activeInHierarchy read on a destroyed object");
    for (const SceneObject* o = this; o; o = o->parent_)
        if (!o->activeSelf_) return false;
    return true;
}

void SceneObject::SetActive(bool active) {
    if (destroyed()) throw NullReferenceException("SetActive on a destroyed object");
    bool was = activeSelf_;
    activeSelf_ = active;
    // Only a change from inactive to active wakes anything, and AwakeComponents still does nothing
    // while an ancestor is inactive.
    if (!was && active) AwakeComponents();
}

void SceneObject::SetParent(SceneObject* parent) {
    if (parent == parent_) return;
    // Holds the object while it belongs to no list; removing it from the old parent could
    // otherwise drop the last reference.
    std::shared_ptr<SceneObject> self = std::static_pointer_cast<SceneObject>(shared_from_this());
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), self), sib.end());
    } else if (auto* e = Engine::CurrentOrNull()) {
        e->RemoveRoot(this);
    }
    parent_ = parent;
    if (parent) {
        parent->children_.push_back(self);
        // Only this object takes over the scene id, not its descendants; persistent() therefore
        // reads the id of the topmost ancestor.
        sceneId_ = parent->sceneId_;
    } else if (auto* e = Engine::CurrentOrNull()) {
        e->AddRoot(self);
    }
}

SceneObject* SceneObject::FindChild(const std::string& path) const {
    const SceneObject* cur = this;
    size_t start = 0;
    // With "frame/title" the first pass takes "frame" and moves start to 6, the second takes
    // "title" and breaks as no slash follows. An empty path or a trailing slash looks for a child
    // with an empty name.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const SceneObject* next = nullptr;
        for (auto& ch : cur->children_)
            if (!ch->destroyed() && ch->name() == part) {
                next = ch.get();
                break;
            }
        if (!next) return nullptr;
        cur = next;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return const_cast<SceneObject*>(cur);
}

void SceneObject::DontDestroyOnLoad() {
    if (parent_) return;  // only roots are kept
    sceneId_ = Engine::kPersistentSceneId;
}

bool SceneObject::persistent() const {
    const SceneObject* o = this;
    while (o->parent_) o = o->parent_;
    return o->sceneId_ == Engine::kPersistentSceneId;
}

void SceneObject::DestroyNow() {
    if (destroyed()) return;
    auto keep = shared_from_this();
    // Each child erases itself from children_ and each component from components_ as it is
    // destroyed, so both loops walk copies.
    auto kids = children_;
    for (auto& ch : kids) ch->DestroyNow();
    auto comps = components_;
    for (auto& c : comps) c->DestroyNow();
    MarkDestroyed();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove_if(sib.begin(), sib.end(), [&](auto& c) { return c.get() == this; }), sib.end());
        parent_ = nullptr;
    } else if (auto* e = Engine::CurrentOrNull()) {
        e->RemoveRoot(this);
    }
}

}  // namespace engine
