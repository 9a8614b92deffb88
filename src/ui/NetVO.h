#pragma once
// The gate server's reply envelope: result code, a server value, the refusal text and the answer.
// Filled from the reply body by key = field name (see GateQuery.h for the mapping rules used).
// Plain data; any thread may use its own copy.
#include <cstdint>
#include <string>

#include "platform/json/Json.h"

class NetVO {
public:
    int32_t ret = 0;           // 0 success, anything else a refusal
    int64_t st = 0;            // the server's value; not read by the launcher
    std::string errorMessage;  // the server's text for a refusal
    json::Tree data;           // the answer (null when the key is missing or null)
    JSON_FIELDS(ret, st, errorMessage, data)
};
