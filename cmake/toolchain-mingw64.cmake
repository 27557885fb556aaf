# Cross build for 64-bit Windows with Debian's mingw-w64 (the -posix thread
# variant, which gives std::thread and std::mutex), linked statically so that
# the executables import only the system's DLLs. Wine runs what is built. The
# libraries that Debian has no mingw-w64 package of come from
# scripts/win-libs.sh, which builds them from Debian's sources into a cache
# folder found here by the recipe's hash.
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELISTRA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELISTRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELISTRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELISTRA_MINGW_TRIPLET}-windres)

execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/win-libs.sh --print
  OUTPUT_VARIABLE VELISTRA_WIN_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS ${VELISTRA_WIN_LIBS}/.complete)
  message(FATAL_ERROR "The Windows libraries are not built (${VELISTRA_WIN_LIBS}): run scripts/win-libs.sh")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VELISTRA_MINGW_TRIPLET} ${VELISTRA_WIN_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(VELISTRA_WINE wine)
if(VELISTRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELISTRA_WINE})
endif()
