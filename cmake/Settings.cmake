# Build settings that end up in generated/BuildSettings.h. Values that a shipping build must set
# (keys, SDK identifiers, page addresses) are cache variables with documented placeholder defaults.
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
