# The desktop shell: the quillory-desktop executable over GTK 3 + WebKitGTK 4.1, its embedded page, and the
# shell's benchmarks.
pkg_check_modules(SHELL_DEPS REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0 gio-unix-2.0 ayatana-appindicator3-0.1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

set(QY_SHELL_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/shell)
set(QY_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QY_GENERATED_DIR})

# The GTK-free part (asset table, permission list, file scope, ranges, window-state file, dialog options).
file(GLOB QY_SHELL_CORE_SOURCES CONFIGURE_DEPENDS ${QY_SHELL_DIR}/core/*.cpp)
add_library(quillory_shell_core STATIC ${QY_SHELL_CORE_SOURCES})
target_link_libraries(quillory_shell_core PUBLIC quillory_core PkgConfig::BROTLI)
qy_layer_root(quillory_shell_core shell PUBLIC)
target_compile_options(quillory_shell_core PRIVATE ${QY_WARNINGS})
set(QY_UPDATER_PUBLIC_KEY "" CACHE STRING "Base64 of the minisign public key that verifies update packages")
target_compile_definitions(quillory_shell_core PRIVATE QY_UPDATER_PUBLIC_KEY="${QY_UPDATER_PUBLIC_KEY}")
if(TARGET tests_shell)
  target_link_libraries(tests_shell PRIVATE quillory_shell_core)
endif()

# The build step that embeds the page: every file of ui/dist (or, until the interface is built, the
# stand-in page) as one Brotli stream, with a perfect-hash index fixed at build time.
add_executable(qy_embed_assets ${QY_SHELL_DIR}/embed/embed_assets.cpp)
target_link_libraries(qy_embed_assets PRIVATE quillory_shell_core PkgConfig::BROTLI)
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

file(GLOB QY_SHELL_SOURCES CONFIGURE_DEPENDS ${QY_SHELL_DIR}/*.cpp ${QY_SHELL_DIR}/plugins/*.cpp)
add_executable(quillory-desktop ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp ${QY_SHELL_SOURCES}
                                ${QY_GENERATED_DIR}/embedded_assets.cpp)
target_link_libraries(quillory-desktop PRIVATE quillory_shell_core quillory_core PkgConfig::SHELL_DEPS)
target_compile_options(quillory-desktop PRIVATE ${QY_WARNINGS})
# The generated table is data only; our warnings are for our code.
set_source_files_properties(${QY_GENERATED_DIR}/embedded_assets.cpp PROPERTIES COMPILE_OPTIONS "-w")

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
