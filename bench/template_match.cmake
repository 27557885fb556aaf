# Template matching against OpenCV (benchmark only; the product never links it).
find_package(OpenCV QUIET COMPONENTS core imgproc imgcodecs)
if(OpenCV_FOUND)
  add_executable(bench_template_match
    ${CMAKE_CURRENT_LIST_DIR}/template_match_bench.cpp)
  target_include_directories(bench_template_match SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(bench_template_match PRIVATE velistra_engine opencv_core opencv_imgproc opencv_imgcodecs
    Threads::Threads)
  # The FIND_IMAGE lines need the X11 screen capture.
  if(TARGET velistra_platform_x11)
    target_link_libraries(bench_template_match PRIVATE velistra_platform_x11)
    target_compile_definitions(bench_template_match PRIVATE VELISTRA_BENCH_X11)
  endif()
  velistra_warnings(bench_template_match)
endif()
