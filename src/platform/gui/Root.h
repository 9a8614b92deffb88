#pragma once
// The UI root of the 2D UI toolkit, one per engine: content scaling, windows, the UI defaults,
// fonts, the per-language text table, packages, tweens, and input driven by name paths.
//
// Root::Inst() gives the root of the current engine, an engine-owned service made on first use and
// gone with the engine; it ticks once a frame at the engine's UI step (FrameStep::FirstContinuation, in the
// continuation phase before the task polls): tweens, pending text rebuilds, screen-size changes.
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Panel.h"
#include "platform/gui/TextField.h"
#include "platform/gui/Tween.h"

namespace engine {
class AudioClip;
}

namespace gui {

class Window;
class Package;

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Color&) const = default;
};

class Font {
public:
    explicit Font(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    bool customBold() const { return customBold_; }
    void set_customBold(bool b) { customBold_ = b; }

private:
    std::string name_;
    bool customBold_ = false;
};

// UI defaults that every window and widget reads.
struct Defaults {
    bool bringWindowToFrontOnClick = true;
    std::string defaultFont;
    std::shared_ptr<engine::AudioClip> buttonSound;  // null: buttons are silent
    Color modalLayerColor{0.2f, 0.2f, 0.2f, 0.5f};
    std::string globalModalWaiting;  // item URL of the modal-wait item
    float buttonSoundVolumeScale = 1.0f;
};

// Component key -> element key -> text; applied to components built from packages added later.
using TextTable = std::map<std::string, std::map<std::string, std::string>>;

enum class ScreenMatchMode { MatchWidthOrHeight, MatchWidth, MatchHeight };

class Root : public Panel {
public:
    static Root& Inst();
    Root();
    ~Root() override;
    const char* kind() const override { return "root"; }

    // --- content scaling
    void SetContentScaleFactor(int designWidth, int designHeight, ScreenMatchMode mode);
    float contentScaleFactor() const { return scaleFactor_; }
    // Re-reads the screen size; raises onSizeChanged when the root's size changed.
    void ApplyScreenSize();
    Event& onSizeChanged() { return onSizeChanged_; }

    // --- windows
    void ShowWindow(Window* w);
    void HideWindowImmediately(Window* w);
    std::vector<Window*> windows() const;
    bool hasModalWindow() const;

    // --- defaults, fonts, texts
    Defaults& defaults() { return defaults_; }
    std::shared_ptr<Font> GetFont(const std::string& name);  // made on first request
    void RegisterFont(std::shared_ptr<Font> font, const std::string& alias);
    TextTable& textTable() { return textTable_; }

    // --- packages (see Package.h)
    std::vector<std::shared_ptr<Package>>& packages() { return packages_; }

    // --- tweens and rebuilds
    void AddTween(const std::shared_ptr<Tween>& t) { tweens_.push_back(t); }
    size_t runningTweens() const { return tweens_.size(); }
    void QueueRebuild(const std::shared_ptr<TextField>& field) { rebuilds_.push_back(field); }
    // One frame of UI work; called at the engine's UI step.
    void Tick(float scaledDelta, float realDelta);

    // --- sounds (clips are data; the root records what it would play)
    void PlayOneShotSound(const std::shared_ptr<engine::AudioClip>& clip, float volumeScale);
    struct PlayedSound {
        std::string clip;
        float volume;
    };
    const std::vector<PlayedSound>& playedSounds() const { return played_; }

    // --- text view and scripted input
    // Windows on the root with their shown children, texts, progress values and selected pages.
    std::string DescribeView() const;
    // The node at a path of names from the root down, e.g. "ConfirmWindow/okBtn" (window names are
    // their content's names; later windows are searched first). Null when nothing matches.
    Node* FindByPath(const std::string& path) const;
    // Taps, types into or takes the focus from the node at `path`; raises engine::ArgumentException
    // when nothing is there, engine::InvalidOperationException when it cannot take that input.
    void Tap(const std::string& path);
    void Type(const std::string& path, const std::string& text);
    void FocusOut(const std::string& path);

private:
    Node* FindIn(const Panel& panel, const std::vector<std::string>& parts, size_t i) const;
    Node* Require(const std::string& path) const;
    int designWidth_ = 0, designHeight_ = 0;
    ScreenMatchMode mode_ = ScreenMatchMode::MatchWidthOrHeight;
    float scaleFactor_ = 1;
    int screenW_ = -1, screenH_ = -1;
    Event onSizeChanged_;
    Defaults defaults_;
    std::map<std::string, std::shared_ptr<Font>> fonts_;
    TextTable textTable_;
    std::vector<std::shared_ptr<Package>> packages_;
    std::vector<std::shared_ptr<Tween>> tweens_;
    std::vector<std::weak_ptr<TextField>> rebuilds_;
    std::vector<PlayedSound> played_;
};

}  // namespace gui
