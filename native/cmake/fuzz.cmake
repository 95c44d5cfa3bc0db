# libFuzzer targets (configure with -DQY_FUZZ=ON and clang++-19).
add_executable(fuzz_dispatcher fuzz/dispatcher_fuzz.cpp)
target_link_libraries(fuzz_dispatcher PRIVATE quillory_core)
target_link_options(fuzz_dispatcher PRIVATE -fsanitize=fuzzer,address,undefined)

add_executable(fuzz_backend_replies fuzz/backend_replies_fuzz.cpp)
target_link_libraries(fuzz_backend_replies PRIVATE quillory_core)
target_link_options(fuzz_backend_replies PRIVATE -fsanitize=fuzzer,address,undefined)

add_executable(fuzz_provider_replies fuzz/provider_replies_fuzz.cpp)
target_link_libraries(fuzz_provider_replies PRIVATE quillory_core)
target_link_options(fuzz_provider_replies PRIVATE -fsanitize=fuzzer,address,undefined)

add_executable(fuzz_store fuzz/store_fuzz.cpp)
target_link_libraries(fuzz_store PRIVATE quillory_core)
target_link_options(fuzz_store PRIVATE -fsanitize=fuzzer,address,undefined)
