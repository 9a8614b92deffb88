# Build settings. Values that a shipping build must set (keys, SDK identifiers, page addresses) are
# cache variables with documented placeholder defaults, never literals in the sources.
#
# Each subsystem keeps its settings in cmake/settings/<subsystem>.cmake, which configures its own
# header under ${CMAKE_BINARY_DIR}/generated/<layer>/<subsystem>/ (included as "<subsystem>/....h"):
# that folder is an include root of the layer alone (Layers.cmake), so only the layer and those that
# link it see the layer's settings. BuildSettings.h (the source folder, for the executables) sits in
# ${CMAKE_BINARY_DIR}/generated/build/.
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/build/BuildSettings.h @ONLY)
file(GLOB HALCYRA_SETTING_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/settings/*.cmake)
foreach(f ${HALCYRA_SETTING_FILES})
  include(${f})
endforeach()
