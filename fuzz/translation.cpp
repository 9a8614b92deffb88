// Translation tables (a JSON array of {id, elementId, text}) through TranslationTable::LoadFromJson.
//
// A refused file leaves the table empty; an accepted one gives a table whose component keys hold no
// '-', and writing that table back as a translation file and loading it again gives the same table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/TranslationTable.h"
#include "platform/json/Json.h"
#include "support/FuzzSupport.h"
#include "support/TestEngine.h"

namespace {

std::string Written(const gui::TextTable& table) {
    json::Json items = json::Json::array();
    for (auto& [component, elements] : table)
        for (auto& [element, text] : elements)
            items.push_back(json::Json{{"id", component + "-" + element}, {"elementId", element}, {"text", text}});
    return items.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testing_support::TestEngine t;
    t.log().Clear();
    const std::string text(reinterpret_cast<const char*>(data), size);

    // An earlier table that every load must replace.
    TranslationTable::strings() = gui::TextTable{{"Earlier", {{"title", "earlier text"}}}};
    if (!fuzz_support::Accepts([&] { TranslationTable::LoadFromJson(text); })) {
        FUZZ_CHECK(TranslationTable::strings().empty(), "a refused translation file leaves the table empty");
        return 0;
    }
    const gui::TextTable loaded = TranslationTable::strings();
    for (auto& [component, elements] : loaded) {
        FUZZ_CHECK(component.find('-') == std::string::npos, "a component key holds no '-': " + component);
        FUZZ_CHECK(!elements.empty(), "a component key has elements");
    }
    const std::string again = Written(loaded);
    FUZZ_CHECK(fuzz_support::Accepts([&] { TranslationTable::LoadFromJson(again); }), "the written table loads: " + again);
    FUZZ_CHECK(TranslationTable::strings() == loaded, "the written table loads to another table: " + again);
    return 0;
}
