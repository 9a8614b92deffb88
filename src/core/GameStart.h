#pragma once
// The start-up component of the first scene: UI scaling and defaults, language and translation
// table, the four launcher UI packages, start-up audio, the start window, and device settings.
#include "platform/engine/Object.h"

class GameStart : public engine::Component {
public:
    static constexpr int DesignWidth = 1080;
    static constexpr int DesignHeight = 2160;
    static constexpr const char* DefaultFont = "font1";
    static constexpr const char* ClickSound = "Audio/UI_click";
    static constexpr const char* TranslationPrefix = "UIRes/UIProject_Const_";
    static constexpr int TargetFrameRate = 60;

    void Start() override;
};
