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
# No layer relies on static initialisation: the engine and the Java stand-ins fill their tables at
# first use, and each layer above registers its scene components through a function the host calls
# (core/CoreLayer.h, assets/AssetsLayer.h, hotload/HotloadLayer.h, ui/UiLayer.h). An executable links
# the layers it uses (the top CMakeLists.txt). The link enforces the layers through one more
# executable per layer (halcyra_layer_link_checks, part of every build): the layer linked whole with
# its DEPS and nothing else, so that a call into a layer it may not use, even through a function
# declared by hand, is an undefined symbol and the build fails.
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
  # The layer's generated settings headers (Settings.cmake), if it has any.
  if(IS_DIRECTORY ${CMAKE_BINARY_DIR}/generated/${name})
    target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated/${name})
  endif()
  # Linked whole everywhere: the game modules a host loads may call any of it, and CMake allows one
  # link feature per library in a link.
  foreach(dep ${L_DEPS})
    target_link_libraries(${target} PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,halcyra_${dep}>")
  endforeach()
  target_link_libraries(${target} PUBLIC ${L_LIBS})
  set(HALCYRA_LAYERS ${HALCYRA_LAYERS} ${name} CACHE INTERNAL "")
  set_property(GLOBAL PROPERTY HALCYRA_LAYER_DIRS_${name} ${L_DIRS})
  set_property(GLOBAL PROPERTY HALCYRA_LAYER_DEPS_${name} ${L_DEPS})
endfunction()

# The layers `name` may include: itself and its DEPS, transitively.
function(halcyra_layer_reach name out)
  set(reach ${name})
  set(todo ${name})
  while(todo)
    list(POP_FRONT todo layer)
    get_property(deps GLOBAL PROPERTY HALCYRA_LAYER_DEPS_${layer})
    foreach(dep ${deps})
      if(NOT dep IN_LIST reach)
        list(APPEND reach ${dep})
        list(APPEND todo ${dep})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# Checks that the layer rule holds: a probe that includes a layer above it must fail to build, its
# control must build. Run as tests (ctest -R LayerRule).
#
# Besides, for every layer, LayerRule.Includes.<layer> preprocesses an include of one header of every
# other layer (the first header of its first folder, and each of its generated settings headers) with
# exactly the include roots the layer compiles with: each header of a layer it may use must be found,
# each of a layer it may not use must not be.
function(halcyra_layer_probes)
  set(probes ${CMAKE_BINARY_DIR}/layer-probes)
  file(MAKE_DIRECTORY ${probes})
  foreach(layer ${HALCYRA_LAYERS})
    get_property(dirs GLOBAL PROPERTY HALCYRA_LAYER_DIRS_${layer})
    list(GET dirs 0 first)
    file(GLOB headers RELATIVE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/${first}/*.h)
    list(SORT headers)
    list(GET headers 0 header)
    set(shown ${header})
    if(IS_DIRECTORY ${CMAKE_BINARY_DIR}/generated/${layer})
      file(GLOB_RECURSE generated RELATIVE ${CMAKE_BINARY_DIR}/generated/${layer} ${CMAKE_BINARY_DIR}/generated/${layer}/*.h)
      list(APPEND shown ${generated})
    endif()
    set(headers_of_${layer} ${shown})
  endforeach()
  foreach(layer ${HALCYRA_LAYERS})
    halcyra_layer_reach(${layer} reach)
    set(cases "")
    foreach(other ${HALCYRA_LAYERS})
      if(other STREQUAL layer)
        continue()
      endif()
      if(other IN_LIST reach)
        set(expect allowed)
      else()
        set(expect refused)
      endif()
      foreach(header ${headers_of_${other}})
        string(APPEND cases "${expect} ${other} ${header}\n")
      endforeach()
    endforeach()
    file(WRITE ${probes}/${layer}.cases "${cases}")
    # The compiler's own folder stays out: named with -I it would come before the C++ library's wrappers.
    file(GENERATE OUTPUT ${probes}/${layer}.rsp
         CONTENT "-I$<JOIN:$<FILTER:$<TARGET_PROPERTY:halcyra_${layer},INCLUDE_DIRECTORIES>,EXCLUDE,^/usr/include/?$>,\n-I>\n")
    add_test(NAME LayerRule.Includes.${layer}
             COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DLAYER=${layer} -DCASES=${probes}/${layer}.cases
                     -DFLAGS=${probes}/${layer}.rsp -DWORK=${probes}/${layer} -P ${CMAKE_SOURCE_DIR}/cmake/LayerProbe.cmake)
  endforeach()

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

# One executable per layer, built with everything else: the layer and the layers it may use, each
# linked whole, and no other layer. A symbol of a forbidden layer is undefined there.
function(halcyra_layer_link_checks)
  foreach(layer ${HALCYRA_LAYERS})
    add_executable(halcyra_link_${layer} ${CMAKE_SOURCE_DIR}/cmake/probes/layer_link_main.cpp)
    target_link_libraries(halcyra_link_${layer} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,halcyra_${layer}>")
    # Only the link's outcome counts: no symbols or debug information are written.
    target_link_options(halcyra_link_${layer} PRIVATE -s)
    set_target_properties(halcyra_link_${layer} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer-links)
  endforeach()
endfunction()

# Checks that the link check works: a core file calling a UI function it declares itself fails to
# link with core and the layers core may use; the same file links with the UI layer, so the
# declaration is right and the layer is what is missing.
function(halcyra_layer_link_probes)
  add_executable(halcyra_probe_core_calls_ui EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/probes/core_calls_ui.cpp)
  target_link_libraries(halcyra_probe_core_calls_ui PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,halcyra_core>")
  add_executable(halcyra_probe_core_calls_ui_with_ui EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/probes/core_calls_ui.cpp)
  target_link_libraries(halcyra_probe_core_calls_ui_with_ui PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,halcyra_ui>")
  add_test(NAME LayerRule.RefusesToLinkACallIntoALayerAbove
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target halcyra_probe_core_calls_ui)
  set_tests_properties(LayerRule.RefusesToLinkACallIntoALayerAbove PROPERTIES
                       PASS_REGULAR_EXPRESSION "undefined (reference to|symbol:?) .*ApplyGateAnswer" RESOURCE_LOCK layer_probes)
  add_test(NAME LayerRule.LinksTheSameCallWithTheLayerAbove
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target halcyra_probe_core_calls_ui_with_ui)
  set_tests_properties(LayerRule.LinksTheSameCallWithTheLayerAbove PROPERTIES RESOURCE_LOCK layer_probes)
endfunction()
