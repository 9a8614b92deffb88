#include "ui/UIPkgLoadHelper.h"

#include "assets/AssetMgr.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Service.h"

namespace UI::Out {
namespace {

// The current engine's stand-in for the load from the main package, when one is set.
struct MainPackageLoadHook : engine::Service {
    UIPkgLoadHelper::MainPackageLoad load;
};

}  // namespace

void UIPkgLoadHelper::AddPackageFromAssets(const std::string& path) { gui::Package::AddPackage(path); }

void UIPkgLoadHelper::AddPackage(const std::string& pkgName) { gui::Package::AddPackage(pkgName, &LoadPackageResource); }

std::shared_ptr<engine::Asset> UIPkgLoadHelper::LoadPackageResource(const std::string& name, const std::string& extension,
                                                                    const std::type_info& type,
                                                                    gui::DestroyMethod& destroy) {
    destroy = gui::DestroyMethod::Unload;
    // The search matches "!a" at any position in the name; the extension is not looked at.
    if (name.find("!a") != std::string::npos) return nullptr;
    return LoadFromMainPackage(name + extension, type);
}

void UIPkgLoadHelper::SetMainPackageLoad(MainPackageLoad load) {
    engine::Current().GetService<MainPackageLoadHook>().load = std::move(load);
}

std::shared_ptr<engine::Asset> UIPkgLoadHelper::LoadFromMainPackage(const std::string& path, const std::type_info& type) {
    using Halcyra::Core::AssetMgr;
    auto* hook = engine::Current().FindService<MainPackageLoadHook>();
    if (hook && hook->load) return hook->load(path, type);
    if (!AssetMgr::HasPackage(std::nullopt)) return nullptr;
    auto assetType = Halcyra::Core::AssetTypeFromTypeInfo(type);
    if (!assetType) return nullptr;
    return AssetMgr::Load(path, *assetType);
}

}  // namespace UI::Out
