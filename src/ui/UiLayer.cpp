#include "ui/UiLayer.h"

#include "core/StartUpUi.h"
#include "ui/ConstPkgName.h"
#include "ui/UIStartWindow.h"

namespace UI::Out {

void RegisterUiLayer() {
    StartUpUi ui;
    ui.packages = {ConstPkgName::Art_Common, ConstPkgName::Art_Start, ConstPkgName::Com_Common, ConstPkgName::Com_Start};
    ui.modalWaitingPackage = ConstPkgName::Com_Common;
    ui.showStartWindow = [] { UIStartWindow::inst()->Show(); };
    StartUpUi::Provide(std::move(ui));
}

}  // namespace UI::Out
