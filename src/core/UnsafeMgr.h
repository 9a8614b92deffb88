#pragma once
// Converts between an object and its integer address.
//
// GetPtr remembers which type each address was converted from, for as long as the object lives (an
// address is reused once its object is gone, so an entry goes with its object). FromPtr hands an
// address back only as the type it was converted from: any other address raises
// engine::InvalidCastException. Objects passed by shared pointer, and engine objects passed by raw
// pointer, are remembered; other raw pointers and plain values are converted but not remembered,
// since nothing tells when they go. An entry holds only a weak reference; entries of gone objects
// are swept as the table grows. Callable from any thread.
//
// One table for the process: an address names one object whichever engine made it.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "platform/engine/Object.h"

namespace Halcyra::Core {

class UnsafeMgr {
public:
    static UnsafeMgr& Instance() {
        static UnsafeMgr inst;
        return inst;
    }
    // The address of a referenced object.
    template <class T>
    intptr_t GetPtr(const std::shared_ptr<T>& obj) {
        auto address = reinterpret_cast<intptr_t>(obj.get());
        if (obj) Remember(address, typeid(T), std::weak_ptr<const void>(obj));
        return address;
    }
    template <class T>
    intptr_t GetPtr(T* obj) {
        auto address = reinterpret_cast<intptr_t>(obj);
        if constexpr (std::derived_from<T, engine::Object>) {
            if (obj) {
                std::weak_ptr<const void> owner = static_cast<engine::Object*>(obj)->weak_from_this();
                Remember(address, typeid(T), std::move(owner));
            }
        }
        return address;
    }
    // A plain value is copied into a new object first; that address identifies nothing registered.
    template <class T>
        requires(!std::is_pointer_v<T>)
    intptr_t GetPtr(const T& value) const {
        auto copy = std::make_unique<T>(value);
        // Taken as a number while the copy lives (volatile: only the number is read once it is gone).
        volatile intptr_t address = reinterpret_cast<intptr_t>(copy.get());
        copy.reset();
        return address;
    }
    // The object at an address (null for 0). Raises engine::InvalidCastException unless the address
    // came from GetPtr of a T that is still alive.
    template <class T>
    T* FromPtr(intptr_t address) const {
        if (address == 0) return nullptr;
        Check(address, typeid(T));
        return reinterpret_cast<T*>(address);
    }

private:
    UnsafeMgr() = default;
    void Remember(intptr_t address, const std::type_info& type, std::weak_ptr<const void> owner);
    void Check(intptr_t address, const std::type_info& type) const;

    struct Entry {
        std::type_index type;
        std::weak_ptr<const void> owner;
    };
    mutable std::mutex lock_;
    mutable std::unordered_map<intptr_t, Entry> converted_;
    size_t pruneAt_ = 64;  // entries of gone objects are swept once the table reaches this size
};

}  // namespace Halcyra::Core
