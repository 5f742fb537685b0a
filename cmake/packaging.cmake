# SPDX-License-Identifier: GPL-3.0-or-later
# Installation and the two Debian packages made from one build: tavrel-cli (component "cli":
# the command-line tool, its manual page, its reference and its bash completion) and tavrel
# (component "editor": the editor, its help, its manual page, the desktop entry, the MIME type
# of arrangement banks, the icons in the hicolor theme and the AppStream metadata). The
# program targets and the manual pages are installed by cli/CMakeLists.txt into these
# components.
set(tavrel_res ${PROJECT_SOURCE_DIR}/res)
set(tavrel_desktop_id org.tavrel.Tavrel)
set(tavrel_cli_docdir ${CMAKE_INSTALL_DATADIR}/doc/tavrel-cli)
set(tavrel_editor_docdir ${CMAKE_INSTALL_DATADIR}/doc/tavrel)

if(TARGET tavrel-cli)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/cli.md DESTINATION ${tavrel_cli_docdir} COMPONENT cli)
  # The completion is written by tavrel-cli itself, from the tables of its --help.
  set(tavrel_completion ${PROJECT_BINARY_DIR}/completion/tavrel-cli)
  add_custom_command(OUTPUT ${tavrel_completion}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/completion
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            sh -c "\"$0\" --completion bash > \"$1\"" $<TARGET_FILE:tavrel-cli> ${tavrel_completion}
    DEPENDS tavrel-cli
    VERBATIM)
  add_custom_target(tavrel_completion ALL DEPENDS ${tavrel_completion})
  install(FILES ${tavrel_completion}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT cli)
endif()

if(NOT TARGET tavrel)
  set(tavrel_packages cli)
else()
  set(tavrel_packages cli editor)
  install(TARGETS tavrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT editor)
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
  install(DIRECTORY ${tavrel_res}/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrel/help
          COMPONENT editor)

  # The translations, where the program looks for them once installed.
  install(FILES ${TAVREL_QM_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrel/translations
          COMPONENT editor)

  install(FILES ${tavrel_res}/desktop/${tavrel_desktop_id}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT editor)
  # The AppStream metadata and the package's changelog name the project's version in their
  # newest entry; for a new version, write the old entry's version out and add one above it.
  configure_file(${tavrel_res}/desktop/${tavrel_desktop_id}.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/${tavrel_desktop_id}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${tavrel_desktop_id}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT editor)
  install(FILES ${tavrel_res}/desktop/tavrel-mime.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME tavrel.xml COMPONENT editor)

  # Icons: the SVG pictures as they are, and PNG renderings for desktops that want them.
  add_executable(render_png ${tavrel_res}/tools/render_png.cpp)
  target_link_libraries(render_png PRIVATE Qt6::Gui Qt6::Svg tavrel_warnings)

  set(tavrel_icon_pngs)
  foreach(icon IN ITEMS "apps;tavrel" "mimetypes;application-x-korg-arrangement")
    list(GET icon 0 context)
    list(GET icon 1 name)
    install(FILES ${tavrel_res}/icons/${name}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/${context}
            COMPONENT editor)
    foreach(size 16 22 24 32 48 64 128 256)
      set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${context}/${name}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${context}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                $<TARGET_FILE:render_png> ${tavrel_res}/icons/${name}.svg ${size} ${png}
        DEPENDS render_png ${tavrel_res}/icons/${name}.svg
        VERBATIM)
      list(APPEND tavrel_icon_pngs ${png})
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/${context}
              COMPONENT editor)
    endforeach()
  endforeach()
  add_custom_target(tavrel_icons ALL DEPENDS ${tavrel_icon_pngs})
endif()

# The licence and the changelog where Debian looks for them, in each package's own folder: the
# copyright file in Debian's machine-readable format and the changelog compressed as Debian's
# policy asks (gzip -9n). They belong to the packages, so a plain cmake --install leaves them
# out (EXCLUDE_FROM_ALL); cpack installs them with their component.
configure_file(${tavrel_res}/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9n -c changelog > changelog.gz"
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS ${PROJECT_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(tavrel_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
foreach(component ${tavrel_packages})
  install(FILES ${tavrel_res}/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${tavrel_${component}_docdir} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The packages. cpack fails, saying why, without the tools that find their dependencies
# (cmake/cpack_checks.cmake); it stamps their files with TAVREL_SOURCE_DATE_EPOCH.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrel")
set(CPACK_PACKAGE_CONTACT "Tavrel developers <tavrel@tavrel.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tavrel.org/")
# Each package's description is its component's: the first line is its synopsis. No summary
# of the project, which CPack would put above each.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${tavrel_packages})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE tavrel)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_checks.cmake)
set(CPACK_TAVREL_SOURCE_DATE_EPOCH "${TAVREL_SOURCE_DATE_EPOCH}")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME tavrel-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
# Run for banks inside disk images, so not found by the shared-library scan.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "mtools")
set(CPACK_COMPONENT_CLI_DESCRIPTION
  "command-line tool for the arrangement banks of KORG i-series keyboards\n\
tavrel-cli lists, shows, finds, compares and exports the arrangements of\n\
KORG i-series arrangement banks (.arr), as text, CSV, JSON or JSON Lines,\n\
and renames, changes, copies and swaps them. It needs no window system.")

set(CPACK_DEBIAN_EDITOR_PACKAGE_NAME tavrel)
# Loaded at run time, so not found by the shared-library scan: the window-system plugins
# (X11 in qt6-qpa-plugins, Wayland in qt6-wayland).
set(CPACK_DEBIAN_EDITOR_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_EDITOR_PACKAGE_RECOMMENDS
    "qt6-wayland, qt6-translations-l10n, shared-mime-info, desktop-file-utils, \
hicolor-icon-theme, xdg-utils")
set(CPACK_COMPONENT_EDITOR_DESCRIPTION
  "editor for the arrangement banks of KORG i-series keyboards\n\
Tavrel shows the arrangements of a KORG i-series arrangement bank (.arr)\n\
as a grid of names, lets you rename an arrangement and set its drum maps\n\
and kick and snare designations, and writes each confirmed edit straight\n\
into the bank. Save As copies a bank.")
include(CPack)
