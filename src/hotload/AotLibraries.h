#pragma once
// The loader's list of ahead-of-time compiled libraries whose supplementary metadata it registers
// before the module's entry runs: nine file names without extension, in registration order, from the
// build setting HALCYRA_AOT_LIBRARIES (cmake/settings/modules.cmake). Each is read as name + ".dll".
//
// Threads: any thread (the list is built once and never changes).
#include <string>
#include <vector>

namespace Halcyra::Core {

const std::vector<std::string>& AotLibraries();

}  // namespace Halcyra::Core
