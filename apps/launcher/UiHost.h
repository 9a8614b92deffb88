#pragma once
// The host's view of the UI: prints the windows' text view, followed by the view of the built-in UI
// elements on scene objects (SceneWidgetView.h) when there are any, whenever it changed (once a frame
// at most), and plays a scripted input file against the UI root.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Object.h"

namespace launcher {

struct UiAction {
    enum class Kind { Tap, Type, FocusOut, Wait } kind;
    std::string path;
    std::string text;
    int frames = 0;
    int line = 0;
};

// Parses a script; false with `error` naming the line for a line it cannot read.
bool ParseUiScript(const std::string& text, std::vector<UiAction>& out, std::string& error);

class UiHost : public engine::Component {
public:
    bool showUi = false;
    std::vector<UiAction> script;
    std::function<void(const std::string&)> print;  // default: stdout

    void LateUpdate() override;

private:
    void RunScript();
    size_t next_ = 0;
    int waiting_ = 0;
    uint64_t shownVersion_ = 0;
    std::string lastView_;
    std::string lastSceneView_;
};

}  // namespace launcher
