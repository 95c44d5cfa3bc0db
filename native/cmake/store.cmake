# The data store's benchmark: the list and byte commands against raw baselines (not a test).
add_executable(bench_store ${CMAKE_SOURCE_DIR}/bench/store/store_bench.cpp)
target_link_libraries(bench_store PRIVATE quillory_core)
target_compile_options(bench_store PRIVATE ${QY_WARNINGS})
set_target_properties(bench_store PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The hand-written text helpers against the libraries that could replace them (not a test).
add_executable(bench_text ${CMAKE_SOURCE_DIR}/bench/text/text_bench.cpp)
target_link_libraries(bench_text PRIVATE quillory_core)
target_compile_options(bench_text PRIVATE ${QY_WARNINGS})
set_target_properties(bench_text PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
