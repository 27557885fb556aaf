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
