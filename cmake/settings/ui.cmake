# Launcher window settings.
# The ICP-filing link of the start window opens the home page of the national website-registration
# (ICP filing) authority's web site; a build for another market may point it elsewhere.
set(HALCYRA_UI_ICP_FILING_URL "https://beian.miit.gov.cn/"
    CACHE STRING "Address that the start window's ICP-filing link opens")

configure_file(${CMAKE_CURRENT_LIST_DIR}/ui/UiSettings.h.in ${CMAKE_BINARY_DIR}/generated/ui/ui/UiSettings.h @ONLY)
