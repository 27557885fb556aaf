# Full-screen capture: XShm against XGetImage, printing their speed ratio.
# Needs an X display: tests/x11/run_with_xvfb.sh <build>/bench/capture_bench
if(TARGET velistra_platform_x11 AND benchmark_FOUND)
  add_executable(capture_bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
  target_link_libraries(capture_bench PRIVATE velistra_platform_x11 benchmark::benchmark)
  velistra_warnings(capture_bench)
endif()
