# SPDX-License-Identifier: GPL-3.0-or-later
# Flags of an optimised build as Debian builds its packages, and what makes two builds of the
# same commit give the same bytes.

# Debian's hardening flags, from dpkg-buildflags with every hardening feature on (fortified
# functions, stack protector, format checks, read-only relocations bound at start). The
# optimisation and debug flags stay the build type's. On by default for an optimised build
# without sanitizers.
find_program(TAVREL_DPKG_BUILDFLAGS dpkg-buildflags)
set(tavrel_hardening_default OFF)
if(TAVREL_DPKG_BUILDFLAGS AND NOT TAVREL_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize"
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(tavrel_hardening_default ON)
endif()
option(TAVREL_DEBIAN_BUILD_FLAGS "Build with Debian's hardening flags (dpkg-buildflags)"
       ${tavrel_hardening_default})
if(TAVREL_DEBIAN_BUILD_FLAGS)
  if(NOT TAVREL_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "TAVREL_DEBIAN_BUILD_FLAGS needs dpkg-buildflags (Debian package dpkg-dev)")
  endif()
  set(tavrel_debian_flags)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${TAVREL_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*)$")
    set(tavrel_debian_${kind} ${flags})
  endforeach()
  # Fortified declarations also ask for results that the code leaves unused on purpose
  # (test set-up calls whose effect the test checks itself); they are reported, not fatal.
  add_compile_options(${tavrel_debian_CPPFLAGS} ${tavrel_debian_CXXFLAGS} -Wno-error=unused-result)
  add_link_options(${tavrel_debian_LDFLAGS})
endif()

# No path of the machine that built it in what is built: the source and build folders are
# written as "." in debug information, __FILE__ and the like. The build folder comes second
# so that it wins where it lies inside the source folder.
option(TAVREL_FILE_PREFIX_MAP "Map the source and build folders to . in what is built" ON)
if(TAVREL_FILE_PREFIX_MAP)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()

# The time stamp that a build writes where it must write one (the package's files): the
# environment's SOURCE_DATE_EPOCH, else the time of the last commit, else none.
set(TAVREL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(TAVREL_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE TAVREL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(TAVREL_SOURCE_DATE_EPOCH "")
    endif()
  endif()
endif()
