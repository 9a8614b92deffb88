#include "ui/LauncherEnv.h"

#include <string>

#include "core/Setting.h"
#include "platform/base/Exception.h"

namespace UI::Out {

GameEnv& LauncherEnv(const char* who) {
    if (!Setting::Inst()) throw engine::NullReferenceException(std::string(who) + ": the Setting component is not awake");
    return Setting::Inst()->env;
}

}  // namespace UI::Out
