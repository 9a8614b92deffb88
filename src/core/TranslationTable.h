#pragma once
// The UI translation table: loads a translation file into the UI toolkit's per-language text table.
#include <map>
#include <string>
#include <vector>

#include "platform/gui/Root.h"
#include "platform/json/Json.h"

struct TranslationItem {
    std::string id;
    std::string elementId;
    std::string text;
    JSON_FIELDS(id, elementId, text)
};

struct TranslationItemList {
    std::vector<TranslationItem> items;
    JSON_FIELDS(items)
};

class TranslationTable {
public:
    // The UI toolkit's table: component key -> element key -> text.
    static gui::TextTable& strings() { return gui::Root::Inst().textTable(); }
    // Replaces the table from a translation file (a JSON array of {id, elementId, text}); `id` is
    // split at its first '-' into component and element key, items without '-' are skipped. The
    // table is emptied first, so a file that does not parse (json::JsonException) leaves it empty.
    static void LoadFromJson(const std::string& jsonText);
};
