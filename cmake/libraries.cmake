# How the libraries of ours are made. Their DEPS are the layers: the include
# check (cmake/layers.cmake, tests/layering) reads them and nothing else.
include(warnings)

# What every unit of ours on Windows is compiled with: the wide-character
# API, the lean headers, no min/max macros, Windows 10 and later.
set(VELISTRA_WIN32_DEFINES UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# Drops from the list `var` the sources of the other platform.
function(velistra_platform_sources var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

# What every unit agrees on, so that each can reuse a precompiled header: the
# Windows defines of velistra_core on Windows, -pthread on Linux (the GTK
# libraries' flags bring it and it defines _REENTRANT).
function(velistra_platform_flags target)
  if(WIN32)
    target_compile_definitions(${target} PRIVATE ${VELISTRA_WIN32_DEFINES})
  else()
    target_compile_options(${target} PRIVATE -pthread)
  endif()
endfunction()

# What a unit must be compiled with to use the product's precompiled header:
# the header's own libraries (their defines reach the headers in it) and the
# platform's flags. CMake's -Winvalid-pch makes a mismatch an error, never a
# silent slow path.
function(velistra_pch_options target)
  target_link_libraries(${target} PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
  velistra_platform_flags(${target})
  # g++ 12 loses the system-header mark of what comes from a precompiled
  # header and reports copies inside std::string inlined from it as out of
  # bounds (the same headers included as text report nothing); later g++
  # keep these warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()

# The headers nearly every unit of the product parses, compiled once per build
# (velistra_pch) and reused by each library; made once fmt and nlohmann are
# found. A source with options of its own (the matcher's kernels) sets
# SKIP_PRECOMPILE_HEADERS.
function(velistra_make_pch)
  set(source ${CMAKE_BINARY_DIR}/velistra_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header of the product, built on its own.\n")
  add_library(velistra_pch STATIC ${source})
  velistra_warnings(velistra_pch)
  velistra_pch_options(velistra_pch)
  target_precompile_headers(velistra_pch PRIVATE
    <nlohmann/json.hpp> <fmt/format.h>
    <algorithm> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <string> <string_view> <thread> <variant> <vector>)
endfunction()

# A library of ours: velistra_library(name SOURCES... ) with src/ as its include root.
function(velistra_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  velistra_warnings(${name})
  velistra_pch_options(${name})
  target_precompile_headers(${name} REUSE_FROM velistra_pch)
endfunction()

# One library per subsystem, its sources taken from the listed folders (relative
# to the calling CMakeLists), so that adding a file needs no edit here. A file
# named *_win32.cpp is built for Windows only, *_posix.cpp everywhere else.
# velistra_subsystem(name DIRS . parser executor DEPS velistra_core ...)
function(velistra_subsystem name)
  cmake_parse_arguments(S "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  set(dirs)
  foreach(d ${S_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    velistra_platform_sources(found)
    list(APPEND sources ${found})
    cmake_path(ABSOLUTE_PATH d BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND dirs ${d})
  endforeach()
  if(sources)
    velistra_library(${name} ${sources})
    target_link_libraries(${name} PUBLIC ${S_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${S_DEPS})
  endif()
  # Its files, for the include check (cmake/layers.cmake).
  set_target_properties(${name} PROPERTIES VELISTRA_DIRS "${dirs}")
endfunction()
