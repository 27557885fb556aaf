# Warnings as errors on our own targets only; third-party headers come in as SYSTEM.
function(velistra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # g++ 12 at -O3 reports overlapping copies inside std::string that cannot
  # happen (its bug 105651); a release build must not fail on them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# A library of ours: velistra_library(name SOURCES... ) with src/ as its include root.
function(velistra_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  velistra_warnings(${name})
endfunction()

# One library per subsystem, its sources taken from the listed folders (relative
# to the calling CMakeLists), so that adding a file needs no edit here.
# velistra_subsystem(name DIRS . parser executor DEPS velistra_core ...)
function(velistra_subsystem name)
  cmake_parse_arguments(S "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(d ${S_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    velistra_library(${name} ${sources})
    target_link_libraries(${name} PUBLIC ${S_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${S_DEPS})
  endif()
endfunction()
