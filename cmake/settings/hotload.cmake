# Hot-update code loading: the module's default decryption key.
#
# A module built for this launcher must be encrypted with the same key (apps/hotload-encrypt --key).
# Override it for a shipping build: -DHALCYRA_MODULE_DEFAULT_KEY=<16 ASCII characters>.
set(HALCYRA_MODULE_DEFAULT_KEY "HalcyraDevKey016" CACHE STRING
    "Default AES key of the downloaded code module (exactly 16 ASCII characters)")
string(LENGTH "${HALCYRA_MODULE_DEFAULT_KEY}" _halcyra_module_key_length)
if(NOT _halcyra_module_key_length EQUAL 16 OR NOT HALCYRA_MODULE_DEFAULT_KEY MATCHES "^[ -~]+$")
  message(FATAL_ERROR "HALCYRA_MODULE_DEFAULT_KEY must be exactly 16 printable ASCII characters")
endif()
if(HALCYRA_MODULE_DEFAULT_KEY MATCHES "[\"\\\\]")
  message(FATAL_ERROR "HALCYRA_MODULE_DEFAULT_KEY may not contain quotes or backslashes")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/hotload/HotloadSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/hotload/hotload/HotloadSettings.h @ONLY)
