# Start-up: exec to the MCP server listening. Run it with the program's path
# (under Xvfb for the X11 build).
add_executable(bench_mcp_startup ${CMAKE_CURRENT_LIST_DIR}/mcp_startup_bench.cpp)
velistra_warnings(bench_mcp_startup)
