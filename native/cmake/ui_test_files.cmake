# ctest's ui_vitest_files: every file vitest would run is in one of the ui_vitest_* entries (the list the
# configure step wrote, QY_LISTED), and every listed file is one vitest runs.
# cmake -DQY_NPM=npm -DQY_UI_DIR=ui -DQY_LISTED=build/ui_test_files.txt -P ui_test_files.cmake
execute_process(
  COMMAND ${QY_NPM} exec -- vitest list --filesOnly
  WORKING_DIRECTORY ${QY_UI_DIR}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vitest list failed (${rc}):\n${out}\n${err}")
endif()

# Only lines naming a file: vitest may print notes around the list.
set(found)
string(REGEX MATCHALL "[^\n]+" lines "${out}")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line AND EXISTS ${QY_UI_DIR}/${line} AND NOT IS_DIRECTORY ${QY_UI_DIR}/${line})
    list(APPEND found ${line})
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "vitest listed no test files:\n${out}\n${err}")
endif()

file(STRINGS ${QY_LISTED} listed)
set(left_out ${found})
if(listed)
  list(REMOVE_ITEM left_out ${listed})
endif()
set(stale ${listed})
list(REMOVE_ITEM stale ${found})
set(problems)
if(left_out)
  list(JOIN left_out "\n  " text)
  string(APPEND problems "\nIn no entry:\n  ${text}")
endif()
if(stale)
  list(JOIN stale "\n  " text)
  string(APPEND problems "\nIn an entry, not run by vitest:\n  ${text}")
endif()
if(problems)
  message(FATAL_ERROR "The ui_vitest_* entries do not match what vitest runs (build again to pick up new files):"
                      "${problems}")
endif()
list(LENGTH found count)
message(STATUS "${count} page test files, each in a ui_vitest_* entry")
