# libFuzzer targets (configure with -DQY_FUZZ=ON and clang++-19): fuzz/<name>_fuzz.cpp -> fuzz_<name>.
foreach(name dispatcher backend_replies provider_replies store updater args)
  add_executable(fuzz_${name} fuzz/${name}_fuzz.cpp)
  target_link_libraries(fuzz_${name} PRIVATE quillory_core)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
target_link_libraries(fuzz_updater PRIVATE qy_updater)

# The shell's readers of page input need no GTK: its GTK-free part, built here on its own with the
# sanitizers.
include(${CMAKE_CURRENT_LIST_DIR}/shell_sources.cmake)
add_library(qy_fuzz_shell_core STATIC ${QY_SHELL_CORE_SOURCES})
target_link_libraries(qy_fuzz_shell_core PUBLIC quillory_core PkgConfig::BROTLI)
qy_layer_root(qy_fuzz_shell_core shell PUBLIC)
target_compile_options(qy_fuzz_shell_core PRIVATE ${QY_WARNINGS} -fsanitize=fuzzer-no-link,address,undefined)
foreach(name page_call call_message uploads http_range window_state dialog_options)
  add_executable(fuzz_${name} fuzz/${name}_fuzz.cpp)
  target_link_libraries(fuzz_${name} PRIVATE qy_fuzz_shell_core)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
