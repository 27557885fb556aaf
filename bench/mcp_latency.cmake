# MCP answer latency on kept-alive and new connections, with and without
# held wait_for_completion calls, against a bare loopback reply.
add_executable(bench_mcp_latency ${CMAKE_CURRENT_LIST_DIR}/mcp_latency_bench.cpp)
target_link_libraries(bench_mcp_latency PRIVATE velistra_mcp velistra_platform velistra_shell Threads::Threads)
velistra_warnings(bench_mcp_latency)
