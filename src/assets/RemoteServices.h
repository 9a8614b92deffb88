#pragma once
// The resource servers' URL rules of the host and web play modes: the bundle manager's remote
// services over a main and a fallback root (AssetMgr::RemoteServices, made by the package set-up).
//
// Pure string work on immutable roots; any thread.
#include <string>
#include <utility>

#include "platform/bundles/PlayModes.h"

namespace Halcyra::Core {

// Turns the manager's file names into URLs on the main and fallback resource servers.
//   main / fallback URL: root + "/" + fileName, then the public-folder rewrite: a URL holding
//     "zq_client_world" has every "zq_client_world/<letters and digits>/" replaced with
//     "zq_client_world/public/"; else one holding "zq_client" has every
//     "zq_client/<letters and digits>/" replaced with "zq_client/public/";
//   version / fallback version URL: root + "/" + fileName, then the version-folder rewrite:
//     "/zq_client_world/" -> "/version/zq_client_world/" when the URL holds "zq_client_world",
//     else "/zq_client/" -> "/version/zq_client/" when it holds "zq_client".
// Any other URL is used unchanged. Comparisons are case-sensitive.
class RemoteServices : public bundles::IRemoteServices {
public:
    RemoteServices(std::string defaultHostServer, std::string fallbackHostServer)
        : _defaultHostServer(std::move(defaultHostServer)), _fallbackHostServer(std::move(fallbackHostServer)) {}
    std::string GetRemoteMainURL(const std::string& fileName) override;
    std::string GetRemoteFallbackURL(const std::string& fileName) override;
    std::string GetRemoteVersionURL(const std::string& fileName) override;
    std::string GetRemoteFallbackVersionURL(const std::string& fileName) override;

    static std::string PublicFolderRewrite(const std::string& url);
    static std::string VersionFolderRewrite(const std::string& url);

private:
    const std::string _defaultHostServer;
    const std::string _fallbackHostServer;
};

}  // namespace Halcyra::Core
