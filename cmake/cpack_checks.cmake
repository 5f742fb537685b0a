# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE). Without
# dpkg-shlibdeps CPack would quietly leave out every library the programs link, and without
# file it cannot tell the programs from the other files: both are refused here, by name.
foreach(tool dpkg-shlibdeps file)
  find_program(tavrel_tool_${tool} ${tool})
  if(NOT tavrel_tool_${tool})
    message(FATAL_ERROR "cpack: ${tool} is not installed; it is needed to make the Debian "
                        "packages (Debian packages dpkg-dev and file)")
  endif()
endforeach()
# The packages' files carry the time of the last commit (or the environment's own), so two
# builds of one commit make the same packages.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "" AND NOT CPACK_TAVREL_SOURCE_DATE_EPOCH STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TAVREL_SOURCE_DATE_EPOCH}")
endif()
