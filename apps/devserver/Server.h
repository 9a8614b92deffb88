#pragma once
// The dev server's routes on a cpp-httplib server: the gate API answered from a config (GateConfig.h)
// and a folder of packed packages served at "/" (GET with Range, HEAD; nothing outside the folder).
//
// The caller binds and runs the server. Handlers run on the server's threads; they only read the
// config, the folder and the bound port.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include <httplib.h>

#include "apps/devserver/GateConfig.h"

namespace devserver {

struct Routes {
    const GateConfig* config = nullptr;  // must outlive the server
    std::filesystem::path packages;     // empty: no static folder
    // The port the server listens on, for "{port}" in the answers (set once the server is bound).
    const std::atomic<int>* boundPort = nullptr;
    // Told of every request ("GET /path -> 200"); may be empty.
    std::function<void(const std::string&)> log;
};

// Installs the routes; false when the packages folder cannot be served (it is no folder).
bool SetUpRoutes(httplib::Server& server, const Routes& routes);

}  // namespace devserver
