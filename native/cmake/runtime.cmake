# The task runtime's benchmark: TaskRuntime against GLib's thread pool and a thread per task (not a test).
add_executable(bench_runtime ${CMAKE_SOURCE_DIR}/bench/runtime/pool.cpp)
target_link_libraries(bench_runtime PRIVATE qy_runtime ${CMAKE_DL_LIBS})
target_compile_options(bench_runtime PRIVATE ${QY_WARNINGS})
set_target_properties(bench_runtime PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
