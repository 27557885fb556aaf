# Warnings everywhere on our own targets (third-party headers come in as
# SYSTEM); as errors only where asked, as the test build does, so that a
# newer compiler's new warning never stops a user's plain build.
option(VELISTRA_WERROR "Treat warnings as errors (scripts/test.sh turns it on)" OFF)

# libstdc++ offers std::expected only to compilers that announce the final
# C++20 concepts; clang before 19 has what <expected> needs (from 16 on) but
# announces less.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "clang ${CMAKE_CXX_COMPILER_VERSION} cannot use std::expected; use clang 16 or later, or g++")
  endif()
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>
                      $<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined>)
endif()

function(velistra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VELISTRA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # g++ 12 at -O3 reports overlapping copies inside std::string that cannot
  # happen (its bug 105651); a release build must not fail on them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  # Pragmas that silence a g++ warning clang does not have are no fault.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-unknown-warning-option)
  endif()
endfunction()

# Drops from the list `var` the sources of the other platform.
function(velistra_platform_sources var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

# A library of ours: velistra_library(name SOURCES... ) with src/ as its include root.
function(velistra_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  velistra_warnings(${name})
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
