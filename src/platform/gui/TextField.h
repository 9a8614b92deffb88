#pragma once
// A text, with template variables. Main thread only.
#include <map>
#include <string>

#include "platform/gui/Node.h"

namespace gui {

// A text. With template variables on, "{name=default}" in the text shows the variable's value (or
// the default when the variable is not set). Values set with SetVar show after FlushVars(), or at
// the root's next per-frame rebuild.
class TextField : public Node {
public:
    const char* kind() const override { return "text"; }
    const std::string& text() const { return text_; }
    virtual void set_text(std::string t);
    bool templateVars() const { return templateVars_; }
    void set_templateVars(bool on);
    TextField& SetVar(const std::string& name, std::string value);
    // Rebuilds the displayed text from the text and the variables now.
    void FlushVars();
    bool rebuildPending() const { return pending_; }
    // The text as displayed.
    const std::string& displayText() const { return display_; }

protected:
    std::string DescribeLine() const override;

private:
    void Rebuild();
    std::string text_;
    std::string display_;
    bool templateVars_ = false;
    bool pending_ = false;
    std::map<std::string, std::string> vars_;
};

}  // namespace gui
