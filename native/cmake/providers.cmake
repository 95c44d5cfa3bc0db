# The provider fan-out benchmark: chat calls through the dispatcher against raw libcurl (not a test).
add_executable(bench_providers ${CMAKE_SOURCE_DIR}/bench/providers/fanout.cpp)
target_link_libraries(bench_providers PRIVATE quillory_test_support)
target_compile_options(bench_providers PRIVATE ${QY_WARNINGS})
set_target_properties(bench_providers PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
