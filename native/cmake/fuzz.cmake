# libFuzzer targets (configure with -DQY_FUZZ=ON and clang++-19): fuzz/<name>_fuzz.cpp -> fuzz_<name>.
foreach(name dispatcher backend_replies provider_replies store updater)
  add_executable(fuzz_${name} fuzz/${name}_fuzz.cpp)
  target_link_libraries(fuzz_${name} PRIVATE quillory_core)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
target_link_libraries(fuzz_updater PRIVATE qy_updater)
