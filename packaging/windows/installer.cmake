# The Windows installer, velistra-<version>-setup.exe in the build folder,
# made by makensis (its amd64-unicode stubs) from installer.nsi around the
# built program, its icon group and the OCR data beside it (velistra_tessdata).
#   velistra_windows_installer(target [VERSION x.y.z] [STORED])   (default: the project's)
# STORED leaves the files uncompressed: the update tests' release, which no
# user downloads, is made in a second instead of fifteen.
# The installer of the project's version is the global property
# VELISTRA_INSTALLER; every installer is VELISTRA_INSTALLER_<version>.
# VELISTRA_INSTALLER_FILES lists further files that go beside velistra.exe.
find_program(VELISTRA_MAKENSIS makensis REQUIRED)
set(VELISTRA_INSTALLER_FILES "" CACHE STRING "Further files the Windows installer puts beside velistra.exe")

function(velistra_windows_installer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STORED" "VERSION" "")
  set(version ${PROJECT_VERSION})
  if(arg_VERSION)
    set(version ${arg_VERSION})
  endif()
  set(here ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(stored)
  if(arg_STORED)
    set(stored -DSTORED)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/installer)
  if(NOT version STREQUAL PROJECT_VERSION)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/installer-${version})
  endif()
  set(setup ${CMAKE_BINARY_DIR}/${VELISTRA_PRODUCT_NAME}-${version}-setup.exe)
  set(ico ${CMAKE_CURRENT_BINARY_DIR}/resources/${VELISTRA_PRODUCT_NAME}.ico)
  # What goes beside the program, and what the uninstaller removes of it.
  set(payload "!ifndef UNINSTALL_PAYLOAD\n")
  foreach(file ${VELISTRA_INSTALLER_FILES})
    string(APPEND payload "  File \"${file}\"\n")
  endforeach()
  string(APPEND payload "!else\n")
  foreach(file ${VELISTRA_INSTALLER_FILES})
    get_filename_component(name "${file}" NAME)
    string(APPEND payload "  Delete \"$INSTDIR\\${name}\"\n")
  endforeach()
  string(APPEND payload "!endif\n")
  file(WRITE ${out}/payload.nsh.in "${payload}")
  configure_file(${out}/payload.nsh.in ${out}/payload.nsh COPYONLY)
  string(REPLACE "." ";" numbers "${version}")
  list(APPEND numbers 0)
  list(SUBLIST numbers 0 4 numbers)
  list(JOIN numbers "." version4)
  # The user gets the program without its debugging symbols.
  set(shipped ${out}/${VELISTRA_PRODUCT_NAME}.exe)
  add_custom_command(OUTPUT ${shipped}
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${shipped} $<TARGET_FILE:${target}>
    DEPENDS ${target}
    COMMENT "Stripping the installer's ${VELISTRA_PRODUCT_NAME}.exe"
    VERBATIM)
  add_custom_command(OUTPUT ${setup}
    COMMAND ${VELISTRA_MAKENSIS} -V2 -INPUTCHARSET UTF8
            -DVERSION=${version} -DVERSION4=${version4}
            -DEXE=${shipped} -DICON=${ico} -DPAYLOAD=${out}/payload.nsh -DOUTFILE=${setup}
            -DTESSDATA=${CMAKE_CURRENT_BINARY_DIR}/tessdata ${stored}
            ${here}/installer.nsi
    DEPENDS ${here}/installer.nsi ${out}/payload.nsh ${shipped} ${ico} ${VELISTRA_INSTALLER_FILES}
            ${target}_tessdata
    COMMENT "Making ${VELISTRA_PRODUCT_NAME}-${version}-setup.exe"
    VERBATIM)
  add_custom_target(${target}_installer ALL DEPENDS ${setup})
  set_property(GLOBAL PROPERTY VELISTRA_INSTALLER_${version} ${setup})
  if(version STREQUAL PROJECT_VERSION)
    set_property(GLOBAL PROPERTY VELISTRA_INSTALLER ${setup})
  endif()
endfunction()
