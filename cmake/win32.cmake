# The static libraries from scripts/win-libs.sh (found by the toolchain file)
# and zlib's static archive: the executables import only the system's DLLs.
function(velistra_win_library target file)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${VELISTRA_WIN_LIBS}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${VELISTRA_WIN_LIBS}/include ${ARGN})
endfunction()
# A variable ahead of the cache: a build folder configured before may hold the DLL's import library.
find_library(VELISTRA_ZLIB_STATIC NAMES libz.a REQUIRED)
set(ZLIB_LIBRARY ${VELISTRA_ZLIB_STATIC})
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
velistra_win_library(velistra::sodium libsodium.a INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1)
velistra_win_library(velistra::spng libspng.a INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC=1
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
velistra_win_library(velistra::leptonica libleptonica.a)
velistra_win_library(velistra::tesseract libtesseract.a)
set_property(TARGET velistra::tesseract PROPERTY INTERFACE_LINK_LIBRARIES velistra::leptonica ws2_32)

# Tesseract's English and Japanese data (Debian's tesseract-ocr-eng and
# tesseract-ocr-jpn), which a Windows program reads from the folder "tessdata"
# beside itself: velistra_tessdata(target) puts them there for a target of
# the calling folder.
set(VELISTRA_TESSDATA_SOURCE /usr/share/tesseract-ocr/5/tessdata CACHE PATH
  "Where the traineddata files of tesseract-ocr-eng and tesseract-ocr-jpn are")
set(VELISTRA_TESSDATA_FILES eng.traineddata jpn.traineddata)
function(velistra_tessdata target)
  set(sources)
  set(copies)
  foreach(file ${VELISTRA_TESSDATA_FILES})
    if(NOT EXISTS ${VELISTRA_TESSDATA_SOURCE}/${file})
      message(FATAL_ERROR "${VELISTRA_TESSDATA_SOURCE}/${file} is missing: install tesseract-ocr-eng and tesseract-ocr-jpn")
    endif()
    list(APPEND sources ${VELISTRA_TESSDATA_SOURCE}/${file})
    list(APPEND copies ${CMAKE_CURRENT_BINARY_DIR}/tessdata/${file})
  endforeach()
  add_custom_command(OUTPUT ${copies}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/tessdata
    COMMAND ${CMAKE_COMMAND} -E copy ${sources} ${CMAKE_CURRENT_BINARY_DIR}/tessdata
    DEPENDS ${sources}
    COMMENT "Copying the OCR language data beside ${target}"
    VERBATIM)
  add_custom_target(${target}_tessdata DEPENDS ${copies})
  add_dependencies(${target} ${target}_tessdata)
endfunction()

# The executables that are handed to users; the import test reads each.
function(velistra_windows_shipped target)
  set_property(GLOBAL APPEND PROPERTY VELISTRA_WINDOWS_SHIPPED ${target})
endfunction()

# What the Windows cross build takes from the build machine: the header-only
# libraries (their headers are the same on every platform, so the host's copies
# serve, seen through a folder of their own rather than all of /usr/include)
# and GoogleTest, compiled from its Debian sources with the cross compiler.
set(VELISTRA_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VELISTRA_HOST_HEADERS})
foreach(dir fmt nlohmann boost)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: install libfmt-dev, nlohmann-json3-dev and libboost-dev")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${VELISTRA_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()

add_library(velistra_host_fmt INTERFACE)
target_include_directories(velistra_host_fmt SYSTEM INTERFACE ${VELISTRA_HOST_HEADERS})
target_compile_definitions(velistra_host_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS velistra_host_fmt)
add_library(velistra_host_json INTERFACE)
target_include_directories(velistra_host_json SYSTEM INTERFACE ${VELISTRA_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS velistra_host_json)
add_library(velistra_host_boost INTERFACE)
target_include_directories(velistra_host_boost SYSTEM INTERFACE ${VELISTRA_HOST_HEADERS})
add_library(Boost::headers ALIAS velistra_host_boost)

if(VELISTRA_TESTS)
  set(VELISTRA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (libgtest-dev)")
  if(NOT EXISTS ${VELISTRA_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "${VELISTRA_GTEST_SOURCE} holds no GoogleTest sources: install libgtest-dev")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # Defines GTest::gtest, GTest::gmock and GTest::gtest_main.
  add_subdirectory(${VELISTRA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
