/*
 * Turns a text script into a list of actions and plays it against the UI root, then prints the
 * UI's text when it differs from the last print. Parsing happens up front, while LateUpdate does
 * the rest each frame: script first, then the view, so a print already shows what that frame's
 * actions did. The position in the script and the remaining wait carry over between frames.
 */
#include "apps/launcher/UiHost.h"

#include <charconv>
#include <sstream>

#include "apps/launcher/SceneWidgetView.h"
#include "platform/base/Debug.h"
#include "platform/base/Exception.h"
#include "platform/gui/Widgets.h"
#include "platform/gui/Root.h"

namespace launcher {

bool ParseUiScript(const std::string& text, std::vector<UiAction>& out, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number matches the line in the script file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream words(line.substr(start));
        std::string verb, path;
        words >> verb >> path;
        UiAction a{UiAction::Kind::Tap, path, "", 0, number};
        auto fail = [&](const std::string& why) {
            error = "input line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (verb == "tap" || verb == "focus-out") {
            if (path.empty()) return fail(verb + " needs a PATH");
            a.kind = verb == "tap" ? UiAction::Kind::Tap : UiAction::Kind::FocusOut;
        } else if (verb == "type") {
            if (path.empty()) return fail("type needs a PATH and a TEXT");
            a.kind = UiAction::Kind::Type;
            std::string rest;
            std::getline(words, rest);
            // Extraction stops at the separator after PATH, so just one space is dropped; further
            // spaces belong to the typed text.
            if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
            a.text = rest;
        } else if (verb == "wait") {
            int n = -1;
            auto r = std::from_chars(path.data(), path.data() + path.size(), n);
            // The whole word must be a number: "5x" stops before its end and "-3" parses but is
            // negative, so both are refused.
            if (path.empty() || r.ec != std::errc() || r.ptr != path.data() + path.size() || n < 0)
                return fail("wait takes a whole number of frames, not '" + path + "'");
            a.kind = UiAction::Kind::Wait;
            a.frames = n;
            a.path.clear();
        } else {
            return fail("unknown action '" + verb + "' (tap, type, focus-out, wait)");
        }
        out.push_back(std::move(a));
    }
    return true;
}

void UiHost::RunScript() {
    if (waiting_ > 0) {
        --waiting_;
        return;
    }
    auto& root = gui::Root::Inst();
    while (next_ < script.size()) {
        // Advancing before the action runs means one that throws is logged and passed over, not
        // retried next frame.
        const UiAction& a = script[next_++];
        if (a.kind == UiAction::Kind::Wait) {
            // This frame counts as the first: "wait 3" stores 2, the next two frames use that up,
            // and the following action runs three frames after this one. "wait 0" goes straight
            // on.
            waiting_ = a.frames > 0 ? a.frames - 1 : 0;
            if (a.frames > 0) return;
            continue;
        }
        try {
            if (a.kind == UiAction::Kind::Tap) root.Tap(a.path);
            else if (a.kind == UiAction::Kind::Type) root.Type(a.path, a.text);
            else root.FocusOut(a.path);
        } catch (engine::Exception& e) {
            engine::Debug::LogError("launcher: input line " + std::to_string(a.line) + ": " + e.Message());
        }
    }
}

void UiHost::LateUpdate() {
    RunScript();
    if (!showUi) return;
    // The built-in elements on scene objects have no change counter: their view is built every frame.
    std::string sceneView = DescribeSceneWidgets();
    uint64_t v = gui::ViewVersion();
    // The version covers the windows only, so the scene text is compared as well.
    if (v == shownVersion_ && sceneView == lastSceneView_) return;
    shownVersion_ = v;
    lastSceneView_ = sceneView;
    std::string view = gui::Root::Inst().DescribeView();
    if (!sceneView.empty()) view += "---- scene ----\n" + sceneView;
    // The version can move while the text stays the same; this keeps such frames from printing a
    // duplicate.
    if (view == lastView_) return;
    lastView_ = view;
    std::string text = "---- UI ----\n" + view + "------------\n";
    if (print) print(text);
    else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace launcher
