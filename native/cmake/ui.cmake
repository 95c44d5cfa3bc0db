# The page: its unit tests as one ctest entry, and a target that rebuilds ui/dist on demand.
# The page is built before the C++ build (README: `npm ci && npm run build` in ui/); the shell embeds ui/dist.
set(QY_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
find_program(QY_NPM npm)

if(QY_NPM)
  add_test(NAME ui_vitest COMMAND ${QY_NPM} test --prefix ${QY_UI_DIR})
  set_tests_properties(ui_vitest PROPERTIES LABELS ui TIMEOUT 300 ENVIRONMENT "CI=true;NO_COLOR=1")

  add_custom_target(ui_build
    COMMAND ${QY_NPM} run build --prefix ${QY_UI_DIR}
    WORKING_DIRECTORY ${QY_UI_DIR}
    COMMENT "Building the page into ui/dist"
    USES_TERMINAL)
else()
  message(WARNING "npm not found: the page's tests (ui_vitest) and the ui_build target are not available")
endif()
