#pragma once
// The start window's surroundings in a test engine: the demo resources, a config with the given area
// and build, then `edit` (resources a test replaces), a Setting and the window's two UI packages. The
// window itself is neither created nor shown.
#include <functional>

#include "core/Setting.h"
#include "platform/engine/Engine.h"
#include "platform/gui/Package.h"
#include "support/DemoContent.h"
#include "support/TestEngine.h"

namespace ui_test {

inline void PrepareStartWindow(testing_support::TestEngine& te, int areaId, int buildNo,
                               const std::function<void(testing_support::TestEngine&)>& edit = {}) {
    testing_support::CopyDemoResources(te);
    te.WriteResource("config.json", testing_support::ConfigJson(areaId, buildNo));
    if (edit) edit(te);
    engine::SceneObject::Create("Setting")->AddComponent<Setting>();
    for (const char* p : {"UIRes/Const_Com_Common", "UIRes/Const_Com_Start"}) gui::Package::AddPackage(p);
}

}  // namespace ui_test
