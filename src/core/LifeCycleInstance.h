#pragma once
// An instance handed to a life-cycle registration: shared ownership (the life-cycle table keeps it
// alive until the record is released) and its address, the item's key. Engine objects may be passed
// by pointer; a destroyed engine object no longer resolves, and its items are dropped unrun.
//
// Raises nothing (an engine object passed by pointer must be owned by its engine). Built on the
// thread that registers (the main thread).
#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "platform/engine/Object.h"

namespace Halcyra::Core {

class LifeCycleInstance {
public:
    template <class T>
    LifeCycleInstance(const std::shared_ptr<T>& object)
        : object_(object), address_(reinterpret_cast<intptr_t>(object.get())) {
        if constexpr (std::derived_from<T, engine::Object>) engineObject_ = object.get();
    }
    template <class T>
        requires std::derived_from<T, engine::Object>
    LifeCycleInstance(T* object) : address_(reinterpret_cast<intptr_t>(object)), engineObject_(object) {
        if (object) object_ = std::static_pointer_cast<T>(static_cast<engine::Object*>(object)->shared_from_this());
    }
    intptr_t address() const { return address_; }
    void* get() const { return object_.get(); }
    const std::shared_ptr<void>& object() const { return object_; }
    const engine::Object* engineObject() const { return engineObject_; }

private:
    std::shared_ptr<void> object_;
    intptr_t address_ = 0;
    const engine::Object* engineObject_ = nullptr;
};

// What a registration or removal accepts as an instance.
template <class T>
concept InstanceArgument = std::is_convertible_v<const T&, LifeCycleInstance>;

}  // namespace Halcyra::Core
