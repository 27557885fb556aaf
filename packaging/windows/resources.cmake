# velistra.exe's resources (velistra.rc.in): the icon group of seven sizes,
# drawn from packaging/icon.svg and packed by make_ico.py, the version
# information from the project's version, and the application manifest.
#   velistra_windows_resources(target)
find_program(VELISTRA_RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
enable_language(RC)

function(velistra_windows_resources target)
  set(here ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resources)
  set(svg ${PROJECT_SOURCE_DIR}/packaging/icon.svg)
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
  set(VELISTRA_ICO ${out}/${VELISTRA_PRODUCT_NAME}.ico)
  add_custom_command(OUTPUT ${VELISTRA_ICO}
    COMMAND Python3::Interpreter ${here}/make_ico.py ${VELISTRA_ICO} ${pictures}
    DEPENDS ${here}/make_ico.py ${pictures}
    COMMENT "Packing the icon group"
    VERBATIM)

  set(VELISTRA_MANIFEST ${here}/velistra.exe.manifest)
  # FILEVERSION takes four numbers: 0.9.9 becomes 0,9,9,0.
  set(tweak 0)
  if(NOT "${PROJECT_VERSION_TWEAK}" STREQUAL "")
    set(tweak ${PROJECT_VERSION_TWEAK})
  endif()
  set(VELISTRA_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${tweak}")
  set(rc ${out}/velistra.rc)
  configure_file(${here}/velistra.rc.in ${rc} @ONLY)
  # windres reads the icon and the manifest itself; ninja learns of them here.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${VELISTRA_ICO};${VELISTRA_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
