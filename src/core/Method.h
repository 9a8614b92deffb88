#pragma once
// A method of an instance's type, invoked on the instance with an argument list (the life-cycle items
// pass the shared empty list ConstMgr::NullObjects()). The module runtime's reflected methods are
// invoked the same way (a target and the arguments), so one converts to a Method by wrapping its
// invoke call in the Invoker; C++ code uses Method::Of(&Type::Member). An empty Method does nothing.
//
// Raises whatever the invoked method raises. A Method is a value: copies may be invoked from any
// thread the target allows.
#include <any>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace Halcyra::Core {

class Method {
public:
    using Invoker = std::function<void(void* target, const std::vector<std::any>& args)>;
    Method() = default;
    Method(std::nullptr_t) {}
    explicit Method(Invoker invoker) : invoker_(std::move(invoker)) {}
    template <class T>
    static Method Of(void (T::*member)()) {
        return Method([member](void* target, const std::vector<std::any>&) { (static_cast<T*>(target)->*member)(); });
    }
    explicit operator bool() const { return static_cast<bool>(invoker_); }
    void Invoke(void* target, const std::vector<std::any>& args) const {
        if (invoker_) invoker_(target, args);
    }

private:
    Invoker invoker_;
};

}  // namespace Halcyra::Core
