/*
 * Wraps the JSON array in an object so it parses as a TranslationItemList, then files each text
 * under its split id; later duplicates win.
 */
#include "core/TranslationTable.h"

void TranslationTable::LoadFromJson(const std::string& jsonText) {
    auto& table = strings();
    table = gui::TextTable{};
    auto list = json::FieldUtility::FromJson<TranslationItemList>("{\"items\":" + jsonText + "}");
    if (!list) return;
    for (const auto& item : list->items) {
        size_t dash = item.id.find('-');
        if (dash == std::string::npos) continue;
        table[item.id.substr(0, dash)][item.id.substr(dash + 1)] = item.text;
    }
}
