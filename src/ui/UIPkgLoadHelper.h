#pragma once
// Adds UI packages for the game module: from the built-in resources, or through the asset manager.
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/gui/Package.h"

namespace engine {
class Asset;
}

namespace UI::Out {

class UIPkgLoadHelper {
public:
    // The package at `path` in the built-in resources.
    static void AddPackageFromAssets(const std::string& path);
    // The package `pkgName`, every file of it read through LoadPackageResource.
    static void AddPackage(const std::string& pkgName);

    // The toolkit's loader: released by unloading; names containing "!a" give nothing, any other
    // name the asset at name + extension from the main resource package.
    static std::shared_ptr<engine::Asset> LoadPackageResource(const std::string& name, const std::string& extension,
                                                              const std::type_info& type, gui::DestroyMethod& destroy);

    // Replaces, for the current engine, the synchronous load from the main resource package that
    // LoadPackageResource goes through (a test's stand-in); an empty function, and every fresh
    // engine, goes through the asset manager's: AssetMgr::Load of the path with the wanted type
    // (engine::Asset, TextAsset, Texture2D, ObjectTemplate or DataAsset; any other type finds
    // nothing), which finds nothing while no main package is set up. Main thread only.
    using MainPackageLoad =
        std::function<std::shared_ptr<engine::Asset>(const std::string& path, const std::type_info& type)>;
    static void SetMainPackageLoad(MainPackageLoad load);

private:
    static std::shared_ptr<engine::Asset> LoadFromMainPackage(const std::string& path, const std::type_info& type);
};

}  // namespace UI::Out
