// Scene files (Scenes/<name>.scene.json) through Engine::LoadScene.
//
// Each input is a scene file, loaded (single mode) over a known scene. A refused load must leave the
// engine as it was (the same objects, the same loaded and active scenes); an accepted one must build
// exactly the objects the file describes and make its scene the only loaded, active one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/engine/Engine.h"
#include "support/FuzzSupport.h"
#include "support/ObjectOutline.h"
#include "support/TestEngine.h"

namespace {

const char* kKnownScene = R"({"objects": [
  {"name": "Keep", "components": [{"type": "TextLabel", "fields": {"text": "kept"}}],
   "children": [{"name": "Child", "active": false, "components": [{"type": "PushButton"}]}]},
  {"name": "Other", "active": true}
]})";

struct Fixture {
    testing_support::TestEngine t;
    Fixture() { t.content().Write("Scenes/known.scene.json", kKnownScene); }
};

std::string StateOf(engine::Engine& e) {
    std::string s = "active=" + e.activeScene().name + " loaded=";
    for (auto& scene : e.loadedScenes()) s += scene.name + ",";
    return s + " roots=" + fuzz_support::Outline(e.rootObjects());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    auto& e = f.t.engine();
    f.t.log().Clear();
    const std::string text(reinterpret_cast<const char*>(data), size);

    e.DestroyAllObjects();
    FUZZ_CHECK(fuzz_support::Accepts([&] { e.LoadScene("known"); }), "the known scene loads");
    const std::string before = StateOf(e);

    f.t.content().Write("Scenes/fuzz.scene.json", text);
    const bool accepted = fuzz_support::Accepts([&] { e.LoadScene("fuzz"); });
    const std::string after = StateOf(e);
    if (!accepted) {
        FUZZ_CHECK(after == before, "a refused scene load changed the engine:\n  before " + before + "\n  after  " + after);
        return 0;
    }
    FUZZ_CHECK(e.activeScene().name == "fuzz" && e.loadedScenes().size() == 1, "the loaded scene is the only active one: " + after);
    auto doc = fuzz_support::ParseForExpectation(text);
    FUZZ_CHECK(doc && doc->is_object() && doc->contains("objects") && (*doc)["objects"].is_array(),
               "an accepted scene file has an \"objects\" array");
    std::vector<nlohmann::json> objects((*doc)["objects"].begin(), (*doc)["objects"].end());
    if (auto expected = fuzz_support::ExpectedOutline(objects)) {
        auto built = fuzz_support::Outline(e.rootObjects());
        FUZZ_CHECK(built == *expected, "the scene built other objects than it describes:\n  built    " + built +
                                           "\n  expected " + *expected);
    }
    return 0;
}
