# The desktop shell: the quillory-desktop executable over GTK 3 + WebKitGTK 4.1, its embedded page, and the
# shell's benchmarks.
pkg_check_modules(SHELL_DEPS REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0 gio-unix-2.0 ayatana-appindicator3-0.1)
include(${CMAKE_CURRENT_LIST_DIR}/shell_sources.cmake)

set(QY_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QY_GENERATED_DIR})

set(QY_UPDATER_PUBLIC_KEY "" CACHE STRING "Base64 of the minisign public key that verifies update packages")

# The GTK-free part (asset table, permission list, file scope, ranges, window-state file, dialog options).
add_library(quillory_shell_core STATIC ${QY_SHELL_CORE_SOURCES})
target_link_libraries(quillory_shell_core PUBLIC quillory_core PkgConfig::BROTLI)
qy_layer_root(quillory_shell_core shell PUBLIC)
target_compile_options(quillory_shell_core PRIVATE ${QY_WARNINGS})
if(TARGET tests_shell)
  target_link_libraries(tests_shell PRIVATE quillory_shell_core)
endif()

# The build step that embeds the page: every file of ui/dist (or, until the interface is built, the
# stand-in page) as one Brotli stream, the entries in byte order of their paths for find_asset's binary
# search.
add_executable(qy_embed_assets ${QY_SHELL_DIR}/embed/embed_assets.cpp)
target_link_libraries(qy_embed_assets PRIVATE PkgConfig::BROTLI)
target_compile_options(qy_embed_assets PRIVATE ${QY_WARNINGS})
set_target_properties(qy_embed_assets PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(QY_UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist)
# Globbed at every build, so a page that appears or changes re-runs the step.
file(GLOB_RECURSE QY_DIST_FILES CONFIGURE_DEPENDS ${QY_UI_DIST}/*)
if(EXISTS ${QY_UI_DIST}/index.html)
  set(QY_PAGE_DIR ${QY_UI_DIST})
  set(QY_PAGE_FILES ${QY_DIST_FILES})
else()
  set(QY_PAGE_DIR ${QY_SHELL_DIR}/fallback_page)
  file(GLOB_RECURSE QY_PAGE_FILES CONFIGURE_DEPENDS ${QY_PAGE_DIR}/*)
endif()
set(QY_ICON ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon-32x32.rgba)
set(QY_BRIDGE_WORLD ${QY_SHELL_DIR}/bridge_world.js)
set(QY_BRIDGE_PAGE ${QY_SHELL_DIR}/bridge_page.js)
add_custom_command(
  OUTPUT ${QY_GENERATED_DIR}/embedded_assets.cpp
  COMMAND qy_embed_assets --out ${QY_GENERATED_DIR}/embedded_assets.cpp --assets ${QY_PAGE_DIR}
          --blob icon=${QY_ICON} --blob bridge_world=${QY_BRIDGE_WORLD}
          --blob bridge_page=${QY_BRIDGE_PAGE}
  DEPENDS qy_embed_assets ${QY_PAGE_FILES} ${QY_ICON} ${QY_BRIDGE_WORLD} ${QY_BRIDGE_PAGE}
  COMMENT "Embedding the page from ${QY_PAGE_DIR}"
  VERBATIM)

add_library(quillory_shell_objects OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp ${QY_SHELL_SOURCES}
                                          ${QY_GENERATED_DIR}/embedded_assets.cpp)
target_link_libraries(quillory_shell_objects PUBLIC quillory_shell_core quillory_core qy_updater PkgConfig::SHELL_DEPS)
target_compile_options(quillory_shell_objects PRIVATE ${QY_WARNINGS})
# The generated table is data only; our warnings are for our code.
set_source_files_properties(${QY_GENERATED_DIR}/embedded_assets.cpp PROPERTIES COMPILE_OPTIONS "-w")

# One program: the shared objects plus the sources that read its version (MAJOR.MINOR.PATCH) and its
# updater key, written to `dir` as quillory-desktop.
function(qy_shell_program target dir version key)
  string(REPLACE "." ";" parts ${version})
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 patch)
  add_executable(${target} ${QY_SHELL_PROGRAM_SOURCES})
  target_link_libraries(${target} PRIVATE quillory_shell_objects)
  target_compile_definitions(${target} PRIVATE QY_APP_VERSION="${version}" QY_APP_VERSION_MAJOR=${major}
                             QY_APP_VERSION_MINOR=${minor} QY_APP_VERSION_PATCH=${patch}
                             QY_UPDATER_PUBLIC_KEY="${key}")
  target_compile_options(${target} PRIVATE ${QY_WARNINGS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir} OUTPUT_NAME quillory-desktop)
endfunction()

qy_shell_program(quillory-desktop ${CMAKE_BINARY_DIR} ${PROJECT_VERSION} "${QY_UPDATER_PUBLIC_KEY}")

# The updater's test programs: a key pair made once per build folder (never a release key), the program
# at this version and at the next one, both trusting that key. The updater journey installs the second
# over a copy of the first.
option(QY_UPDATE_TEST_PROGRAMS "Build the updater's test programs (and make their test key at configure time)" ON)
find_program(QY_MINISIGN minisign)
find_program(QY_BASE64 base64)
if(NOT QY_UPDATE_TEST_PROGRAMS)
  message(STATUS "The updater's test programs left out (QY_UPDATE_TEST_PROGRAMS is OFF)")
elseif(QY_MINISIGN AND QY_BASE64)
  set(QY_UPDATE_TEST_DIR ${CMAKE_BINARY_DIR}/update-test)
  if(NOT EXISTS ${QY_UPDATE_TEST_DIR}/key/release.pub OR NOT EXISTS ${QY_UPDATE_TEST_DIR}/key/release.key)
    file(MAKE_DIRECTORY ${QY_UPDATE_TEST_DIR}/key)
    execute_process(COMMAND ${QY_MINISIGN} -G -W -f -p release.pub -s release.key
                    WORKING_DIRECTORY ${QY_UPDATE_TEST_DIR}/key RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "minisign could not make the updater's test key")
    endif()
  endif()
  execute_process(COMMAND ${QY_BASE64} -w0 ${QY_UPDATE_TEST_DIR}/key/release.pub
                  OUTPUT_VARIABLE QY_UPDATE_TEST_KEY OUTPUT_STRIP_TRAILING_WHITESPACE)
  math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
  set(QY_UPDATE_TEST_NEXT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
  qy_shell_program(quillory-desktop-update-current ${QY_UPDATE_TEST_DIR}/current ${PROJECT_VERSION}
                   "${QY_UPDATE_TEST_KEY}")
  qy_shell_program(quillory-desktop-update-next ${QY_UPDATE_TEST_DIR}/next ${QY_UPDATE_TEST_NEXT_VERSION}
                   "${QY_UPDATE_TEST_KEY}")
  file(WRITE ${QY_UPDATE_TEST_DIR}/versions.json
       "{\"current\":\"${PROJECT_VERSION}\",\"next\":\"${QY_UPDATE_TEST_NEXT_VERSION}\"}\n")
else()
  message(STATUS "The updater's test programs left out (minisign or base64 is missing)")
endif()

# Benchmarks: the bare baseline (the same page files, stored uncompressed) and the driver that compares
# start-up, memory and the command round trip against it.
add_custom_command(
  OUTPUT ${QY_GENERATED_DIR}/baseline_assets.cpp
  COMMAND qy_embed_assets --out ${QY_GENERATED_DIR}/baseline_assets.cpp --assets ${QY_PAGE_DIR} --store
  DEPENDS qy_embed_assets ${QY_PAGE_FILES}
  COMMENT "Storing the page for the benchmark baseline"
  VERBATIM)
add_executable(bench_shell_baseline ${CMAKE_SOURCE_DIR}/bench/shell/baseline.cpp
                                    ${QY_GENERATED_DIR}/baseline_assets.cpp)
target_link_libraries(bench_shell_baseline PRIVATE quillory_shell_core PkgConfig::SHELL_DEPS)
target_compile_options(bench_shell_baseline PRIVATE ${QY_WARNINGS})
set_source_files_properties(${QY_GENERATED_DIR}/baseline_assets.cpp PROPERTIES COMPILE_OPTIONS "-w")
set_target_properties(bench_shell_baseline PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# The asset table's lookups against the perfect hash it replaced and GLib's GResource (prints figures).
pkg_check_modules(QY_BENCH_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_executable(bench_asset_lookup ${CMAKE_SOURCE_DIR}/bench/shell/asset_lookup.cpp)
target_link_libraries(bench_asset_lookup PRIVATE quillory_shell_core PkgConfig::BROTLI PkgConfig::QY_BENCH_GIO)
target_compile_definitions(bench_asset_lookup PRIVATE QY_BENCH_PAGE_DIR="${QY_PAGE_DIR}")
target_compile_options(bench_asset_lookup PRIVATE ${QY_WARNINGS})
set_target_properties(bench_asset_lookup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
find_program(QY_BENCH_NODE node)
if(QY_BENCH_NODE)
  add_custom_target(bench_shell
    COMMAND ${CMAKE_COMMAND} -E env QUILLORY_BUILD_DIR=${CMAKE_BINARY_DIR}
            ${CMAKE_SOURCE_DIR}/scripts/with-test-env.sh ${QY_BENCH_NODE} ${CMAKE_SOURCE_DIR}/bench/shell/run.mjs
    DEPENDS quillory-desktop bench_shell_baseline
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    USES_TERMINAL
    COMMENT "Shell benchmarks against the bare GTK + WebKitGTK baseline")
endif()
