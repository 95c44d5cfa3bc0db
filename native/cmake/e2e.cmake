# End-to-end journeys: Node (built-in test runner and fetch) drives the real quillory-desktop through
# WebKitWebDriver. They need an X display and a session bus: run ctest inside scripts/with-test-env.sh.
find_program(QY_NODE node)
find_program(QY_WEBKIT_WEBDRIVER WebKitWebDriver)
if(NOT QY_NODE OR NOT QY_WEBKIT_WEBDRIVER OR NOT TARGET quillory-desktop)
  message(STATUS "End-to-end tests left out (node, WebKitWebDriver or the shell is missing)")
  return()
endif()

file(GLOB QY_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/e2e/*.test.mjs ${CMAKE_SOURCE_DIR}/e2e/*/*.test.mjs)
foreach(file IN LISTS QY_E2E_TESTS)
  get_filename_component(name ${file} NAME_WE)
  get_filename_component(group ${file} DIRECTORY)
  get_filename_component(group ${group} NAME)
  if(group STREQUAL "e2e")
    set(group ui)
  endif()
  add_test(NAME e2e_${group}_${name} COMMAND ${QY_NODE} --test ${file} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(e2e_${group}_${name} PROPERTIES
    LABELS e2e
    TIMEOUT 900
    ENVIRONMENT "QUILLORY_BUILD_DIR=${CMAKE_BINARY_DIR};QUILLORY_BINARY=$<TARGET_FILE:quillory-desktop>")
  # Journeys that type keys or press mouse buttons need the focus and the pointer to themselves; a journey
  # may also ask for it with a comment "Runs alone (why)".
  file(READ ${file} body)
  if(body MATCHES "xdotool\\(\\['(key|mousedown)'|press\\(|Runs alone \\(")
    set_tests_properties(e2e_${group}_${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
