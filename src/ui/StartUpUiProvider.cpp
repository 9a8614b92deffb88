// Tells the start-up sequence which packages and window the launcher starts with.
#include "core/StartUpUi.h"
#include "ui/ConstPkgName.h"
#include "ui/UIStartWindow.h"

namespace {
const bool provided = [] {
    using UI::Out::ConstPkgName;
    StartUpUi ui;
    ui.packages = {ConstPkgName::Art_Common, ConstPkgName::Art_Start, ConstPkgName::Com_Common,
                   ConstPkgName::Com_Start};
    ui.modalWaitingPackage = ConstPkgName::Com_Common;
    ui.showStartWindow = [] { UI::Out::UIStartWindow::inst()->Show(); };
    StartUpUi::Provide(std::move(ui));
    return true;
}();
}  // namespace
