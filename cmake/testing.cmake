if(NOT TARGET GTest::gtest)  # the Windows build compiles its own (cmake/win32.cmake)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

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
