# Include probes of one layer (see halcyra_layer_probes in Layers.cmake), run by ctest:
#   cmake -DCXX=<compiler> -DLAYER=<layer> -DCASES=<file> -DFLAGS=<response file> -DWORK=<folder> -P LayerProbe.cmake
# CASES holds lines "allowed|refused <other layer> <header>". Each header is included from a file of
# its own and preprocessed with the layer's include roots (FLAGS). An allowed header must preprocess
# cleanly; a refused one must fail because that very header is not found. Every wrong case is listed,
# then the script fails.
file(STRINGS ${CASES} cases)
file(MAKE_DIRECTORY ${WORK})
set(wrong "")
set(count 0)
foreach(line ${cases})
  string(REPLACE " " ";" parts "${line}")
  list(GET parts 0 expect)
  list(GET parts 1 other)
  list(GET parts 2 header)
  string(MAKE_C_IDENTIFIER "${header}" stem)
  set(probe ${WORK}/${stem}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -E -o /dev/null @${FLAGS} ${probe}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  math(EXPR count "${count} + 1")
  if(expect STREQUAL "allowed")
    if(NOT rc EQUAL 0)
      string(APPEND wrong "  ${LAYER} may use ${other}, yet \"${header}\" does not preprocess:\n${err}\n")
    endif()
  else()
    # GCC: "<header>: No such file or directory"; Clang: "'<header>' file not found".
    string(FIND "${err}" "${header}: No such file" missing)
    if(missing EQUAL -1)
      string(FIND "${err}" "'${header}' file not found" missing)
    endif()
    if(rc EQUAL 0)
      string(APPEND wrong "  ${LAYER} may not use ${other}, yet it reaches \"${header}\"\n")
    elseif(missing EQUAL -1)
      string(APPEND wrong "  ${LAYER} may not use ${other}; \"${header}\" fails, but not as not found:\n${err}\n")
    endif()
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "layer ${LAYER}: include probes that went wrong:\n${wrong}")
endif()
message(STATUS "layer ${LAYER}: ${count} include probes as the layers say")
