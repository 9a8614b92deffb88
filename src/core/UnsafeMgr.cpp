/*
 * Guards the table behind GetPtr and FromPtr: Remember records type and weak owner for an address,
 * Check verifies both under the same mutex.
 */
#include "core/UnsafeMgr.h"

#include <algorithm>
#include <string>

#include "platform/base/Exception.h"

namespace Halcyra::Core {

void UnsafeMgr::Remember(intptr_t address, const std::type_info& type, std::weak_ptr<const void> owner) {
    std::lock_guard guard(lock_);
    // The threshold doubles with the survivors, which keeps sweeps rare: 50 live entries put the
    // next one at 100.
    if (converted_.size() >= pruneAt_) {
        std::erase_if(converted_, [](const auto& e) { return e.second.owner.expired(); });
        pruneAt_ = std::max<size_t>(64, converted_.size() * 2);
    }
    // An address whose object has gone may come back for a new object of another type.
    converted_.insert_or_assign(address, Entry{std::type_index(type), std::move(owner)});
}

void UnsafeMgr::Check(intptr_t address, const std::type_info& type) const {
    std::lock_guard guard(lock_);
    auto it = converted_.find(address);
    // An expired entry is dropped before the type test, so a gone object is reported as not live,
    // whatever type is asked for.
    if (it != converted_.end() && it->second.owner.expired()) {
        converted_.erase(it);
        it = converted_.end();
    }
    if (it == converted_.end())
        throw engine::InvalidCastException("UnsafeMgr: the address " + std::to_string(address) +
                                           " was not converted from a live object");
    if (it->second.type != std::type_index(type))
        throw engine::InvalidCastException(std::string("UnsafeMgr: the object at the address is a ") +
                                           it->second.type.name() + ", not a " + type.name());
}

}  // namespace Halcyra::Core
