#pragma once
// A page switcher of a panel. Main thread only.
#include <string>
#include <vector>

#include "platform/gui/Event.h"

namespace gui {

// A page switcher of a panel. Pages have indexes 0..n-1 and names (the name may be empty).
class Controller {
public:
    Controller(std::string name, std::vector<std::string> pageNames);
    const std::string& name() const { return name_; }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    const std::vector<std::string>& pageNames() const { return pages_; }

    int selectedIndex() const { return selected_; }
    // Raises engine::ArgumentOutOfRangeException ("index") for an index the controller lacks.
    void set_selectedIndex(int index);
    // The selected page's name.
    std::string selectedPage() const;
    // Raises engine::ArgumentException when there is no page of that name.
    void set_selectedPage(const std::string& name);
    bool HasPage(const std::string& name) const;

    Event& onChanged() { return onChanged_; }

private:
    std::string name_;
    std::vector<std::string> pages_;
    int selected_ = 0;
    Event onChanged_;
};

}  // namespace gui
