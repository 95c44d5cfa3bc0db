# Proves the layering: a file of a lower layer that includes a header of a layer above fails to build,
# and the same probe with a header of its own or a lower layer builds (so the failure is the layering's).
# Each row: layer, header, whether it resolves.
set(QY_LAYER_PROBES
  "util|runtime/runtime.h|no"
  "runtime|net/http_client.h|no"
  "net|store/database.h|no"
  "store|providers/commands.h|no"
  "store|account/commands.h|no"
  "store|app/dispatcher.h|no"
  "providers|account/commands.h|no"
  "providers|app/setup.h|no"
  "account|providers/commands.h|no"
  "account|app/commands.h|no"
  "app|shell/shell.h|no"
  "net|runtime/runtime.h|yes"
  "providers|store/keys.h|yes"
  "account|net/http_client.h|yes"
  "app|providers/chat.h|yes")
foreach(row IN LISTS QY_LAYER_PROBES)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 layer)
  list(GET row 1 header)
  list(GET row 2 resolves)
  string(MAKE_C_IDENTIFIER "${header}" hid)
  set(id ${layer}_${hid})
  add_library(qy_probe_${id} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/probe.cc)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/probe.cc PROPERTIES LANGUAGE CXX)
  target_link_libraries(qy_probe_${id} PRIVATE qy_${layer})
  target_compile_definitions(qy_probe_${id} PRIVATE QY_PROBE_HEADER="${header}")
  if(resolves STREQUAL "yes")
    set(name layers_${layer}_sees_${hid})
  else()
    set(name layers_${layer}_cannot_include_${hid})
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target qy_probe_${id})
  # One build of the tree at a time.
  set_tests_properties(${name} PROPERTIES LABELS native RESOURCE_LOCK build_tree)
  if(NOT resolves STREQUAL "yes")
    set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "${header}: No such file or directory")
  endif()
endforeach()
