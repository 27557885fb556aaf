# How the libraries of ours are made. Their DEPS are the layers: the include
# check (cmake/layers.cmake, tests/layering) reads them and nothing else.
include(warnings)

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
