# Cross build for 64-bit Windows with Debian's mingw-w64 (the -posix thread
# variant, which gives std::thread and std::mutex), linked statically so that
# the executables need no DLL beside them. Wine runs what is built.
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELISTRA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELISTRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELISTRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELISTRA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELISTRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(VELISTRA_WINE wine)
if(VELISTRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELISTRA_WINE})
endif()
