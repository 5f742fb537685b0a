# SPDX-License-Identifier: GPL-3.0-or-later
# Installation and the Debian package: the program, its help, the desktop entry, the MIME
# type of arrangement banks, the icons in the hicolor theme and the AppStream metadata.
set(tavrel_res ${PROJECT_SOURCE_DIR}/res)
set(tavrel_desktop_id org.tavrel.Tavrel)

if(TARGET tavrel)
  install(TARGETS tavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The program looks for its help beside itself (build tree) and in ../share/tavrel/help.
  # Each file is copied when it changes, so a build with nothing changed does nothing.
  file(GLOB tavrel_help_files CONFIGURE_DEPENDS ${tavrel_res}/help/*)
  get_target_property(tavrel_dir tavrel BINARY_DIR)
  set(tavrel_help_copies)
  foreach(help_file ${tavrel_help_files})
    get_filename_component(help_name ${help_file} NAME)
    set(help_copy ${tavrel_dir}/help/${help_name})
    add_custom_command(OUTPUT ${help_copy}
      COMMAND ${CMAKE_COMMAND} -E copy ${help_file} ${help_copy}
      DEPENDS ${help_file}
      VERBATIM)
    list(APPEND tavrel_help_copies ${help_copy})
  endforeach()
  add_custom_target(tavrel_help ALL DEPENDS ${tavrel_help_copies})
  add_dependencies(tavrel tavrel_help)
endif()
install(DIRECTORY ${tavrel_res}/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrel/help)

install(FILES ${tavrel_res}/desktop/${tavrel_desktop_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The AppStream metadata and the package's changelog name the project's version in their
# newest entry; for a new version, write the old entry's version out and add one above it.
configure_file(${tavrel_res}/desktop/${tavrel_desktop_id}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/${tavrel_desktop_id}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${tavrel_desktop_id}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${tavrel_res}/desktop/tavrel-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME tavrel.xml)

# The licence and the changelog where Debian looks for them: the copyright file in Debian's
# machine-readable format and the changelog compressed as Debian's policy asks (gzip -9n).
install(FILES ${tavrel_res}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(${tavrel_res}/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9n -c changelog > changelog.gz"
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS ${PROJECT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(tavrel_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Icons: the SVG pictures as they are, and PNG renderings for desktops that want them.
add_executable(render_png ${tavrel_res}/tools/render_png.cpp)
target_link_libraries(render_png PRIVATE Qt6::Gui Qt6::Svg tavrel_warnings)

set(tavrel_icon_pngs)
foreach(icon IN ITEMS "apps;tavrel" "mimetypes;application-x-korg-arrangement")
  list(GET icon 0 context)
  list(GET icon 1 name)
  install(FILES ${tavrel_res}/icons/${name}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/${context})
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${context}/${name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${context}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
              $<TARGET_FILE:render_png> ${tavrel_res}/icons/${name}.svg ${size} ${png}
      DEPENDS render_png ${tavrel_res}/icons/${name}.svg
      VERBATIM)
    list(APPEND tavrel_icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/${context})
  endforeach()
endforeach()
add_custom_target(tavrel_icons ALL DEPENDS ${tavrel_icon_pngs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrel")
set(CPACK_PACKAGE_CONTACT "Tavrel developers <tavrel@tavrel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for the arrangement banks of KORG i-series keyboards")
set(CPACK_PACKAGE_DESCRIPTION
  "Tavrel shows the arrangements of a KORG i-series arrangement bank (.arr)\n\
as a grid of names, lets you rename an arrangement and set its drum maps\n\
and kick and snare designations, and writes each confirmed edit straight\n\
into the bank. Save As copies a bank.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not found by the shared-library scan: the window-system plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, hicolor-icon-theme, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
