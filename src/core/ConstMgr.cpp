/*
 * Builds each shared object on first use in a function-local static, which C++ initializes once
 * even under concurrent calls; later calls return the same object.
 */
#include "core/ConstMgr.h"

namespace Halcyra::Core {

const std::vector<uint8_t>& ConstMgr::NullBytes() {
    static const std::vector<uint8_t> empty;
    return empty;
}

const std::vector<std::any>& ConstMgr::NullObjects() {
    static const std::vector<std::any> empty;
    return empty;
}

const std::shared_ptr<engine::WaitForSecondsRealtime>& ConstMgr::WaitFor1Sec() {
    static const auto wait = std::make_shared<engine::WaitForSecondsRealtime>(0.001f);
    return wait;
}

}  // namespace Halcyra::Core
