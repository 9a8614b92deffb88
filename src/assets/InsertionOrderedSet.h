#pragma once
// A set of strings without duplicates that enumerates in the order of first insertion.
// Not thread-safe: main-thread use.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

namespace Halcyra::Core {

class InsertionOrderedSet {
public:
    InsertionOrderedSet() = default;
    InsertionOrderedSet(std::initializer_list<std::string> items) {
        for (const auto& i : items) Add(i);
    }

    // False when the item was there already (nothing changes then).
    bool Add(const std::string& item) {
        if (!index_.insert(item).second) return false;
        order_.push_back(item);
        return true;
    }
    // False when the item was not there.
    bool Remove(const std::string& item) {
        if (index_.erase(item) == 0) return false;
        order_.erase(std::find(order_.begin(), order_.end(), item));
        return true;
    }
    bool Contains(const std::string& item) const { return index_.count(item) != 0; }
    size_t Count() const { return order_.size(); }
    void Clear() {
        index_.clear();
        order_.clear();
    }
    std::vector<std::string>::const_iterator begin() const { return order_.begin(); }
    std::vector<std::string>::const_iterator end() const { return order_.end(); }
    const std::vector<std::string>& items() const { return order_; }

private:
    std::unordered_set<std::string> index_;
    std::vector<std::string> order_;
};

}  // namespace Halcyra::Core
