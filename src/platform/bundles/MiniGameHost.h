#pragma once
// The mini-game host environment, as the desktop host plays it: present only when the host names a
// user-data folder for it (launcher option --minigame-user-data DIR); absent by default.
//
// Engine-owned service (Engine::GetService<MiniGameHost>()); main-thread calls.
#include <filesystem>
#include <optional>

#include "platform/engine/Service.h"

namespace bundles {

class MiniGameHost : public engine::Service {
public:
    bool IsPresent() const { return userDataPath_.has_value(); }
    // The host's user-data folder; empty when the environment is absent.
    std::filesystem::path UserDataPath() const { return userDataPath_.value_or(std::filesystem::path()); }
    void SetUserDataPath(std::optional<std::filesystem::path> path) { userDataPath_ = std::move(path); }

private:
    std::optional<std::filesystem::path> userDataPath_;
};

}  // namespace bundles
