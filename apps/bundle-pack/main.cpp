// bundle-pack: builds a resource package folder from a source folder of assets.
//
//   bundle-pack --source DIR --package NAME --version TEXT --out DIR [--rules FILE]
//               [--streaming-assets DIR] [--level N]
//
// Writes <out>/<NAME>/ (version file, manifest, its hash file, bundles named from their content
// hash); with --streaming-assets also the built-in copy <DIR>/Bundles/<NAME>/ that the content ships
// in StreamingAssets. The rules file format is documented in src/platform/bundles/PackageBuilder.h.
// Exits 0 on success, 2 with a one-line reason otherwise.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/bundles/BundleManager.h"
#include "platform/bundles/PackageBuilder.h"

namespace {

int Usage(const char* why) {
    std::cerr << "bundle-pack: " << why << "\n"
              << "usage: bundle-pack --source DIR --package NAME --version TEXT --out DIR [--rules FILE]"
                 " [--streaming-assets DIR] [--level N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bundles::BuildOptions o;
    std::string rules;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            Usage("builds a resource package");
            return 0;
        }
        if (a != "--source" && a != "--package" && a != "--version" && a != "--out" && a != "--rules" &&
            a != "--streaming-assets" && a != "--level")
            return Usage(("unknown option " + a).c_str());
        if (!(v = value())) return Usage((a + " needs a value").c_str());
        if (a == "--source") o.sourceFolder = v;
        else if (a == "--package") o.package = v;
        else if (a == "--version") o.version = v;
        else if (a == "--out") o.outputRoot = v;
        else if (a == "--rules") rules = v;
        else if (a == "--streaming-assets") o.builtinRoot = std::filesystem::path(v) / bundles::BundleManager::kCacheFolderName;
        else if (a == "--level") {
            char* end = nullptr;
            long level = std::strtol(v, &end, 10);
            if (!end || *end || level < 1 || level > 19) return Usage("--level takes 1 to 19");
            o.level = static_cast<int>(level);
        }
    }
    if (o.sourceFolder.empty() || o.package.empty() || o.version.empty() || o.outputRoot.empty())
        return Usage("--source, --package, --version and --out are needed");
    try {
        if (!rules.empty()) o.rules = bundles::GroupingRules::ReadFile(rules);
        auto result = bundles::BuildPackage(o);
        std::cout << "bundle-pack: " << o.package << " " << o.version << ": " << result.manifest.bundles.size()
                  << " bundles, " << result.manifest.assets.size() << " assets, "
                  << result.manifest.TotalBundleBytes() << " bytes -> " << result.packageFolder.string() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "bundle-pack: " << e.what() << "\n";
        return 2;
    }
    return 0;
}
