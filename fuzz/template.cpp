// Object templates (<path>.template.json resources): ObjectTemplate::FromJson and Instantiate.
//
// A template that FromJson accepts must instantiate, each time into the same objects, exactly those the
// description holds; a refused instantiation must leave no object behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/engine/Templates.h"
#include "support/FuzzSupport.h"
#include "support/ObjectOutline.h"
#include "support/TestEngine.h"

// Parses the text once as a template and once as plain JSON, then instantiates the template twice
// and compares outlines of the results.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testing_support::TestEngine t;
    auto& e = t.engine();
    t.log().Clear();
    // The engine is shared between inputs, so the instances left by the previous one are removed
    // first.
    e.DestroyAllObjects();
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::shared_ptr<engine::ObjectTemplate> tpl;
    if (!fuzz_support::Accepts([&] { tpl = engine::ObjectTemplate::FromJson(text, "fuzz.template.json"); })) return 0;
    FUZZ_CHECK(tpl != nullptr, "an accepted template is an object");
    auto doc = fuzz_support::ParseForExpectation(text);
    FUZZ_CHECK(doc && doc->is_object(), "an accepted template describes an object");
    // Empty when some part has an unexpected kind; the instances are then compared only with each
    // other. For example, {"name":"A","components":[{}],"children":[{"active":false}]} gives
    // A[1]{Object(off)[0],}.
    const auto expected = fuzz_support::ExpectedOutline(*doc);

    std::string first;
    for (int round = 0; round < 2; ++round) {
        // Taken anew each round, because the first instance stays alive: starting from 0 roots,
        // the second round begins at 1 and must end at 2.
        const size_t rootsBefore = e.rootObjects().size();
        engine::Ref<engine::SceneObject> made;
        if (!fuzz_support::Accepts([&] { made = tpl->Instantiate(); })) {
            FUZZ_CHECK(e.rootObjects().size() == rootsBefore, "a refused instantiation left objects behind");
            // The second round runs even after a refusal, so the root count is checked again.
            continue;
        }
        FUZZ_CHECK(made && made->parent() == nullptr, "an instance is a root object");
        FUZZ_CHECK(e.rootObjects().size() == rootsBefore + 1, "one instance adds one root");
        const std::string built = fuzz_support::Outline(*made);
        if (expected) {
            FUZZ_CHECK(built == *expected, "the instance differs from its description:\n  built    " + built +
                                               "\n  expected " + *expected);
        }
        // An outline always contains a bracketed component count, even for an empty name, so an
        // empty `first` means no instance has been built yet.
        if (first.empty()) first = built;
        FUZZ_CHECK(built == first, "two instances of one template differ:\n  " + first + "\n  " + built);
    }
    // Checked only for a string name.
    if (doc->contains("name") && (*doc)["name"].is_string())
        FUZZ_CHECK(tpl->name() == (*doc)["name"].get<std::string>(), "the template is named after its object");
    return 0;
}
