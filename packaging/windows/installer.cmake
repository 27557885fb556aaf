# The Windows installer, velistra-<version>-setup.exe in the build folder,
# made by makensis (its amd64-unicode stubs) from installer.nsi around the
# built program, its icon group and the OCR data beside it (velistra_tessdata).
#   velistra_windows_installer(target)
# VELISTRA_INSTALLER_FILES lists further files that go beside velistra.exe.
find_program(VELISTRA_MAKENSIS makensis REQUIRED)
set(VELISTRA_INSTALLER_FILES "" CACHE STRING "Further files the Windows installer puts beside velistra.exe")

function(velistra_windows_installer target)
  set(here ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/installer)
  set(setup ${CMAKE_BINARY_DIR}/${VELISTRA_PRODUCT_NAME}-${PROJECT_VERSION}-setup.exe)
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
  set(tweak 0)
  if(NOT "${PROJECT_VERSION_TWEAK}" STREQUAL "")
    set(tweak ${PROJECT_VERSION_TWEAK})
  endif()
  # The user gets the program without its debugging symbols.
  set(shipped ${out}/${VELISTRA_PRODUCT_NAME}.exe)
  add_custom_command(OUTPUT ${shipped}
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${shipped} $<TARGET_FILE:${target}>
    DEPENDS ${target}
    COMMENT "Stripping the installer's ${VELISTRA_PRODUCT_NAME}.exe"
    VERBATIM)
  add_custom_command(OUTPUT ${setup}
    COMMAND ${VELISTRA_MAKENSIS} -V2 -INPUTCHARSET UTF8
            -DVERSION=${PROJECT_VERSION}
            -DVERSION4=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${tweak}
            -DEXE=${shipped} -DICON=${ico} -DPAYLOAD=${out}/payload.nsh -DOUTFILE=${setup}
            -DTESSDATA=${CMAKE_CURRENT_BINARY_DIR}/tessdata
            ${here}/installer.nsi
    DEPENDS ${here}/installer.nsi ${out}/payload.nsh ${shipped} ${ico} ${VELISTRA_INSTALLER_FILES}
            ${target}_tessdata
    COMMENT "Making ${VELISTRA_PRODUCT_NAME}-${PROJECT_VERSION}-setup.exe"
    VERBATIM)
  add_custom_target(${target}_installer ALL DEPENDS ${setup})
  set_property(GLOBAL PROPERTY VELISTRA_INSTALLER ${setup})
endfunction()
