# Installing on a Linux desktop: `cmake --install build --prefix PREFIX`
# (default ~/.local), and the Debian package (`cpack -G DEB` in the build folder).
#
#   PREFIX/bin/quillmere                   the navigator
#   PREFIX/share/quillmere/                its read-only data
#   PREFIX/lib/quillmere/                  the desktop programs' own folder:
#       loadwell, uninstall (qremover), zEdaze.mlp (a link to the voice file),
#       and the maps the installer keeps for the next connection
#   PREFIX/share/applications/             quillmere.desktop, quillmere-loadwell.desktop
#   PREFIX/share/mime/packages/quillmere.xml   application/x-quillmere-map
#
# A desktop install also registers the uninstaller and the map file type in the
# user's registry store; a staged install (DESTDIR, the package) does not.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Installation prefix" FORCE)
endif()
set(QM_DESKTOP_DIR lib/quillmere)

if(TARGET quillmere)
  install(TARGETS quillmere RUNTIME DESTINATION bin)
endif()
if(TARGET loadwell)
  install(TARGETS loadwell RUNTIME DESTINATION ${QM_DESKTOP_DIR})
endif()
if(TARGET qremover)
  install(PROGRAMS $<TARGET_FILE:qremover> DESTINATION ${QM_DESKTOP_DIR} RENAME uninstall)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/quillmere.xml DESTINATION share/mime/packages)

set(QM_DESKTOP_SOURCES ${CMAKE_SOURCE_DIR}/resources/desktop)
set(QM_SETUP_PROGRAM "")
if(TARGET qmsetup)
  set(QM_SETUP_PROGRAM "$<TARGET_FILE:qmsetup>")
endif()
install(CODE "
  set(qm_sources \"${QM_DESKTOP_SOURCES}\")
  set(qm_setup \"${QM_SETUP_PROGRAM}\")
  set(qm_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  # Desktop entries with the installed paths, quoted for the Exec key.
  string(REPLACE \"\\\\\" \"\\\\\\\\\" qm_quoted \"\${CMAKE_INSTALL_PREFIX}\")
  foreach(c \"\\\"\" \"`\" \"$\")
    string(REPLACE \"\${c}\" \"\\\\\${c}\" qm_quoted \"\${qm_quoted}\")
  endforeach()
  string(REPLACE \"%\" \"%%\" qm_quoted \"\${qm_quoted}\")
  set(QM_EXEC_NAVIGATOR \"\\\"\${qm_quoted}/bin/quillmere\\\"\")
  set(QM_EXEC_LOADWELL \"\\\"\${qm_quoted}/${QM_DESKTOP_DIR}/loadwell\\\"\")
  foreach(entry quillmere quillmere-loadwell)
    configure_file(\"\${qm_sources}/\${entry}.desktop.in\" \"\${qm_root}/share/applications/\${entry}.desktop\" @ONLY)
    message(STATUS \"Installing: \${qm_root}/share/applications/\${entry}.desktop\")
  endforeach()
  # The voice file beside the map installer, for its voice mode.
  file(MAKE_DIRECTORY \"\${qm_root}/${QM_DESKTOP_DIR}\")
  file(CREATE_LINK ../../share/quillmere/zEdaze.mlp \"\${qm_root}/${QM_DESKTOP_DIR}/zEdaze.mlp\" SYMBOLIC)
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND NOT CPACK_GENERATOR AND NOT qm_root MATCHES \"/_CPack_Packages/\")
    if(qm_setup)
      execute_process(COMMAND \"\${qm_setup}\" \"\${CMAKE_INSTALL_PREFIX}/${QM_DESKTOP_DIR}\" \"\${CMAKE_INSTALL_PREFIX}\"
                      RESULT_VARIABLE qm_r)
      if(NOT qm_r EQUAL 0)
        message(WARNING \"The uninstaller and the map file type could not be registered\")
      endif()
    endif()
    find_program(qm_update_mime update-mime-database)
    if(qm_update_mime)
      execute_process(COMMAND \"\${qm_update_mime}\" \"\${qm_root}/share/mime\" OUTPUT_QUIET ERROR_QUIET)
    endif()
    find_program(qm_update_desktop update-desktop-database)
    if(qm_update_desktop)
      execute_process(COMMAND \"\${qm_update_desktop}\" \"\${qm_root}/share/applications\" OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VENDOR "Quillmere")
set(CPACK_PACKAGE_CONTACT "Quillmere developers <quillmere@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Offline street-map viewer and GPS car navigator")
set(CPACK_PACKAGE_DESCRIPTION "Quillmere opens compact street map files and draws them, finds addresses,
streets, intersections and places, computes routes with turn-by-turn directions,
and guides the driver with a GPS receiver and a built-in speech synthesiser.
The map installer puts maps onto a device now or at its next connection.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gpsd")
include(CPack)
