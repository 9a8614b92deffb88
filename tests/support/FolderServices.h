#pragma once
// Remote services that fetch every file of a package from one root URL, main and fallback alike
// (a static server holding the packed package folder).
#include <string>

#include "platform/bundles/PlayModes.h"

namespace testing_support {

class FolderServices : public bundles::IRemoteServices {
public:
    explicit FolderServices(std::string root) : root_(std::move(root)) {}
    std::string GetRemoteMainURL(const std::string& f) override { return root_ + "/" + f; }
    std::string GetRemoteFallbackURL(const std::string& f) override { return root_ + "/" + f; }
    std::string GetRemoteVersionURL(const std::string& f) override { return root_ + "/" + f; }
    std::string GetRemoteFallbackVersionURL(const std::string& f) override { return root_ + "/" + f; }

private:
    std::string root_;
};

}  // namespace testing_support
