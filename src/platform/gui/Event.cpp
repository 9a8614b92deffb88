/*
 * Keeps the global view version and runs callback lists in the order of their ids.
 */
#include "platform/gui/Event.h"

#include <atomic>

namespace gui {

namespace {
std::atomic<uint64_t> g_viewVersion{1};
}  // namespace

uint64_t ViewVersion() { return g_viewVersion.load(); }
void NoteViewChange() { g_viewVersion.fetch_add(1); }


Event::Id Event::Add(Callback cb) {
    // Ids keep rising even after Clear or Set, so an old id does not match a newer callback.
    Id id = next_++;
    items_.emplace_back(id, std::move(cb));
    return id;
}

void Event::Remove(Id id) {
    items_.erase(std::remove_if(items_.begin(), items_.end(), [&](auto& p) { return p.first == id; }), items_.end());
}

void Event::Set(Callback cb) {
    items_.clear();
    Add(std::move(cb));
}

void Event::Invoke() {
    // Callbacks may change the list while it runs; one removed meanwhile is still called this
    // round.
    auto snapshot = items_;
    for (auto& [id, cb] : snapshot)
        if (cb) cb();
}

// ------------------------------------------------------------------ Node

}  // namespace gui
