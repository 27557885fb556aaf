# Resident memory over 1,000 script runs and 10,000 MCP requests.
add_executable(bench_memory ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp)
target_link_libraries(bench_memory PRIVATE velistra_mcp velistra_platform velistra_shell Threads::Threads)
velistra_warnings(bench_memory)
