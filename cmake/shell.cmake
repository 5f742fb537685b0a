# The application shell's library: the string table, menu, keys, toolbar and About box as
# data, the pictures, the profile's keys, the recent-file list, the command line, the hand-over
# to a running instance and the lock-key indicators, and the main window's parts on Qt Widgets
# built from them: its commands, status bar, printing, help and file and print dialogs.
find_package(X11)

add_library(tavrel_shell STATIC
  ${PROJECT_SOURCE_DIR}/res/string_table.cpp
  ${PROJECT_SOURCE_DIR}/res/shell_resources.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/shell_strings.cpp
  ${PROJECT_SOURCE_DIR}/app/editor/shell_settings.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/recent_file_list.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/command_line.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/shell_open_channel.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/shell_open_request.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/lock_key_monitor.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/frame_commands.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/frame_status_bar.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/grid_printing.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/shell_help.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/shell_pictures.cpp
  ${PROJECT_SOURCE_DIR}/app/shell/shell_dialogs.cpp)
set_target_properties(tavrel_shell PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(tavrel_shell PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tavrel_shell PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport
                      Qt6::Network Qt6::Svg tavrel_version PRIVATE tavrel_warnings)
if(X11_FOUND AND X11_Xkb_FOUND)
  target_compile_definitions(tavrel_shell PRIVATE TAVREL_HAVE_XKB)
  target_link_libraries(tavrel_shell PRIVATE X11::X11)
endif()

qt_add_resources(tavrel_shell tavrel_pictures
  PREFIX /tavrel
  BASE ${PROJECT_SOURCE_DIR}/res
  FILES
    ${PROJECT_SOURCE_DIR}/res/icons/tavrel.svg
    ${PROJECT_SOURCE_DIR}/res/icons/application-x-korg-arrangement.svg
    ${PROJECT_SOURCE_DIR}/res/toolbar/open.svg
    ${PROJECT_SOURCE_DIR}/res/toolbar/save_as.svg
    ${PROJECT_SOURCE_DIR}/res/toolbar/about.svg)
