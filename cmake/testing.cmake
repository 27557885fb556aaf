if(NOT TARGET GTest::gtest)  # the Windows build compiles its own (cmake/win32.cmake)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# The headers nearly every test unit parses, compiled once for all of them:
# each test target reuses this precompiled header, so its flags, defines and
# options must be the ones velistra_test_code gives the tests (a mismatch is
# an error through -Winvalid-pch, never a silent slow path).
set(velistra_test_pch_source ${CMAKE_BINARY_DIR}/velistra_test_pch.cpp)
file(CONFIGURE OUTPUT ${velistra_test_pch_source} CONTENT "// The precompiled header of the tests, built on its own.\n")
add_library(velistra_test_pch STATIC ${velistra_test_pch_source})
target_link_libraries(velistra_test_pch PRIVATE GTest::gtest fmt::fmt nlohmann_json::nlohmann_json)
target_precompile_headers(velistra_test_pch PRIVATE
  <gtest/gtest.h> <nlohmann/json.hpp> <fmt/format.h>
  <algorithm> <atomic> <chrono> <cstdint> <cstdlib> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <set> <sstream> <string> <string_view> <thread> <vector>)

# What every test executable is compiled with: -O1 (the product's libraries
# keep their -O2; test code gains little from it and its units are the
# heaviest), and the options that make its units agree with the precompiled
# header. NO_PCH for a test that includes no GoogleTest.
function(velistra_test_code target)
  cmake_parse_arguments(C "NO_PCH" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>)
  # Also for a test that does not link velistra_core.
  velistra_platform_flags(${target})
  if(NOT C_NO_PCH)
    target_link_libraries(${target} PRIVATE GTest::gtest fmt::fmt nlohmann_json::nlohmann_json)
    target_precompile_headers(${target} REUSE_FROM velistra_test_pch)
  endif()
endfunction()
velistra_warnings(velistra_test_pch)
velistra_test_code(velistra_test_pch NO_PCH)

# velistra_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
function(velistra_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(WIN32)
    # Every test of the Windows build runs under Wine: `ctest -L win32` is all of them.
    list(APPEND T_LABELS win32)
    list(REMOVE_DUPLICATES T_LABELS)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  velistra_warnings(${name})
  velistra_test_code(${name})
  if(CMAKE_CROSSCOMPILING)
    # Listing the cases would start the emulator once more: the whole
    # executable is one test, run through the emulator.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" ${VELISTRA_CROSS_TEST_PROPERTIES})
  else()
    # Listing a test that starts its own X server can take long on a loaded machine.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
