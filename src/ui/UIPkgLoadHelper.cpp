#include "ui/UIPkgLoadHelper.h"

namespace UI::Out {

void UIPkgLoadHelper::AddPackageFromAssets(const std::string& path) { gui::Package::AddPackage(path); }

void UIPkgLoadHelper::AddPackage(const std::string& pkgName) { gui::Package::AddPackage(pkgName, &LoadPackageResource); }

std::shared_ptr<engine::Asset> UIPkgLoadHelper::LoadPackageResource(const std::string& name, const std::string& extension,
                                                                    const std::type_info& type,
                                                                    gui::DestroyMethod& destroy) {
    destroy = gui::DestroyMethod::Unload;
    if (name.find("!a") != std::string::npos) return nullptr;
    return LoadFromMainPackage(name + extension, type);
}

std::shared_ptr<engine::Asset> UIPkgLoadHelper::LoadFromMainPackage(const std::string& path, const std::type_info& type) {
    // Asset-manager loads from the main package arrive with the asset loading work.
    return nullptr;
}

}  // namespace UI::Out
