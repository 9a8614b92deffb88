#pragma once
// The host's text view of the engine's built-in UI elements on scene objects (the default update
// screen, the framework's message boxes): one line per active object that carries a text label, a
// slider or a push button, indented by depth, e.g.
//   UpdateScreen
//     Version: text "资源版本号: v1.0.0"
//     ProgressBar: slider 0.50
//     StartButton: button
// Objects without such elements appear only as the parents of ones that have them. Empty when no
// active object carries one. Main thread only.
#include <string>

namespace launcher {

std::string DescribeSceneWidgets();

}  // namespace launcher
