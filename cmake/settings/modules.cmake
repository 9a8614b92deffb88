# Game modules: the ahead-of-time compiled libraries whose supplementary metadata the loader registers
# before it starts a module.
#
# Nine file names without extension, in registration order; each is read as <name>.dll.bytes from the
# module folder of the main package. By role: the module runtime's core class library, the system
# library, the system core library, the XML library, the XML query library, the async-task library,
# its tweening add-on, its query add-on, and the compact object-serialisation library.
set(HALCYRA_AOT_LIBRARIES
    "RuntimeCore;RuntimeSystem;RuntimeSystemCore;RuntimeXml;RuntimeXmlQuery;AsyncTasks;AsyncTasksTween;AsyncTasksQuery;CompactSerializer"
    CACHE STRING "Semicolon list of the nine ahead-of-time metadata libraries the loader registers")
list(LENGTH HALCYRA_AOT_LIBRARIES _halcyra_aot_count)
if(NOT _halcyra_aot_count EQUAL 9)
  message(FATAL_ERROR "HALCYRA_AOT_LIBRARIES must list nine libraries (it lists ${_halcyra_aot_count})")
endif()
set(HALCYRA_AOT_LIBRARIES_C "")
foreach(_lib ${HALCYRA_AOT_LIBRARIES})
  if(NOT _lib MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
    message(FATAL_ERROR "HALCYRA_AOT_LIBRARIES: \"${_lib}\" is not a plain file name")
  endif()
  string(APPEND HALCYRA_AOT_LIBRARIES_C "\"${_lib}\", ")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/modules/AotLibrarySettings.h.in
               ${CMAKE_BINARY_DIR}/generated/hotload/hotload/AotLibrarySettings.h @ONLY)
