#pragma once
// The state of AssetMgr in one engine (engine-owned service; see AssetMgr.h). Internal to the assets
// layer. Main-thread use.
#include <map>
#include <memory>
#include <string>

#include "assets/AssetMgr.h"
#include "assets/LoadingQueue.h"
#include "platform/engine/Service.h"

namespace engine {
class Engine;
}

namespace Halcyra::Core {

struct AssetMgr::State : engine::Service {
    explicit State(engine::Engine& engine);

    std::map<std::string, Handle> assetInfoDict;
    LoadingQueue queue;  // the queue, its in-flight set and its consumer
    InsertionOrderedSet assetWhitelist;
    InsertionOrderedSet preloadFirst;
    InsertionOrderedSet preloadList;
    std::string mVersion;
    engine::Engine& engine;
};

}  // namespace Halcyra::Core
