# The layers hold: compiles a one-line probe per row of CASES with a
# library's own include directories and checks that the compiler refuses it
# with the expected message: a header of a floor above the library is not
# found, and SDL's headers stop the compiler outside host and app.
#
#   cmake -DCXX=<compiler> -DCASES=<file> -DWORK=<scratch directory> -P layers_check.cmake
#
# A row of CASES is "library|include directories, comma-separated|header|message".
file(STRINGS "${CASES}" rows)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 library)
  list(GET fields 1 directories)
  list(GET fields 2 header)
  list(GET fields 3 expected)
  string(REPLACE "," ";" directories "${directories}")
  set(flags "")
  foreach(directory IN LISTS directories)
    list(APPEND flags "-I${directory}")
  endforeach()
  file(WRITE "${WORK}/probe.cpp" "#include <${header}>\n")
  execute_process(COMMAND "${CXX}" -std=c++17 -fsyntax-only ${flags} "${WORK}/probe.cpp"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE messages)
  if(status EQUAL 0)
    message(SEND_ERROR "${library} can include ${header}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT messages MATCHES "${expected}")
    message(SEND_ERROR "${library} including ${header}: not the expected \"${expected}\":\n${messages}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
list(LENGTH rows count)
if(failures)
  message(FATAL_ERROR "${failures} of ${count} layer checks failed")
endif()
message(STATUS "${count} layer checks held")
