#pragma once
// The analytics layer: initialisation with an application id and a server URL, and named events
// with ordered properties. Nothing is sent over the network: each call appends one JSON line to the
// events file (analytics/events.jsonl under the engine's data folder), so a person can read what
// would have been sent:
//   {"kind":"init","appId":"...","serverUrl":"..."}
//   {"kind":"event","appId":"...","event":"init_1_main_package_loaded","properties":{"time":1.5,...}}
// Write failures are the layer's own concern: they go to the engine log as a warning, never to the
// caller. What Init set belongs to the engine it was called in. Main thread only.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace analytics {

using Value = std::variant<float, double, int64_t, bool, std::string>;
using Properties = std::vector<std::pair<std::string, Value>>;

class Analytics {
public:
    static void Init(const std::string& appId, const std::string& serverUrl);
    // An event on the default instance; properties keep their order.
    static void Track(const std::string& eventName, const Properties& properties);
    // The events file of the current engine.
    static std::filesystem::path EventsFile();
    static bool initialised();
};

}  // namespace analytics
