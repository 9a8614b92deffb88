#pragma once
// View versions and callback lists of the UI toolkit.
//
// ViewVersion() is a counter bumped by every visible change (texts, visibility, page selection,
// progress, windows shown), so a host can redraw at most once a frame when something changed.
// Main thread only.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace gui {

// Counter bumped by every visible change; hosts compare it between frames.
uint64_t ViewVersion();
void NoteViewChange();

// A list of callbacks. Add() returns an id for Remove(); Set() replaces every callback by one.
class Event {
public:
    using Callback = std::function<void()>;
    using Id = int;
    Id Add(Callback cb);
    void Remove(Id id);
    void Set(Callback cb);
    void Clear() { items_.clear(); }
    size_t count() const { return items_.size(); }
    // Calls every callback registered when the call starts, in the order they were added.
    void Invoke();

private:
    std::vector<std::pair<Id, Callback>> items_;
    Id next_ = 1;
};

}  // namespace gui
