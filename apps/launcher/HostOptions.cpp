#include "apps/launcher/HostOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "BuildSettings.h"

namespace launcher {
namespace {

constexpr float kMaxTimeScale = 100.0f;
// The screen's sides feed the design-size and viewport arithmetic (int and single precision); no
// screen is larger, and larger figures would overflow it.
constexpr long long kMaxScreenSide = 16384;

// Succeeds only when the whole text is one number in range. from_chars skips no leading spaces and
// takes no plus sign, so "", " 5", "+5" and "5x" all fail.
bool ParseInt(const std::string& s, long long& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A finite number (not "nan" or "inf", nothing beyond the float range).
bool ParseFloat(const std::string& s, float& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// Two separators in a row give an empty part, which the number parsers then refuse. A separator at
// the end adds no part: "1080x" gives one, so the count check on --screen catches the missing
// height.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::stringstream ss(s);
    std::string p;
    while (std::getline(ss, p, sep)) parts.push_back(p);
    return parts;
}

}  // namespace

// Fixed text, not derived from the parser: a new option, default or limit (such as kMaxTimeScale,
// given here as 100) has to be changed both here and in ParseHostOptions.
std::string HostUsage() {
    return R"(usage: launcher run [options]
       launcher --help

Runs the launcher on the headless engine: loads the first scene of the content folder (or the one
given with --scene) and runs frames.

options:
  --content DIR            content folder (default: the demo content)
  --data DIR               persistent data folder (default: $XDG_DATA_HOME/halcyra or ~/.local/share/halcyra)
  --scene NAME             start this scene of the project's list (project.json "scenes")
                           instead of the first one
  --frames N               stop after N frames (default: run until the program quits)
  --screen WxH             screen size in pixels, 1 to 16384 each (default: 1080x2160)
  --safe-area X,Y,W,H      safe-area rectangle in pixels, inside the screen (default: the whole screen)
  --device-model TEXT      device model string (default: Desktop)
  --device-language NAME   device language by the engine's name: English, ChineseSimplified,
                           ChineseTraditional, French, German, Japanese, ... (default: English)
  --platform NAME          desktop, android, iphone or web (default: desktop)
  --time-scale F           game-time scale, 0 to 100 (default: 1)
  --log FILE               also append every log line to FILE
  --minigame-user-data DIR make the mini-game host environment present with DIR as its user-data
                           folder (absent by default)
  --simulate-source DIR    source root of the editor simulation play mode: packages are built from
                           DIR/<Package>/ with the rules DIR/<Package>.rules (default: demo/packages)
  --show-ui                print a text view of the windows on the UI root (window, shown children
                           with their texts, progress values, selected pages) and of the built-in
                           text labels, sliders and buttons on scene objects whenever it changes,
                           at most once a frame
  --input FILE             scripted UI input, one action a line, run from the first frame on:
                             tap PATH           taps the object (a button's click)
                             type PATH TEXT     sets the text of an input field
                             focus-out PATH     takes the input focus from an input field
                             wait N             lets N frames pass before the next action
                           PATH is the names from the UI root down, e.g. ConfirmWindow/okBtn;
                           blank lines and lines starting with # are skipped
  --exit-after-entry N     end the run N frames after the game module's entry has run (exit 0)
  --time-limit S           end the run after S seconds of wall-clock time; with --exit-after-entry,
                           reaching it before the entry ran is a failure (exit 1)
  --preset-account ID      store ID as the logged-in account in the settings store before the first
                           scene, as the game module does after its login (the start window's
                           gate check then sends it)
  --help                   this text
)";
}

// Sets `scene` only on success and `error` only on failure. Names are compared exactly, including
// case.
bool ChooseStartScene(const HostOptions& opts, const std::vector<std::string>& projectScenes, std::string& scene,
                      std::string& error) {
    if (projectScenes.empty()) {
        error = "content folder " + opts.content.string() + " lists no scenes (project.json \"scenes\")";
        return false;
    }
    // Empty means that --scene was not given; the parser refuses an empty name so that the two
    // cases cannot be confused.
    if (opts.scene.empty()) {
        scene = projectScenes.front();
        return true;
    }
    for (auto& name : projectScenes)
        if (name == opts.scene) {
            scene = name;
            return true;
        }
    std::string listed;
    // The separator goes before every name but the first, so Boot and Main are listed as "Boot,
    // Main".
    for (auto& name : projectScenes) listed += (listed.empty() ? "" : ", ") + name;
    error = "--scene: the project lists no scene '" + opts.scene + "' (" + listed + ")";
    return false;
}

// Finds the content from the program's own place rather than the working directory, so a build
// tree can be moved or started from elsewhere. The source folder fixed at build time is the last
// resort and is returned without a check that it exists.
std::filesystem::path DefaultContentFolder(const char* argv0) {
    std::error_code ec;
    // canonical follows the link to the real binary. On failure it sets ec and returns an empty
    // path, and argv0 is then taken relative to the working directory.
    auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec && argv0) exe = std::filesystem::absolute(argv0, ec);
    if (!exe.empty()) {
        // build/bin/launcher -> <source>/demo/content
        auto candidate = exe.parent_path().parent_path().parent_path() / "demo" / "content";
        // With the error code overload a folder that cannot be examined counts as absent instead
        // of throwing, and the fallback below is used.
        if (std::filesystem::is_directory(candidate, ec)) return candidate;
    }
    return std::filesystem::path(HALCYRA_SOURCE_DIR) / "demo" / "content";
}

// A variable that is set but empty counts as unset; otherwise the result would be a relative path
// such as "halcyra" under the working directory. The path is only put together here, not created.
std::filesystem::path DefaultDataFolder() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::filesystem::path(x) / "halcyra";
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".local" / "share" / "halcyra";
    return std::filesystem::temp_directory_path() / "halcyra-data";
}

bool ParseHostOptions(int argc, char** argv, HostOptions& out, std::string& error) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool sawCommand = false;
    std::string safeAreaText;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "run" && !sawCommand) {
            sawCommand = true;
        } else if (a == "--content") {
            if (!value(v)) return false;
            out.content = v;
        } else if (a == "--data") {
            if (!value(v)) return false;
            out.data = v;
        } else if (a == "--minigame-user-data") {
            if (!value(v)) return false;
            out.miniGameUserData = v;
        } else if (a == "--simulate-source") {
            if (!value(v)) return false;
            out.simulateSource = v;
        } else if (a == "--scene") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "--scene takes the name of a scene of the project's list";
                return false;
            }
            out.scene = v;
        } else if (a == "--log") {
            if (!value(v)) return false;
            out.logFile = v;
        } else if (a == "--frames") {
            long long n = 0;
            if (!value(v)) return false;
            if (!ParseInt(v, n) || n < 0) {
                error = "--frames takes a whole number of 0 or more, not '" + v + "'";
                return false;
            }
            out.frames = n;
        } else if (a == "--screen") {
            if (!value(v)) return false;
            auto parts = Split(v, 'x');
            long long w = 0, h = 0;
            if (parts.size() != 2 || !ParseInt(parts[0], w) || !ParseInt(parts[1], h) || w <= 0 || h <= 0 ||
                w > kMaxScreenSide || h > kMaxScreenSide) {
                error = "--screen takes WIDTHxHEIGHT in pixels, 1 to 16384 each, not '" + v + "'";
                return false;
            }
            out.device.screenWidth = static_cast<int>(w);
            out.device.screenHeight = static_cast<int>(h);
        } else if (a == "--safe-area") {
            if (!value(v)) return false;
            auto parts = Split(v, ',');
            engine::Rect r;
            if (parts.size() != 4 || !ParseFloat(parts[0], r.x) || !ParseFloat(parts[1], r.y) ||
                !ParseFloat(parts[2], r.width) || !ParseFloat(parts[3], r.height) || r.x < 0 || r.y < 0 ||
                r.width < 0 || r.height < 0) {
                error = "--safe-area takes X,Y,W,H in pixels (numbers of 0 or more), not '" + v + "'";
                return false;
            }
            out.device.safeArea = r;
            safeAreaText = v;
        } else if (a == "--device-model") {
            if (!value(v)) return false;
            out.device.deviceModel = v;
        } else if (a == "--device-language") {
            if (!value(v)) return false;
            auto lang = engine::ParseSystemLanguage(v);
            if (!lang) {
                error = "--device-language: unknown language name '" + v + "' (English, ChineseSimplified, French, ...)";
                return false;
            }
            out.device.systemLanguage = *lang;
        } else if (a == "--platform") {
            if (!value(v)) return false;
            if (v == "desktop") out.device.platform = engine::RuntimePlatform::LinuxPlayer;
            else if (v == "android") out.device.platform = engine::RuntimePlatform::Android;
            else if (v == "iphone") out.device.platform = engine::RuntimePlatform::IPhonePlayer;
            else if (v == "web") out.device.platform = engine::RuntimePlatform::WebGLPlayer;
            else {
                error = "--platform takes desktop, android, iphone or web, not '" + v + "'";
                return false;
            }
        } else if (a == "--show-ui") {
            out.showUi = true;
        } else if (a == "--input") {
            if (!value(v)) return false;
            out.inputScript = v;
        } else if (a == "--time-scale") {
            if (!value(v)) return false;
            float f = 0;
            // Not a number, infinite or huge scales would make one frame's game time endless.
            if (!ParseFloat(v, f) || f < 0 || f > kMaxTimeScale) {
                error = "--time-scale takes a number from 0 to 100, not '" + v + "'";
                return false;
            }
            out.timeScale = f;
        } else if (a == "--exit-after-entry") {
            if (!value(v)) return false;
            long long n = 0;
            if (!ParseInt(v, n) || n < 0) {
                error = "--exit-after-entry takes a whole number of 0 or more, not '" + v + "'";
                return false;
            }
            out.exitAfterEntry = n;
        } else if (a == "--time-limit") {
            if (!value(v)) return false;
            float f = 0;
            if (!ParseFloat(v, f) || f <= 0) {
                error = "--time-limit takes a number of seconds above 0, not '" + v + "'";
                return false;
            }
            out.timeLimit = f;
        } else if (a == "--preset-account") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "--preset-account needs a non-empty account";
                return false;
            }
            out.presetAccount = v;
        } else {
            error = "unknown argument '" + a + "'";
            return false;
        }
    }
    // The safe area lies on the screen, whichever of the two options came first.
    if (auto& r = out.device.safeArea;
        r && (r->x + r->width > static_cast<float>(out.device.screenWidth) ||
              r->y + r->height > static_cast<float>(out.device.screenHeight))) {
        error = "--safe-area " + safeAreaText + " does not lie inside the screen of " +
                std::to_string(out.device.screenWidth) + "x" + std::to_string(out.device.screenHeight);
        return false;
    }
    if (!sawCommand && !out.help) {
        error = "missing command (run)";
        return false;
    }
    if (out.content.empty()) out.content = DefaultContentFolder(argc > 0 ? argv[0] : nullptr);
    if (out.data.empty()) out.data = DefaultDataFolder();
    return true;
}

}  // namespace launcher
