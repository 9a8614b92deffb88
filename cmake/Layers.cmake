# Layers: one static library per layer, each linking only the layers it may use.
#
# Every header is included from src/ as the root ("core/Log.h"), so that a layer can reach only the
# headers of the layers it links, each layer gets an include root of its own under
# ${CMAKE_BINARY_DIR}/layers/<layer>/ that holds links to its folders and nothing else. A layer sees
# its own root and, through PUBLIC linking, the roots of the layers below it: an include of a layer it
# does not link fails to compile, and a call into one fails to link.
#
#   halcyra_layer(<name> DIRS <folder under src/>... [DEPS <layer>...] [LIBS <library>...])
#
# Components register themselves for scene files at static initialisation, so executables link every
# layer whole (halcyra_all).
set(HALCYRA_LAYERS "" CACHE INTERNAL "")

function(halcyra_layer name)
  cmake_parse_arguments(L "" "" "DIRS;DEPS;LIBS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  set(sources "")
  foreach(dir ${L_DIRS})
    set(src ${CMAKE_SOURCE_DIR}/src/${dir})
    if(NOT IS_DIRECTORY ${src})
      message(FATAL_ERROR "layer ${name}: no folder src/${dir}")
    endif()
    get_filename_component(parent ${root}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${root}/${dir})
      file(CREATE_LINK ${src} ${root}/${dir} SYMBOLIC)
    endif()
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${src}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  set(target halcyra_${name})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${root})
  # Linked whole everywhere (one link feature per library is all CMake allows).
  foreach(dep ${L_DEPS})
    target_link_libraries(${target} PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,halcyra_${dep}>")
  endforeach()
  target_link_libraries(${target} PUBLIC ${L_LIBS})
  set(HALCYRA_LAYERS ${HALCYRA_LAYERS} ${name} CACHE INTERNAL "")
endfunction()

# Checks that the layer rule holds: a probe that includes a layer above it must fail to build, its
# control must build. Run as tests (ctest -R LayerRule).
function(halcyra_layer_probes)
  add_library(halcyra_probe_refused OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/probes/core_includes_ui.cpp)
  target_link_libraries(halcyra_probe_refused PRIVATE halcyra_core)
  add_library(halcyra_probe_allowed OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/probes/core_includes_engine.cpp)
  target_link_libraries(halcyra_probe_allowed PRIVATE halcyra_core)
  add_test(NAME LayerRule.RefusesAnIncludeFromALayerAbove
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target halcyra_probe_refused)
  set_tests_properties(LayerRule.RefusesAnIncludeFromALayerAbove PROPERTIES WILL_FAIL TRUE RESOURCE_LOCK layer_probes)
  add_test(NAME LayerRule.AllowsAnIncludeFromALayerBelow
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target halcyra_probe_allowed)
  set_tests_properties(LayerRule.AllowsAnIncludeFromALayerBelow PROPERTIES RESOURCE_LOCK layer_probes)
endfunction()
