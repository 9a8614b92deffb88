// The desktop host: runs the launcher's content on the headless engine.
//
//   launcher run [options]    loads the first scene of the content folder (or --scene NAME) and runs frames
//   launcher --help           lists the options (--show-ui, --input FILE ...)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "apps/launcher/EntryWatch.h"
#include "apps/launcher/HostOptions.h"
#include "apps/launcher/UiHost.h"
#include "assets/AssetsLayer.h"
#include "core/CoreLayer.h"
#include "hotload/HotloadLayer.h"
#include "platform/analytics/Analytics.h"
#include "platform/android/AppRestartStandIn.h"
#include "platform/base/Debug.h"
#include "platform/bundles/BundleManager.h"
#include "platform/bundles/MiniGameHost.h"
#include "platform/engine/DataFolder.h"
#include "platform/engine/Engine.h"
#include "ui/UiLayer.h"

namespace {

int Fail(const std::string& reason) {
    std::fprintf(stderr, "launcher: %s\n", reason.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    launcher::HostOptions opts;
    std::string error;
    if (!launcher::ParseHostOptions(argc, argv, opts, error)) {
        std::fprintf(stderr, "launcher: %s\n%s", error.c_str(), launcher::HostUsage().c_str());
        return 2;
    }
    if (opts.help) {
        std::printf("%s", launcher::HostUsage().c_str());
        return 0;
    }

    std::error_code ec;
    if (!std::filesystem::is_directory(opts.content, ec)) return Fail("content folder not found: " + opts.content.string());
    // Without a usable data folder the start-up could not read or keep the device settings: it would
    // run on without its windows. Nothing is written to it before the first scene.
    if (auto problem = engine::CheckDataFolder(opts.data))
        return Fail("data folder " + opts.data.string() + " cannot be used: " + *problem);

    // Log entries go to the terminal and, with --log, to the file: one line per entry, as written.
    auto handler = std::make_shared<engine::TextLogHandler>();
    handler->AddSink([](engine::LogType, const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
    std::shared_ptr<std::ofstream> logFile;
    if (!opts.logFile.empty()) {
        logFile = std::make_shared<std::ofstream>(opts.logFile, std::ios::app);
        if (!*logFile) return Fail("cannot open log file " + opts.logFile.string());
        handler->AddSink([logFile](engine::LogType, const std::string& text) {
            *logFile << text << '\n';
            logFile->flush();
        });
    }
    engine::Debug::SetLogHandler(handler);

    // A restart request of the device build (logout) re-runs this program with the same arguments.
    // Options that feed scripted input must be listed here, so that a restart does not replay them.
    const std::vector<std::string> scriptedInputOptions = {};
    android::InstallProcessRestart(std::vector<std::string>(argv, argv + argc), scriptedInputOptions);

    // The layers whose components and windows the content's scenes use.
    Halcyra::Core::RegisterCoreLayer();
    Halcyra::Core::RegisterAssetsLayer();
    Halcyra::Core::RegisterHotloadLayer();
    UI::Out::RegisterUiLayer();

    engine::EngineOptions eo;
    eo.contentFolder = opts.content;
    eo.dataFolder = opts.data;
    eo.device = opts.device;
    eo.timeScale = opts.timeScale;
    eo.maximumDeltaTime = 1.0f / 3.0f;
    eo.maximumGameDeltaTime = 1.0f / 3.0f;
    engine::Engine eng(std::move(eo));
    if (!opts.miniGameUserData.empty()) eng.GetService<bundles::MiniGameHost>().SetUserDataPath(opts.miniGameUserData);
    // No browser runs here: an address the program opens is printed on a line of its own.
    eng.SetOpenUrlHandler([](const std::string& url) {
        std::printf("%s\n", url.c_str());
        std::fflush(stdout);
    });
    eng.GetService<bundles::BundleManager>().set_simulateSourceRoot(opts.simulateSource.empty() ? std::filesystem::path(HALCYRA_DEMO_PACKAGES)
                                                                                                : opts.simulateSource);

    std::vector<launcher::UiAction> script;
    if (!opts.inputScript.empty()) {
        std::ifstream in(opts.inputScript, std::ios::binary);
        if (!in) return Fail("cannot read input file " + opts.inputScript.string());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string why;
        if (!launcher::ParseUiScript(text, script, why)) return Fail(opts.inputScript.string() + ": " + why);
    }

    std::string first;
    if (!launcher::ChooseStartScene(opts, eng.buildScenes(), first, error)) {
        if (eng.buildScenes().empty()) return Fail(error);
        std::fprintf(stderr, "launcher: %s\n%s", error.c_str(), launcher::HostUsage().c_str());
        return 2;
    }
    if (!opts.presetAccount.empty()) {
        // What the game module's login leaves behind: the account of the last login, which the start
        // window's gate check sends.
        try {
            eng.settings().SetString("lastLoginOpenId", opts.presetAccount);
            eng.settings().Save();
        } catch (engine::Exception& e) {
            return Fail("cannot store the preset account: " + e.Message());
        }
    }
    try {
        eng.LoadScene(first);
    } catch (engine::Exception& e) {
        return Fail("cannot start the content: " + e.Message());
    }
    if (eng.fatalError()) return Fail("cannot start the content: " + *eng.fatalError());
    std::printf("launcher: scene %s loaded from %s (data folder %s)\n", first.c_str(), opts.content.string().c_str(),
                opts.data.string().c_str());
    std::printf("launcher: analytics events go to %s\n", analytics::Analytics::EventsFile().string().c_str());
    std::fflush(stdout);
    if (opts.showUi || !script.empty()) {
        auto host = engine::SceneObject::Create("launcher.ui");
        host->DontDestroyOnLoad();
        auto* ui = host->AddComponent<launcher::UiHost>();
        ui->showUi = opts.showUi;
        ui->script = std::move(script);
    }

    launcher::EntryWatch* watch = nullptr;
    if (opts.exitAfterEntry >= 0 || opts.timeLimit > 0) {
        auto host = engine::SceneObject::Create("launcher.entry-watch");
        host->DontDestroyOnLoad();
        watch = host->AddComponent<launcher::EntryWatch>();
        watch->framesAfterEntry = opts.exitAfterEntry;
        watch->timeLimit = opts.timeLimit;
    }

    eng.Run(opts.frames);
    std::printf("launcher: stopped after %lld frames\n", static_cast<long long>(eng.frameCount()));

    if (eng.fatalError()) return Fail(*eng.fatalError());
    if (opts.exitAfterEntry >= 0 && !(watch && watch->entryReached())) {
        if (watch && watch->timeLimitReached())
            std::fprintf(stderr, "launcher: the game module's entry was not reached within %g s\n", opts.timeLimit);
        else
            std::fprintf(stderr, "launcher: the run ended before the game module's entry was reached\n");
        return 1;
    }
    return 0;
}
