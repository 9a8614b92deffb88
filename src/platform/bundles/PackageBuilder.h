#pragma once
// Builds a package folder (Manifest.h) from a source folder of assets, for the resource servers and
// for the built-in copy, and for the editor simulation play mode.
//
// An asset's address is its path below the source folder with '/' separators
// ("Assets/HotUpdateResources/Main/Dll/HotUpdate.dll.bytes"); its kind follows its ending
// (AssetKinds.h). Files and folders whose names start with '.' are skipped.
//
// Grouping rules file (text, one rule a line, '#' starts a comment, words separated by blanks):
//   bundle <name> <folder> [<folder> ...]   assets under any of these folders go into bundle <name>
//   raw <folder> [<folder> ...]             assets under these folders stay apart: each is stored as
//                                           its own file, uncompressed (loaded by path, e.g. code files)
//   depends <name> <name> [...]             bundle <name> needs the bundles named after it
// A folder is an address prefix ending at a '/' ("Assets/HotUpdateResources/Main/UIRes"); "*" matches
// every asset. The first bundle or raw line that matches an asset places it; an asset no line
// matches goes into the bundle "default". Bundle names are plain file names (FileNames.h).
//
// Output file names derive from content: a bundle is "<name>_<32 hex of its SHA-256>.bundle", a raw
// file "<leaf>_<32 hex of its SHA-256><ending>", so a changed file gets a new name and an unchanged
// one keeps its name. Builds are deterministic. Raises PackageFormatException for a malformed rules
// file, engine::ArgumentException for bad options, engine::IOException for files that cannot be
// read or written. Not thread-safe towards other writers of the same output folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bundles/Manifest.h"

namespace bundles {

class GroupingRules {
public:
    struct Placement {
        std::string bundle;  // group name; empty for a raw file
        bool raw = false;
    };

    static GroupingRules Parse(std::string_view text, const std::string& origin);
    static GroupingRules ReadFile(const std::filesystem::path& file);

    Placement Place(std::string_view address) const;
    std::vector<std::string> DependenciesOf(std::string_view bundle) const;

private:
    struct Rule {
        std::string bundle;
        bool raw = false;
        std::vector<std::string> folders;
    };
    std::vector<Rule> rules_;
    std::vector<std::pair<std::string, std::vector<std::string>>> depends_;
};

struct BuildOptions {
    std::filesystem::path sourceFolder;
    std::string package;
    std::string version;
    GroupingRules rules;
    // Writes <outputRoot>/<package>/ (existing files of other versions stay).
    std::filesystem::path outputRoot;
    // When set, also writes the built-in copy to <builtinRoot>/<package>/, replacing that folder.
    std::optional<std::filesystem::path> builtinRoot;
    int level = 3;
};

struct BuildResult {
    Manifest manifest;
    std::filesystem::path packageFolder;
};

BuildResult BuildPackage(const BuildOptions& options);

}  // namespace bundles
