# The framework interface version modules are built against (runtime::abi::kInterfaceVersion in
# src/platform/runtime/ModuleAbi.h; the runtime tests check that the two agree).
set(HALCYRA_MODULE_INTERFACE_VERSION 1)

# halcyra_add_module(<target> SOURCES <files>... [OUTPUT_NAME <name>] [OUTPUT_DIRECTORY <dir>]
#                    [DEFINITIONS <defs>...])
#
# Builds a game module: a shared object that the runtime loads from memory. It compiles against the
# framework's headers but links no copy of the framework: every framework symbol it uses is bound,
# when the module is loaded, to the launcher executable (which exports its symbols), so the module
# shares the launcher's one instance of each service. The file is named <name>.so without a "lib"
# prefix and written to OUTPUT_DIRECTORY (default: <build>/modules).
function(halcyra_add_module target)
  cmake_parse_arguments(MOD "" "OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;DEFINITIONS" ${ARGN})
  if(NOT MOD_SOURCES)
    message(FATAL_ERROR "halcyra_add_module(${target}): no SOURCES")
  endif()
  if(NOT MOD_OUTPUT_DIRECTORY)
    set(MOD_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
  endif()
  add_library(${target} MODULE ${MOD_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  # Headers of the framework's dependencies only; nothing is linked.
  target_include_directories(${target} SYSTEM PRIVATE
                             $<TARGET_PROPERTY:nlohmann_json::nlohmann_json,INTERFACE_INCLUDE_DIRECTORIES>)
  if(MOD_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${MOD_DEFINITIONS})
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${MOD_OUTPUT_DIRECTORY})
  if(MOD_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${MOD_OUTPUT_NAME})
  endif()
endfunction()

# halcyra_write_aot_metadata(<output file> <library> <interface version> [<type>...])
#
# Writes a supplementary metadata file (format in src/platform/runtime/AotMetadata.h).
function(halcyra_write_aot_metadata output library version)
  set(text "HALCYRA-AOT-METADATA 1\nlibrary ${library}\ninterface ${version}\n")
  foreach(type ${ARGN})
    string(APPEND text "type ${type}\n")
  endforeach()
  file(GENERATE OUTPUT ${output} CONTENT "${text}")
endfunction()
