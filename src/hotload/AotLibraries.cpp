/*
 * Expands the build setting into a function-local static, so callers may keep the returned
 * reference.
 */
#include "hotload/AotLibraries.h"

#include "hotload/AotLibrarySettings.h"

namespace Halcyra::Core {

const std::vector<std::string>& AotLibraries() {
    static const std::vector<std::string> names{HALCYRA_AOT_LIBRARIES};
    return names;
}

}  // namespace Halcyra::Core
