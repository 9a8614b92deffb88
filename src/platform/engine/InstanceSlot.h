#pragma once
// The one published instance of a component type in one engine: the C++ form of a static
// "Instance" field whose value belongs to the engine it was set under. The slot is an engine service
// holding a weak reference, so the facade never hands out a component of another engine, a
// destroyed component reads as null, and a fresh engine starts with none.
//
// Main thread only (engine services are main-thread state).
#include "platform/engine/Engine.h"
#include "platform/engine/Object.h"
#include "platform/engine/Service.h"

namespace engine {

template <class T>
struct InstanceSlot : Service {
    Ref<T> instance;
};

// The live instance of T published in the current engine, or null (none published, destroyed since,
// or no engine running). Never makes the slot.
template <class T>
T* PublishedInstance() {
    Engine* e = Engine::CurrentOrNull();
    if (!e) return nullptr;
    auto* slot = e->FindService<InstanceSlot<T>>();
    return slot ? slot->instance.get() : nullptr;
}

// Publishes `instance` (null clears) in the current engine.
template <class T>
void PublishInstance(T* instance) {
    Current().GetService<InstanceSlot<T>>().instance = RefTo(instance);
}

}  // namespace engine
