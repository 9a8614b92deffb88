/*
 * Brings up the GUI at start-up: global defaults, translation, packages, audio and then the start
 * window. The order matters, because later steps use what earlier ones set up. A missing
 * translation or start window is logged and the remaining steps still run.
 */
#include "core/GameStart.h"

#include <string>

#include "core/AudioMgr.h"
#include "core/Setting.h"
#include "core/StartUpUi.h"
#include "core/TranslationTable.h"
#include "platform/engine/Audio.h"
#include "platform/base/Debug.h"
#include "platform/base/Guarded.h"
#include "platform/engine/Engine.h"
#include "platform/gui/Package.h"
#include "platform/gui/Root.h"

namespace {

// Fills TranslationTable from the text asset named by the prefix plus the code. No failure handled
// here leaves the function as an exception: a missing or unreadable file ends in a log line, and
// start-up continues.
void LoadTranslation(const std::string& code) {
    // The packages' own texts serve as the zh version, so the table is not touched.
    if (code == "zh") {
        engine::Debug::Log("GameStart: Using default language (zh), no translation file needed");
        return;
    }
    const std::string path = GameStart::TranslationPrefix + code;
    auto text = engine::Current().resources().Load<engine::TextAsset>(path);
    if (!text) {
        engine::Debug::LogWarning("GameStart: Translation file not found for language: " + code +
                                  ", falling back to default language (zh)");
        return;
    }
    try {
        TranslationTable::LoadFromJson(text->text());
    } catch (...) {
        // The table is left empty, so the packages keep their own texts.
        engine::Debug::LogError("GameStart: Translation file " + path + " could not be read: " + engine::CurrentMessage());
        return;
    }
    engine::Debug::Log("GameStart: Loaded translation for language: " + code);
}

}  // namespace

void GameStart::Start() {
    auto& root = gui::Root::Inst();
    root.SetContentScaleFactor(DesignWidth, DesignHeight, gui::ScreenMatchMode::MatchWidth);
    engine::Debug::Log("GameStart2222");

    auto& d = root.defaults();
    d.bringWindowToFrontOnClick = false;
    d.defaultFont = DefaultFont;
    // The font is changed first and then registered under the same name that defaultFont holds, so
    // texts using the default get the bold setting.
    auto font = root.GetFont(DefaultFont);
    font->set_customBold(true);
    root.RegisterFont(font, DefaultFont);
    auto& e = engine::Current();
    d.buttonSound = e.resources().Load<engine::AudioClip>(ClickSound);
    d.modalLayerColor = gui::Color{0, 0, 0, 0.8f};

    // Runs before the packages are added, so that the table is already filled when they load.
    LoadTranslation(GameConfig::GetSystemLanguageCode());

    // May be null; each later use tests it, so audio and device settings are applied even without
    // a start window.
    const StartUpUi* ui = StartUpUi::Get();
    if (!ui) engine::Debug::LogError("GameStart: no start window is provided; the start-up shows none");
    if (ui)
        for (const auto& pkg : ui->packages) gui::Package::AddPackage("UIRes/" + pkg);

    // Creates the "back" object that AudioMgr::PlayLoginBgm looks up, so it has to run before a
    // start window that plays the login music.
    AudioMgr::InitBgm();
    if (ui && ui->showStartWindow) ui->showStartWindow();

    e.device().multiTouchEnabled = false;
    e.device().sleepTimeout = engine::kSleepTimeoutNeverSleep;
    // Looks up an item inside a package, so it comes after the AddPackage loop.
    if (ui) d.globalModalWaiting = gui::Package::GetItemURL(ui->modalWaitingPackage, "winModal");
    e.device().targetFrameRate = TargetFrameRate;
}
