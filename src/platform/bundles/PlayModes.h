#pragma once
// Play modes of a package and the parameters that initialise it in each.
//
//   EditorSimulateModeParameters  the package is the simulated build of its source folder
//                                 (BundleManager::SimulateBuild); `packageRoot` is that build's
//                                 package folder, read as an editor file system
//   OfflinePlayModeParameters     only the built-in copy in StreamingAssets
//   HostPlayModeParameters        the built-in copy plus the cache in the persistent data folder,
//                                 filled from the resource servers through `remoteServices`
//   WebPlayModeParameters         the cache over the mini-game host's file system
//                                 (`cacheRoot` = <user data>/__GAME_FILE_CACHE/<cache folder name>),
//                                 filled through `remoteServices` by the loads that need a file
//                                 (BundlePackage.h)
// An empty root means the manager's default (BundleManager.h). Decryption is not offered: bundles
// are stored as built. ParametersName gives the kind's name for log lines.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace bundles {

// Turns the file names the manager wants ("Main.version", a bundle name) into URLs on the main and
// fallback resource servers. The version request and the manifest update call it on the main thread,
// the downloader on the HTTP layer's network thread (for each attempt at a bundle, so that the next
// file starts without waiting for a frame): an implementation must be safe to call on any thread,
// also while another thread calls it (a function of the file name and of what the object was made
// with, as a URL rewrite is).
class IRemoteServices {
public:
    virtual ~IRemoteServices() = default;
    virtual std::string GetRemoteMainURL(const std::string& fileName) = 0;
    virtual std::string GetRemoteFallbackURL(const std::string& fileName) = 0;
    virtual std::string GetRemoteVersionURL(const std::string& fileName) = 0;
    virtual std::string GetRemoteFallbackVersionURL(const std::string& fileName) = 0;
};

struct EditorSimulateModeParameters {
    std::filesystem::path packageRoot;
};

struct OfflinePlayModeParameters {
    std::filesystem::path builtinRoot;
};

struct HostPlayModeParameters {
    std::filesystem::path builtinRoot;
    std::filesystem::path cacheRoot;
    std::shared_ptr<IRemoteServices> remoteServices;
};

struct WebPlayModeParameters {
    std::filesystem::path cacheRoot;
    std::shared_ptr<IRemoteServices> remoteServices;
};

using InitializeParameters =
    std::variant<EditorSimulateModeParameters, OfflinePlayModeParameters, HostPlayModeParameters, WebPlayModeParameters>;

// "EditorSimulateModeParameters", "OfflinePlayModeParameters", "HostPlayModeParameters", "WebPlayModeParameters".
const char* ParametersName(const InitializeParameters& parameters);
// The remote services of the host and web play modes; none for the others or without parameters.
std::shared_ptr<IRemoteServices> RemoteServicesOf(const std::optional<InitializeParameters>& parameters);

}  // namespace bundles
