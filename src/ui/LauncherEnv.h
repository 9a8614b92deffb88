#pragma once
// The launcher's environment record as the windows reach it: GameEnv of the awake Setting component.
//
// Main thread only.
struct GameEnv;

namespace UI::Out {

// Raises engine::NullReferenceException "<who>: the Setting component is not awake" when none is.
GameEnv& LauncherEnv(const char* who);

}  // namespace UI::Out
