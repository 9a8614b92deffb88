#pragma once
// Hands the UI layer's start-up windows to the start-up sequence of core (StartUpUi): the UI packages
// it adds first, the package of the modal-waiting window and the start window it shows. The host
// calls it, with the other layers' registrations it uses, before it loads a scene; calling it again
// changes nothing. Main thread, before any engine runs a scene.
namespace UI::Out {

void RegisterUiLayer();

}  // namespace UI::Out
