// UI packages (Resources/UIRes/<name>.json) through gui::Package::AddPackage and Create.
//
// A package that does not parse writes one error line naming its file and adds nothing; one that
// parses is registered under its name, and every component it lists builds into a node of that name
// (or is refused with the project's own error, for example a reference loop).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/gui/Package.h"
#include "platform/gui/Root.h"
#include "support/FuzzSupport.h"
#include "support/TestEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testing_support::TestEngine t;
    t.log().Clear();
    auto& packages = gui::Root::Inst().packages();
    packages.clear();
    t->resources().ClearCache();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto file = t.WriteResource("UIRes/Fuzz.json", text);

    std::shared_ptr<gui::Package> pkg;
    FUZZ_CHECK(fuzz_support::Accepts([&] { pkg = gui::Package::AddPackage("UIRes/Fuzz"); }),
               "AddPackage reports a bad package in the log, it does not raise");
    if (!pkg) {
        FUZZ_CHECK(packages.empty(), "a refused package added something");
        FUZZ_CHECK(t.log().Count(engine::LogType::Error) == 1, "a refused package writes one error line");
        FUZZ_CHECK(t.log().ContainsSubstring(file.string()) || t.log().ContainsSubstring("UIRes/Fuzz"),
                   "the error line names the package file");
        return 0;
    }
    FUZZ_CHECK(packages.size() == 1 && packages[0] == pkg, "an accepted package is registered once");
    FUZZ_CHECK(gui::Package::GetByName(pkg->name()) == pkg.get(), "an accepted package is found by its name");

    // The component names, as the document lists them (the package keeps no list of its own).
    nlohmann::json doc = nlohmann::json::parse(text);
    for (auto& item : doc["components"].items()) {
        const std::string key = item.key();
        FUZZ_CHECK(pkg->HasComponent(key), "an accepted package has every component it lists: " + key);
        std::shared_ptr<gui::Node> node;
        if (!fuzz_support::Accepts([&] { node = pkg->Create(key); })) continue;
        FUZZ_CHECK(node && node->name() == key, "a built component is named after its key: " + key);
        FUZZ_CHECK(gui::Package::GetItemURL(pkg->name(), key) == "ui://" + pkg->name() + "/" + key, "item address of " + key);
    }
    return 0;
}
