#pragma once
// Command-line options of the desktop host.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine/Device.h"

namespace launcher {

struct HostOptions {
    bool help = false;
    std::filesystem::path content;
    std::filesystem::path data;
    std::filesystem::path logFile;
    std::string scene;  // empty: the first scene of the project's list
    int64_t frames = 0;  // 0: until quit
    float timeScale = 1.0f;
    bool showUi = false;                // print the windows' text view whenever it changes
    std::filesystem::path inputScript;  // scripted UI input, one action a line
    std::filesystem::path miniGameUserData;  // non-empty: the mini-game host environment is present
    std::filesystem::path simulateSource;    // non-empty: source root of the editor simulation's builds
    int64_t exitAfterEntry = -1;  // >= 0: end the run this many frames after the game module's entry ran
    double timeLimit = 0;         // > 0: end the run after this many seconds of wall-clock time
    std::string presetAccount;    // non-empty: stored as the logged-in account before the first scene
    engine::DeviceInfo device;
};

std::string HostUsage();
// Fills `out` from argv; false with a one-line `error` when the arguments are not usable.
bool ParseHostOptions(int argc, char** argv, HostOptions& out, std::string& error);
// The scene to start: `opts.scene` when the project lists it, the first listed scene when no scene was
// asked for; false with a one-line `error` (a bad argument) for a name the list lacks or an empty list.
bool ChooseStartScene(const HostOptions& opts, const std::vector<std::string>& projectScenes, std::string& scene,
                      std::string& error);
// The demo content next to the program (or in the source tree it was built from).
std::filesystem::path DefaultContentFolder(const char* argv0);
// A per-user data folder ($XDG_DATA_HOME/halcyra or ~/.local/share/halcyra).
std::filesystem::path DefaultDataFolder();

}  // namespace launcher
