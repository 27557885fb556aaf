# velistra.exe's resources (velistra.rc.in): the icon group of seven sizes,
# drawn from packaging/icon.svg and packed by make_ico.py, the version
# information from the project's version, and the application manifest.
#   velistra_windows_resources(target [VERSION x.y.z])   (default: the project's)
find_program(VELISTRA_RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
enable_language(RC)

function(velistra_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION" "")
  if(NOT arg_VERSION)
    set(arg_VERSION ${PROJECT_VERSION})
  endif()
  set(here ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resources)
  set(svg ${PROJECT_SOURCE_DIR}/packaging/icon.svg)
  set(VELISTRA_ICO ${out}/${VELISTRA_PRODUCT_NAME}.ico)
  # Drawn once for every program of this folder.
  get_directory_property(drawn VELISTRA_ICONS_DRAWN)
  if(NOT drawn)
    set_directory_properties(PROPERTIES VELISTRA_ICONS_DRAWN ON)
    set(pictures)
    foreach(pixels 16 24 32 48 64 128 256)
      set(png ${out}/icon-${pixels}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
        COMMAND ${VELISTRA_RSVG_CONVERT} --width=${pixels} --height=${pixels} --format=png --output=${png} ${svg}
        DEPENDS ${svg}
        COMMENT "Drawing the ${pixels} pixel icon"
        VERBATIM)
      list(APPEND pictures ${png})
    endforeach()
    add_custom_command(OUTPUT ${VELISTRA_ICO}
      COMMAND Python3::Interpreter ${here}/make_ico.py ${VELISTRA_ICO} ${pictures}
      DEPENDS ${here}/make_ico.py ${pictures}
      COMMENT "Packing the icon group"
      VERBATIM)
  endif()

  set(VELISTRA_MANIFEST ${here}/velistra.exe.manifest)
  # FILEVERSION takes four numbers: 0.9.9 becomes 0,9,9,0.
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$" matched "${arg_VERSION}")
  if(NOT matched)
    message(FATAL_ERROR "velistra_windows_resources: ${arg_VERSION} is not a version of three or four numbers")
  endif()
  set(tweak 0)
  if(NOT "${CMAKE_MATCH_5}" STREQUAL "")
    set(tweak ${CMAKE_MATCH_5})
  endif()
  set(VELISTRA_RC_VERSION "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${tweak}")
  set(VELISTRA_VERSION_TEXT ${arg_VERSION})
  set(rc ${out}/${target}.rc)
  configure_file(${here}/velistra.rc.in ${rc} @ONLY)
  # windres reads the icon and the manifest itself; ninja learns of them here.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${VELISTRA_ICO};${VELISTRA_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
