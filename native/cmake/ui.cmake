# The page: its unit tests as several ctest entries, and a target that rebuilds ui/dist on demand.
# The page is built before the C++ build (README: `npm ci && npm run build` in ui/); the shell embeds ui/dist.
set(QY_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
find_program(QY_NPM npm)

if(QY_NPM)
  # One entry per folder of ui/src, one for the files directly in it and one for ui/build, so no entry holds
  # the whole suite and a slow machine's entry stays well inside its limit. New files join at the next build
  # (the glob is re-checked); ui_vitest_files fails when vitest finds a file that no entry runs.
  file(GLOB_RECURSE QY_UI_TESTS CONFIGURE_DEPENDS RELATIVE ${QY_UI_DIR}
       ${QY_UI_DIR}/src/*.test.js ${QY_UI_DIR}/src/*.test.jsx ${QY_UI_DIR}/build/*.test.js)
  list(SORT QY_UI_TESTS)
  set(QY_UI_GROUPS)
  foreach(file IN LISTS QY_UI_TESTS)
    if(file MATCHES "^src/([^/]+)/")
      set(group ${CMAKE_MATCH_1})
    elseif(file MATCHES "^src/")
      set(group root)
    else()
      set(group build)
    endif()
    list(APPEND QY_UI_GROUPS ${group})
    list(APPEND QY_UI_TESTS_${group} ${file})
  endforeach()
  list(REMOVE_DUPLICATES QY_UI_GROUPS)
  foreach(group IN LISTS QY_UI_GROUPS)
    # Two workers each: ctest runs several entries side by side, each vitest would otherwise take every core.
    add_test(NAME ui_vitest_${group}
             COMMAND ${QY_NPM} test --prefix ${QY_UI_DIR} -- --maxWorkers=2 --minWorkers=1 ${QY_UI_TESTS_${group}})
    set_tests_properties(ui_vitest_${group} PROPERTIES LABELS ui TIMEOUT 900 ENVIRONMENT "CI=true;NO_COLOR=1")
  endforeach()
  string(REPLACE ";" "\n" QY_UI_TESTS_TEXT "${QY_UI_TESTS}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/ui_test_files.txt CONTENT "${QY_UI_TESTS_TEXT}\n")
  add_test(NAME ui_vitest_files
           COMMAND ${CMAKE_COMMAND} -DQY_NPM=${QY_NPM} -DQY_UI_DIR=${QY_UI_DIR}
                   -DQY_LISTED=${CMAKE_BINARY_DIR}/ui_test_files.txt -P ${CMAKE_CURRENT_LIST_DIR}/ui_test_files.cmake)
  set_tests_properties(ui_vitest_files PROPERTIES LABELS ui TIMEOUT 300 ENVIRONMENT "CI=true;NO_COLOR=1")
  # ESLint with the React hooks rules (ui/eslint.config.js); a warning fails it too.
  add_test(NAME ui_lint COMMAND ${QY_NPM} run lint --prefix ${QY_UI_DIR})
  set_tests_properties(ui_lint PROPERTIES LABELS ui TIMEOUT 300 ENVIRONMENT "CI=true;NO_COLOR=1")

  add_custom_target(ui_build
    COMMAND ${QY_NPM} run build --prefix ${QY_UI_DIR}
    WORKING_DIRECTORY ${QY_UI_DIR}
    COMMENT "Building the page into ui/dist"
    USES_TERMINAL)
else()
  message(WARNING "npm not found: the page's tests (ui_vitest_*) and the ui_build target are not available")
endif()

# The studio benchmark's floor for start-up and memory: the shell benchmark's bare GTK + WebKitGTK window,
# serving a small page instead of ours (bench/studio/run.mjs; build with --target bench_studio_bare).
if(TARGET qy_embed_assets AND TARGET quillory_shell_core AND DEFINED QY_GENERATED_DIR)
  set(QY_BARE_PAGE_DIR ${PROJECT_SOURCE_DIR}/bench/studio/bare_page)
  add_custom_command(
    OUTPUT ${QY_GENERATED_DIR}/bare_page_assets.cpp
    COMMAND qy_embed_assets --out ${QY_GENERATED_DIR}/bare_page_assets.cpp --assets ${QY_BARE_PAGE_DIR} --store
    DEPENDS qy_embed_assets ${QY_BARE_PAGE_DIR}/index.html
    COMMENT "Storing the small page for the studio benchmark's bare window"
    VERBATIM)
  add_executable(bench_studio_bare EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/shell/baseline.cpp
                                                     ${QY_GENERATED_DIR}/bare_page_assets.cpp)
  target_link_libraries(bench_studio_bare PRIVATE quillory_shell_core PkgConfig::SHELL_DEPS)
  set_source_files_properties(${QY_GENERATED_DIR}/bare_page_assets.cpp PROPERTIES COMPILE_OPTIONS "-w")
  set_target_properties(bench_studio_bare PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
