# Resource update and asset loading: where the hot resources live when the first scene names no server.
#
# The default points at a resource server on the local machine (apps/devserver serves the demo
# package there). A shipping build sets its servers on the first scene's Updater, or here:
# -DHALCYRA_DEFAULT_RESOURCE_URL=https://cdn.example.com/zq_client/b1024/Android
set(HALCYRA_DEFAULT_RESOURCE_URL "http://127.0.0.1:7888" CACHE STRING
    "Default main, fallback and editor root of the hot resources (Updater's constructor defaults)")
if(HALCYRA_DEFAULT_RESOURCE_URL MATCHES "[\"\\\\]")
  message(FATAL_ERROR "HALCYRA_DEFAULT_RESOURCE_URL may not contain quotes or backslashes")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/assets/AssetsSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/assets/assets/AssetsSettings.h @ONLY)
