# Start-up of the program: exec to the main page's first script and to its
# "subscriptions in place", against a bare web view's exec to first script.
# Needs an X display: tests/x11/run_with_xvfb.sh --wm <build>/bench/startup_bench [runs] [velistra]
if(TARGET velistra AND TARGET velistra_shell_gtk)
  pkg_check_modules(STARTUP_WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  add_executable(startup_reference ${CMAKE_CURRENT_LIST_DIR}/startup_reference.cpp)
  target_link_libraries(startup_reference PRIVATE PkgConfig::STARTUP_WEBKIT)
  velistra_warnings(startup_reference)
  add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
  target_link_libraries(startup_bench PRIVATE velistra_core)
  target_compile_definitions(startup_bench PRIVATE
    VELISTRA_PROGRAM_PATH="$<TARGET_FILE:velistra>" REFERENCE_PATH="$<TARGET_FILE:startup_reference>")
  add_dependencies(startup_bench velistra startup_reference)
  velistra_warnings(startup_bench)
endif()
