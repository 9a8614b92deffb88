#pragma once
// A text, with template variables and texts per controller page. Main thread only.
#include <map>
#include <string>

#include "platform/gui/Node.h"

namespace gui {

// A text. With template variables on, "{name=default}" in the text shows the variable's value (or
// the default when the variable is not set). Values set with SetVar show after FlushVars(), or at
// the root's next per-frame rebuild.
//
// Page texts: while a controller of an enclosing panel is on a page that has a text of its own,
// the field shows that text instead of text() (template variables apply to it alike, with the
// values of the last rebuild); on every other page it shows text(). The shown text follows the
// page at once.
class TextField : public Node {
public:
    const char* kind() const override { return "text"; }
    const std::string& text() const { return text_; }
    virtual void set_text(std::string t);
    bool templateVars() const { return templateVars_; }
    void set_templateVars(bool on);
    // The texts shown on pages (by index) of the controller `controller`; an empty map: none.
    void SetPageTexts(std::string controller, std::map<int, std::string> texts);
    const std::map<int, std::string>& pageTexts() const { return pageTexts_; }
    TextField& SetVar(const std::string& name, std::string value);
    // Rebuilds the displayed text from the text and the variables now.
    void FlushVars();
    bool rebuildPending() const { return pending_; }
    // The text as displayed.
    const std::string& displayText() const;

protected:
    std::string DescribeLine() const override;

private:
    void Rebuild();
    // The page text in force (its page index in `page`), or text() (page -1).
    const std::string& CurrentTemplate(int& page) const;
    std::string Render(const std::string& templ) const;
    std::string text_;
    std::string pageController_;
    std::map<int, std::string> pageTexts_;
    mutable std::string display_;
    mutable int displayPage_ = -1;
    bool templateVars_ = false;
    bool pending_ = false;
    std::map<std::string, std::string> vars_;   // as set
    std::map<std::string, std::string> shown_;  // as of the last rebuild
};

}  // namespace gui
